/*
 * Stacks a small label, the field, a grey hint and a red problem line in one zero-margin column.
 * The hint and the problem line start hidden and appear only when given text. An empty label or
 * reserved problem line shows a non-breaking space, so it still takes one line of height.
 */
#include "ui/widgets/form_field.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo {

FormField::FormField(const QString& label, QWidget* field, QWidget* parent)
    : QWidget(parent), field_(field) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    label_ = new QLabel(label, this);
    QFont f = label_->font();
    // The label is 92% of the inherited size; 10 pt becomes 9.2 pt.
    f.setPointSizeF(f.pointSizeF() * 0.92);
    f.setWeight(QFont::DemiBold);
    label_->setFont(f);
    style::makeLook(label_, "fieldLabel");
    // The buddy lets a mnemonic in the label's text move focus to the field.
    label_->setBuddy(field);
    // A field without a label still keeps the label's line, so fields side by side line up.
    if (label.isEmpty()) label_->setText(QStringLiteral("\u00a0"));
    lay->addWidget(label_);
    lay->addWidget(field);
    hint_ = hintLabel(QString(), this);
    hint_->hide();
    lay->addWidget(hint_);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    style::makeLook(problem_, "problem");
    problem_->hide();
    lay->addWidget(problem_);
    // A name the field already carries, such as the address parts' own names, is kept; only an
    // unnamed field takes the label.
    if (field->accessibleName().isEmpty() && !label.isEmpty()) field->setAccessibleName(label);
}

void FormField::setLabelText(const QString& text) {
    label_->setText(text.isEmpty() ? QStringLiteral("\u00a0") : text);
    // An empty text leaves the field's earlier accessible name in place.
    if (!text.isEmpty()) field_->setAccessibleName(text);
}

void FormField::setHint(const QString& hint) {
    hint_->setText(hint);
    hint_->setVisible(!hint.isEmpty());
}

void FormField::setProblem(const QString& problem) {
    // The plain text is kept apart because the label may show a filler space instead; problem()
    // and reserveProblemLine read it from here.
    problemText_ = problem;
    // A reserved line holds a non-breaking space, which keeps one line of height.
    problem_->setText(problem.isEmpty() && reserveProblem_ ? QStringLiteral("\u00a0") : problem);
    problem_->setAccessibleName(problem);
    problem_->setVisible(reserveProblem_ || !problem.isEmpty());
}

QString FormField::problem() const { return problemText_; }

void FormField::reserveProblemLine(bool on) {
    reserveProblem_ = on;
    setProblem(problemText_);
}

QLabel* hintLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    style::makeMuted(l);
    return l;
}

}  // namespace tallivo
