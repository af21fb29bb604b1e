/*
 * A labelled combo box offers positions 1 to 3, and each item carries its number as data.
 * present() shows or hides the whole row and selects a clamped position, and position() reads the
 * selected item's data back.
 */
#include "ui/widgets/start_position.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace tallivo {

StartPositionChoice::StartPositionChoice(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    choice_ = new QComboBox(this);
    choice_->setObjectName(QStringLiteral("startPosition"));
    choice_->setAccessibleName(QStringLiteral("Start at position"));
    for (int p = 1; p <= 3; ++p) choice_->addItem(QString::number(p), p);
    auto* label = new QLabel(QStringLiteral("Start at position:"), this);
    label->setBuddy(choice_);
    row->addWidget(label);
    row->addWidget(choice_);
}

int StartPositionChoice::position() const { return choice_->currentData().toInt(); }

void StartPositionChoice::present(bool threePerPage, int position) {
    setVisible(threePerPage);
    // Out-of-range positions are clamped first, so 0 selects index 0 (position 1) and 5 selects
    // index 2 (position 3).
    choice_->setCurrentIndex(std::clamp(position, 1, 3) - 1);
}

}  // namespace tallivo
