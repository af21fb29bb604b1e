#include "ui/widgets/editor_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/page.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

EditorCard::EditorCard(const Names& names, QWidget* parent) : Card(QString(), parent) {
    setObjectName(names.card);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    heading_ = new QLabel(this);
    heading_->setObjectName(names.heading);
    // The heading often carries a name the user typed: shown as typed, never as markup.
    heading_->setTextFormat(Qt::PlainText);
    QFont f = heading_->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    f.setBold(true);
    heading_->setFont(f);
    heading_->hide();
    badge_ = new Badge(QString(), style::ToneKind::Green, this);
    badge_->setObjectName(names.badge);
    badge_->hide();
    head->addWidget(heading_);
    head->addWidget(badge_, 0, Qt::AlignVCenter);
    head->addStretch(1);
    body()->addLayout(head);

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    // Without a name of its own the area keeps MessageArea's ("errorArea").
    if (!names.error.isEmpty()) error_->setObjectName(names.error);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(14);
    grid_->setVerticalSpacing(10);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    body()->addLayout(grid_);

    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(names.save);
    style::makePrimary(save_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(names.cancel);
    style::makeSecondary(cancel_);
    body()->addSpacing(6);
    // A long form is taller than the window: its red area stands beside Save, where the eye is
    // when a save is refused, instead of above fields scrolled out of view.
    body()->addLayout(actionRow({save_, cancel_}, {error_}));
    submitOnEnter(this, save_);
    hide();
    tracker_ = new FormTracker(this);
}

void EditorCard::setHeading(const QString& text) {
    heading_->setText(text);
    heading_->setVisible(!text.isEmpty());
}

void EditorCard::setBadge(const QString& text, style::ToneKind tone) {
    badge_->setText(text);
    badge_->setTone(tone);
    badge_->setVisible(!text.isEmpty());
}

void EditorCard::addFull(QWidget* w) { grid_->addWidget(w, row_++, 0, 1, 2); }

void EditorCard::addFull(QLayout* layout) { grid_->addLayout(layout, row_++, 0, 1, 2); }

void EditorCard::addPair(QWidget* left, QWidget* right) {
    grid_->addWidget(left, row_, 0);
    if (right) grid_->addWidget(right, row_, 1);
    ++row_;
}

void EditorCard::open(QWidget* firstField) {
    error_->clear();
    show();
    orderTabs();
    tracker_->markClean();
    if (firstField) firstField->setFocus(Qt::OtherFocusReason);
    // The form may open from a row far down the list, and may be taller than the window: its
    // heading and the field the user types into come into view, not its middle.
    revealForm(this, firstField);
}

void EditorCard::orderTabs() {
    QList<QWidget*> order = readingOrder(this);
    // Save and Cancel close the form, whatever stands beside them.
    order.removeAll(save_);
    order.removeAll(cancel_);
    order << save_ << cancel_;
    tabOrder(order);
}

void EditorCard::close() {
    hide();
    error_->clear();
}

}  // namespace tallivo
