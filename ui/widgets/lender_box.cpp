/*
 * Shows a heading with the lender's name and a toggle above a collapsible grid form, writing each
 * edit straight into the screen's LenderProfile through lender_. saved_ keeps the profile as last
 * loaded or saved. Cancel copies it back and reload refills the fields. Save closes the form and
 * leaves storing to the screen through saveRequested, after which markSaved moves saved_ forward.
 * refresh derives the heading, toggle text, form visibility and Save's enabled state from lender_
 * and open_, and runs after each text edit, toggle click, reload and submit.
 */
#include "ui/widgets/lender_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/page.h"
#include "ui/style.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

LenderBox::LenderBox(LenderProfile* lender, QWidget* parent) : QFrame(parent), lender_(lender) {
    setObjectName(QStringLiteral("lenderBox"));
    style::useApplicationStyle();
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 12, 16, 12);
    box->setSpacing(10);

    auto* top = new QHBoxLayout;
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("lenderHeading"));
    heading_->setTextFormat(Qt::RichText);
    heading_->setWordWrap(true);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("lenderToggle"));
    style::makeSecondary(toggle_);
    top->addWidget(heading_, 1);
    top->addWidget(toggle_, 0, Qt::AlignTop);
    box->addLayout(top);

    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("lenderForm"));
    auto* grid = new QGridLayout(form_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    name_ = lineEdit(QStringLiteral("lenderName"), QString(), form_);
    const AddressFields address = addressFields(QStringLiteral("lender"), form_);
    address1_ = address.address1;
    address2_ = address.address2;
    city_ = address.city;
    state_ = address.state;
    zip_ = address.zip;
    phone_ = phoneField(QStringLiteral("lenderPhone"), form_);
    message_ = lineEdit(QStringLiteral("lenderMessage"), QString(), form_);
    // The four columns share width equally: Name spans three and Phone one, the address lines two
    // each, and the city row and message all four.
    grid->addWidget(new FormField(QStringLiteral("Name"), name_, form_), 0, 0, 1, 3);
    grid->addWidget(new FormField(QStringLiteral("Phone"), phone_, form_), 0, 3);
    grid->addWidget(new FormField(QStringLiteral("Address"), address1_, form_), 1, 0, 1, 2);
    grid->addWidget(new FormField(QStringLiteral("Address 2"), address2_, form_), 1, 2, 1, 2);
    grid->addWidget(address.cityRow, 2, 0, 1, 4);
    grid->addWidget(
        new FormField(QStringLiteral("Message on statements (optional)"), message_, form_), 3, 0, 1,
        4);
    save_ = new QPushButton(QStringLiteral("Save"), form_);
    save_->setObjectName(QStringLiteral("lenderSave"));
    style::makePrimary(save_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), form_);
    cancel_->setObjectName(QStringLiteral("lenderCancel"));
    style::makeSecondary(cancel_);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(save_);
    saveRow->addWidget(cancel_);
    saveRow->addStretch(1);
    grid->addLayout(saveRow, 4, 0, 1, 4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    box->addWidget(form_);

    // A member pointer lets one helper write any text member; textEdited fires only on typing, so
    // reload's setText calls never write back into the profile or emit edited.
    const auto bind = [this](QLineEdit* e, QString LenderProfile::*field) {
        connect(e, &QLineEdit::textEdited, this, [this, field](const QString& text) {
            lender_->*field = text;
            // Called so the heading and Save follow each keystroke.
            refresh();
            Q_EMIT edited();
        });
    };
    bind(name_, &LenderProfile::name);
    bind(address1_, &LenderProfile::address1);
    bind(address2_, &LenderProfile::address2);
    bind(city_, &LenderProfile::city);
    bind(state_, &LenderProfile::state);
    bind(zip_, &LenderProfile::zip);
    bind(message_, &LenderProfile::message);
    // Phone edits only update the profile and signal; reload blocks this signal so filling the
    // field does not count as an edit.
    connect(phone_, &PhoneInput::valueChanged, this, [this](const QString& value) {
        lender_->phone = value;
        Q_EMIT edited();
    });
    connect(toggle_, &QPushButton::clicked, this, [this] {
        // A blank name keeps the form in view whatever the toggle says.
        open_ = !open_ || !lender_->isSet();
        refresh();
        if (open_) name_->setFocus(Qt::OtherFocusReason);
    });
    connect(save_, &QPushButton::clicked, this, [this] { submit(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    // Enter in any field saves, as Save does (while Save is offered).
    submitOnEnter(form_, save_);
    // Reading order: Name, Phone, the address lines, the message, Save, Cancel.
    tabInReadingOrder(form_);

    // Made after the fields and on the whole box, so every field inside counts even while the form
    // part is collapsed, as long as the box is shown.
    tracker_ = new FormTracker(this);
    reload();
}

void LenderBox::reload() {
    // setValue would otherwise emit valueChanged, which writes the profile and emits edited.
    const QSignalBlocker b1(phone_);
    name_->setText(lender_->name);
    address1_->setText(lender_->address1);
    address2_->setText(lender_->address2);
    city_->setText(lender_->city);
    state_->setText(lender_->state);
    zip_->setText(lender_->zip);
    phone_->setValue(lender_->phone);
    message_->setText(lender_->message);
    saved_ = *lender_;
    // A profile without a name opens the form by itself; it then stays open while it is typed.
    open_ = !lender_->isSet();
    refresh();
    // The tracker's first baseline, taken in its constructor, held empty fields; this one holds
    // the loaded profile.
    tracker_->markClean();
}

void LenderBox::markSaved() {
    saved_ = *lender_;
    tracker_->markClean();
}

bool LenderBox::formOpen() const { return open_; }

void LenderBox::refresh() {
    const bool set = lender_->isSet();
    const QString lead = QStringLiteral("From (your name on statements and receipts): ");
    if (set)
        heading_->setText(lead.toHtmlEscaped() + QStringLiteral("<b>") +
                          lender_->name.toHtmlEscaped() + QStringLiteral("</b>"));
    else
        heading_->setText(lead.toHtmlEscaped() +
                          QStringLiteral("<span style=\"color:%1;\">not set yet</span>")
                              .arg(style::css(style::color::amber)));
    toggle_->setText(open_ ? QStringLiteral("Hide")
                     : set ? QStringLiteral("Edit")
                           : QStringLiteral("Set up"));
    // Only Save, Cancel and the toggle open or close the form: what is typed never does, so
    // the field being typed into keeps the focus.
    form_->setVisible(open_);
    // Save stays disabled until the profile is set, and submit repeats the check itself.
    save_->setEnabled(set);
}

void LenderBox::submit() {
    if (!lender_->isSet()) return;
    open_ = false;
    refresh();
    // The form went; the keys go to the toggle that opens it again, not to the sidebar.
    toggle_->setFocus(Qt::OtherFocusReason);
    Q_EMIT saveRequested();
}

void LenderBox::cancel() {
    // Read before reload, which retakes the baseline and would make the tracker report clean.
    const bool changed = tracker_->isDirty();
    *lender_ = saved_;
    // reload leaves the form open only for a blank name, so the focus set after it lands in Name
    // then and on the toggle otherwise.
    reload();
    if (changed) Q_EMIT edited();
    (open_ ? static_cast<QWidget*>(name_) : toggle_)->setFocus(Qt::OtherFocusReason);
}

}  // namespace tallivo
