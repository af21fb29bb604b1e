/*
 * The New loan screen. It builds a form card with the borrower above the terms, and a preview
 * column with figure cards and a schedule table. Two FormBindings tie every field to one
 * NewLoanInput, and typedLoan gathers both back into it. refresh, calculate, printSchedule and
 * create all read the loan through form() or typedLoan() and leave the loan rules to the loan
 * functions. The widgets must exist before bindForm and connectActions run. busy_ is set while a
 * print is drawn off the UI thread, and both printSchedule and create refuse to start while it is
 * set. showAll_ switches the table between the first rows and every payment.
 */
#include "ui/pages/new_loan_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "checks/document_output.h"
#include "contacts/contacts.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"
#include "loans/schedule_document.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/pages/loan_tables.h"
#include "ui/pages/loans_nav.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

namespace {

// How many payment rows the preview table shows until the user asks for all of them. It is also
// the count above which the toggle button appears. A 360-month loan shows 12 rows and a "Show all
// 360 payments" button.
constexpr int kFirstRows = 12;
// The page width in pixels at which the form and the preview stand side by side. resizeEvent
// compares width() to it: at 860 the two sit in a row, and at 859 the preview stacks under the
// form.
constexpr int kTwoColumnWidth = 860;

/// A count with thousands separators (as countText; this screen has its own sectionTitle).
QString paymentsCount(qsizetype n) {
    // A fixed English (US) locale makes the separator a comma whatever the system locale is. For
    // example, 1200 reads "1,200".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qint64(n));
}

// Makes a line edit with its object name, its accessible name and an optional placeholder. The
// default empty placeholder shows nothing.
QLineEdit* textField(QWidget* parent, const QString& name, const QString& accessible,
                     const QString& placeholder = QString()) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    e->setPlaceholderText(placeholder);
    return e;
}

// A label styled as a section heading ("Borrower", "Terms").
QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    style::makeSectionTitle(l);
    return l;
}

/// A picked contact's details as the borrower's fields hold them.
NewLoanInput borrowerDetails(const Contact& c) {
    // Only the address and contact members are filled. The terms and contactId keep their
    // defaults, and borrowerFields_ binds only these members, so loading the result never touches
    // the terms.
    NewLoanInput in;
    in.address1 = c.address1;
    in.address2 = c.address2;
    in.city = c.city;
    in.state = c.state;
    in.zip = c.zip;
    in.phone = c.phone;
    in.email = c.email;
    return in;
}

}  // namespace

std::optional<double> NewLoanPage::leadingNumber(const QString& text) {
    // The namespace qualification is needed. Inside the class, an unqualified leadingNumber would
    // find this static member and call itself.
    return tallivo::leadingNumber(text);
}

NewLoanPage::NewLoanPage(Navigator* navigator, QWidget* parent)
    : Page(QStringLiteral("newLoanPage"), parent), navigator_(navigator) {
    QVBoxLayout* page = body();
    page->addWidget(loansHeading(QStringLiteral("New loan"), QStringLiteral("/loans/new"),
                                 navigator, this, QStringLiteral("newLoanHeading")));

    // error_ is created before buildForm runs, because buildForm places it under the buttons.
    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("newLoanError"));

    // The columns layout has no parent widget of its own; the page layout takes it. resizeEvent
    // later flips its direction between a row and a column.
    columns_ = new QBoxLayout(QBoxLayout::LeftToRight);
    columns_->setSpacing(20);
    page->addLayout(columns_);
    // The trailing stretch keeps the columns at the top when the page is taller than its content.
    page->addStretch(1);

    // Built in the order they stand, which is also the order Tab visits them.
    QWidget* form = buildForm();
    // The form keeps its own height, aligned to the top. The preview gets stretch 1 and takes the
    // remaining width.
    columns_->addWidget(form, 0, Qt::AlignTop);
    columns_->addWidget(buildPreview(), 1);
    // bindForm loads the start values before connectActions makes any connection. Loading them
    // therefore fires no redraw and does not run the loan-date handler, which is why the start
    // values set the first payment date themselves.
    bindForm();
    connectActions();

    // One explicit draw after loading, since no signal triggered one.
    refresh();
    // The loan typed so far is the screen's work; the start values are not.
    new FormTracker(form);
    // Reading order: the borrower, then the terms row by row, Create loan and Print last.
    tabInReadingOrder(form);
    // The page is shown only after it is built; the name takes the focus once it is.
    QTimer::singleShot(0, name_, [this] { name_->setFocus(); });
}

QWidget* NewLoanPage::buildForm() {
    // The card's width stays between 340 and 460 pixels, whatever the column gives it.
    auto* form = new Card(QString(), this);
    form->setObjectName(QStringLiteral("newLoanForm"));
    form->setMinimumWidth(340);
    form->setMaximumWidth(460);
    QVBoxLayout* f = form->body();
    f->setSpacing(10);

    // The borrower is built before the terms, which sets both the on-screen order and the order of
    // the member widgets.
    buildBorrower(form);
    buildTerms(form);

    auto* buttons = new QHBoxLayout;
    create_ = new QPushButton(QStringLiteral("Create loan"), form);
    create_->setObjectName(QStringLiteral("createLoan"));
    style::makePrimary(create_);
    print_ = new QPushButton(QStringLiteral("Print schedule"), form);
    print_->setObjectName(QStringLiteral("printSchedule"));
    style::makeSecondary(print_);
    // On a narrow window the preview stands under the whole form; this takes the user there.
    toPreview_ = new QPushButton(QStringLiteral("See the preview ↓"), form);
    toPreview_->setObjectName(QStringLiteral("jumpToPreview"));
    style::makeLinkButton(toPreview_);
    toPreview_->setAutoDefault(false);
    // Hidden until resizeEvent finds the window narrow enough to stack the columns.
    toPreview_->hide();
    buttons->addWidget(create_);
    buttons->addWidget(print_);
    buttons->addStretch(1);
    buttons->addWidget(toPreview_);
    f->addSpacing(4);
    f->addLayout(buttons);
    // The error under the buttons that caused it: it neither pushes the form down under the
    // pointer nor stands a screen away from Create loan.
    f->addWidget(error_);
    return form;
}

void NewLoanPage::buildBorrower(Card* form) {
    QVBoxLayout* f = form->body();
    f->addWidget(sectionTitle(QStringLiteral("Borrower"), form));
    name_ = new ContactPicker(form);
    name_->setObjectName(QStringLiteral("borrowerName"));
    name_->setAccessibleName(QStringLiteral("Borrower name"));
    auto* nameField = new FormField(QStringLiteral("Name"), name_, form);
    // The label carries rich text: "Name" followed by a hint in the style's muted colour at normal
    // weight.
    nameField->setLabelText(
        QStringLiteral("Name <span style=\"color:%1; font-weight:400;\">— type to "
                       "search contacts, or enter a new one</span>")
            .arg(style::css(style::color::muted)));
    name_->setAccessibleName(QStringLiteral("Borrower name"));
    f->addWidget(nameField);
    address1_ = textField(form, QStringLiteral("address1"), QStringLiteral("Address"));
    f->addWidget(new FormField(QStringLiteral("Address"), address1_, form));
    address2_ = textField(form, QStringLiteral("address2"), QStringLiteral("Address 2"));
    f->addWidget(new FormField(QStringLiteral("Address 2"), address2_, form));
    auto* place = new QHBoxLayout;
    city_ = textField(form, QStringLiteral("city"), QStringLiteral("City"), QStringLiteral("City"));
    state_ =
        textField(form, QStringLiteral("state"), QStringLiteral("State"), QStringLiteral("State"));
    // The state field takes at most two characters.
    state_->setMaxLength(2);
    state_->setMaximumWidth(70);
    zip_ = textField(form, QStringLiteral("zip"), QStringLiteral("ZIP"), QStringLiteral("ZIP"));
    zip_->setMaximumWidth(110);
    // The city gets stretch 1, so it takes the width the fixed-width state and ZIP fields leave.
    place->addWidget(city_, 1);
    place->addWidget(state_);
    place->addWidget(zip_);
    f->addLayout(place);
    phone_ = new PhoneInput(form);
    phone_->setObjectName(QStringLiteral("phone"));
    f->addWidget(new FormField(QStringLiteral("Phone"), phone_, form));
    email_ = textField(form, QStringLiteral("email"), QStringLiteral("Email"));
    f->addWidget(new FormField(QStringLiteral("Email"), email_, form));
}

void NewLoanPage::buildTerms(Card* form) {
    QVBoxLayout* f = form->body();
    f->addSpacing(6);
    f->addWidget(sectionTitle(QStringLiteral("Terms"), form));
    // The grid holds three rows of two: principal and rate, term and method, then loan date and
    // first payment.
    auto* terms = new QGridLayout;
    terms->setHorizontalSpacing(12);
    terms->setVerticalSpacing(10);
    principal_ = textField(form, QStringLiteral("principal"), QStringLiteral("Principal"),
                           QStringLiteral("10000.00"));
    rate_ = textField(form, QStringLiteral("rate"), QStringLiteral("Rate (% / yr)"),
                      QStringLiteral("6.0"));
    term_ = new QSpinBox(form);
    term_->setObjectName(QStringLiteral("termMonths"));
    // A term runs from 1 to 1200 months; the spin box clamps any typed value into that range.
    term_->setRange(1, 1200);
    // The application style sheet frames every field alike; under it Qt draws the step arrows as
    // bare stubs, and months are typed (or stepped with the arrow keys) anyway.
    term_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    loanDate_ = new DateField(form);
    loanDate_->setObjectName(QStringLiteral("loanDate"));
    firstPayment_ = new DateField(form);
    firstPayment_->setObjectName(QStringLiteral("firstPayment"));
    dayCount_ = new QComboBox(form);
    dayCount_->setObjectName(QStringLiteral("dayCount"));
    // The item data, not the shown text, is what goes into terms.dayCount. The second item shows
    // "Actual/365" but stores "actual/365".
    dayCount_->addItem(QStringLiteral("30/360"), QStringLiteral("30/360"));
    dayCount_->addItem(QStringLiteral("Actual/365"), QStringLiteral("actual/365"));
    terms->addWidget(new FormField(QStringLiteral("Principal"), principal_, form), 0, 0);
    terms->addWidget(new FormField(QStringLiteral("Rate (% / yr)"), rate_, form), 0, 1);
    terms->addWidget(new FormField(QStringLiteral("Term (months)"), term_, form), 1, 0);
    terms->addWidget(new FormField(QStringLiteral("Interest method"), dayCount_, form), 1, 1);
    terms->addWidget(new FormField(QStringLiteral("Loan date"), loanDate_, form), 2, 0);
    terms->addWidget(new FormField(QStringLiteral("First payment"), firstPayment_, form), 2, 1);
    f->addLayout(terms);

    // The payment edit and the Calculate button share one row widget, so one FormField labels
    // both.
    auto* payRow = new QWidget(form);
    auto* payLay = new QHBoxLayout(payRow);
    payLay->setContentsMargins(0, 0, 0, 0);
    payment_ = textField(payRow, QStringLiteral("monthlyPayment"),
                         QStringLiteral("Monthly payment"), QStringLiteral("0.00"));
    calculate_ = new QPushButton(QStringLiteral("Calculate"), payRow);
    calculate_->setObjectName(QStringLiteral("calculatePayment"));
    style::makeSecondary(calculate_);
    calculate_->setAutoDefault(false);
    payLay->addWidget(payment_, 1);
    payLay->addWidget(calculate_);
    auto* payField = new FormField(QStringLiteral("Monthly payment"), payRow, form);
    payField->setHint(
        QStringLiteral("Calculate finds the level payment for the method you picked. "
                       "Recalculate if you change the method, rate or term."));
    // The FormField wraps the row rather than the edit, so the edit is given its own accessible
    // name here.
    payment_->setAccessibleName(QStringLiteral("Monthly payment"));
    f->addWidget(payField);

    notes_ = new QPlainTextEdit(form);
    notes_->setObjectName(QStringLiteral("loanNotes"));
    notes_->setAccessibleName(QStringLiteral("Notes"));
    // With this set, Tab moves on to the next field instead of inserting a tab character into the
    // notes.
    notes_->setTabChangesFocus(true);
    // The height fits two lines of text plus 18 pixels. A line spacing of 16 gives 50 pixels.
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 2 + 18);
    f->addWidget(new FormField(QStringLiteral("Notes"), notes_, form));
}

QWidget* NewLoanPage::buildPreview() {
    // The column holds two alternatives: the empty-state card, and the figures with the table.
    // refresh shows exactly one of them.
    auto* right = new QWidget(this);
    previewColumn_ = right;
    right->setObjectName(QStringLiteral("newLoanPreview"));
    auto* r = new QVBoxLayout(right);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(12);
    auto* empty = new Card(QString(), right);
    empty->setObjectName(QStringLiteral("previewEmpty"));
    auto* emptyText = new QLabel(QStringLiteral("Enter the principal, rate, term and payment to "
                                                "preview the amortization schedule here."),
                                 empty);
    emptyText->setWordWrap(true);
    style::makeMuted(emptyText, false);
    empty->body()->addWidget(emptyText);
    emptyPreview_ = empty;
    r->addWidget(empty);

    preview_ = new QWidget(right);
    auto* p = new QVBoxLayout(preview_);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(12);
    auto* cards = new QGridLayout;
    cards->setSpacing(10);
    cardPayment_ = new FigureCard(QStringLiteral("Monthly payment"), preview_);
    cardPayment_->setObjectName(QStringLiteral("previewPayment"));
    cardInterest_ = new FigureCard(QStringLiteral("Total interest"), preview_);
    cardInterest_->setObjectName(QStringLiteral("previewInterest"));
    cardPaid_ = new FigureCard(QStringLiteral("Total paid"), preview_);
    cardPaid_->setObjectName(QStringLiteral("previewPaid"));
    cardFinal_ = new FigureCard(QStringLiteral("Final payment"), preview_);
    cardFinal_->setObjectName(QStringLiteral("previewFinal"));
    cards->addWidget(cardPayment_, 0, 0);
    cards->addWidget(cardInterest_, 0, 1);
    cards->addWidget(cardPaid_, 1, 0);
    cards->addWidget(cardFinal_, 1, 1);
    p->addLayout(cards);
    table_ = new DataTable(preview_);
    table_->setObjectName(QStringLiteral("previewTable"));
    table_->setAccessibleName(QStringLiteral("Payment schedule"));
    // With fit-to-rows set and the horizontal scroll bar turned off, the table grows to its rows
    // and its columns share the width.
    table_->setFitToRows(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A minimum width of 1 lets the preview column shrink without the table holding it open.
    table_->setMinimumWidth(1);
    model_ = new TextTableModel(table_);
    // The second list names columns by index: every column except Due (1).
    model_->setHeaders(
        {QStringLiteral("#"), QStringLiteral("Due"), QStringLiteral("Payment"),
         QStringLiteral("Interest"), QStringLiteral("Principal"), QStringLiteral("Balance")},
        {0, 2, 3, 4, 5});
    table_->setModel(model_);
    // Every column stretches to share the width, except "#", which is sized to its contents.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    p->addWidget(table_);
    showAllButton_ = new QPushButton(preview_);
    showAllButton_->setObjectName(QStringLiteral("showAllPayments"));
    style::makeLinkButton(showAllButton_);
    p->addWidget(showAllButton_, 0, Qt::AlignLeft);
    r->addWidget(preview_);
    r->addStretch(1);
    return right;
}

void NewLoanPage::bindForm() {
    // Each field bound once to its member of the loan as typed: the preview, Print schedule and
    // Create loan all read the loan from the form through it.
    loanFields_.bind([this](const NewLoanInput& in) { name_->setValue(in.terms.borrower); },
                     [this](NewLoanInput& in) { in.terms.borrower = name_->value(); });
    loanFields_.bind([this](const NewLoanInput& in) { principal_->setText(in.terms.principal); },
                     [this](NewLoanInput& in) { in.terms.principal = principal_->text(); });
    loanFields_.bind([this](const NewLoanInput& in) { rate_->setText(in.terms.rate); },
                     [this](NewLoanInput& in) { in.terms.rate = rate_->text(); });
    loanFields_.bind([this](const NewLoanInput& in) { term_->setValue(in.terms.termMonths); },
                     [this](NewLoanInput& in) { in.terms.termMonths = term_->value(); });
    loanFields_.bind(
        [this](const NewLoanInput& in) { loanDate_->setIsoDate(in.terms.originationDate); },
        [this](NewLoanInput& in) { in.terms.originationDate = loanDate_->isoDate(); });
    loanFields_.bind(
        [this](const NewLoanInput& in) { firstPayment_->setIsoDate(in.terms.firstPaymentDate); },
        [this](NewLoanInput& in) { in.terms.firstPaymentDate = firstPayment_->isoDate(); });
    loanFields_.bind([this](const NewLoanInput& in) { payment_->setText(in.terms.payment); },
                     [this](NewLoanInput& in) { in.terms.payment = payment_->text(); });
    loanFields_.bind(
        [this](const NewLoanInput& in) {
            // findData returns -1 when the stored method matches no item, such as the empty
            // default. std::max turns that into index 0, so "30/360" is picked.
            dayCount_->setCurrentIndex(std::max(0, dayCount_->findData(in.terms.dayCount)));
        },
        [this](NewLoanInput& in) { in.terms.dayCount = dayCount_->currentData().toString(); });
    // The contact picked for the borrower is held beside the fields; typing a name unlinks it.
    loanFields_.bind([this](const NewLoanInput& in) { contactId_ = in.contactId; },
                     [this](NewLoanInput& in) { in.contactId = contactId_; });
    // Member-pointer form of bind: the notes edit maps straight to NewLoanInput::notes.
    loanFields_.bind(&NewLoanInput::notes, notes_);
    // The borrower's details, which a picked contact fills.
    borrowerFields_.bind(&NewLoanInput::address1, address1_);
    borrowerFields_.bind(&NewLoanInput::address2, address2_);
    borrowerFields_.bind(&NewLoanInput::city, city_);
    borrowerFields_.bind(&NewLoanInput::state, state_);
    borrowerFields_.bind(&NewLoanInput::zip, zip_);
    borrowerFields_.bind(&NewLoanInput::phone, phone_);
    borrowerFields_.bind(&NewLoanInput::email, email_);

    // The start loan is a 12-month term dated today, with the first payment one month later. Every
    // other member keeps its default.
    NewLoanInput start;
    start.terms.termMonths = 12;
    start.terms.originationDate = todayIso();
    start.terms.firstPaymentDate = addMonths(start.terms.originationDate, 1);
    loanFields_.load(start);
    borrowerFields_.load(start);
}

void NewLoanPage::connectActions() {
    // Picking a contact records its id and fills only the borrower's details. The terms already
    // typed stay as they are.
    connect(name_, &ContactPicker::select, this, [this](const Contact& c) {
        contactId_ = c.id;
        borrowerFields_.load(borrowerDetails(c));
    });
    connect(name_, &ContactPicker::typed, this, [this] { contactId_.reset(); });
    // A new loan date moves the first payment to one month after it. An emptied date leaves the
    // first payment alone.
    connect(loanDate_, &DateField::dateChanged, this, [this](const QString& iso) {
        if (!iso.isEmpty()) firstPayment_->setIsoDate(addMonths(iso, 1));
    });
    // One guarded redraw, shared by every term field, so each keystroke or step rebuilds the
    // preview.
    const auto redraw = guardedAction([this] { refresh(); }, QStringLiteral("New loan: preview"));
    // The two date fields are line edits to this code, so their textChanged signal serves here
    // too.
    for (QLineEdit* e : {principal_, rate_, payment_, static_cast<QLineEdit*>(loanDate_),
                         static_cast<QLineEdit*>(firstPayment_)})
        connect(e, &QLineEdit::textChanged, this, redraw);
    connect(term_, &QSpinBox::valueChanged, this, redraw);
    connect(dayCount_, &QComboBox::currentIndexChanged, this, redraw);
    connect(calculate_, &QPushButton::clicked, this,
            guardedAction([this] { calculate(); }, QStringLiteral("New loan: Calculate")));
    connect(print_, &QPushButton::clicked, this,
            guardedAction([this] { printSchedule(); }, QStringLiteral("New loan: Print schedule")));
    connect(create_, &QPushButton::clicked, this,
            guardedAction([this] { create(); }, QStringLiteral("New loan: Create loan")));
    // Enter in any single-line field submits the loan. The notes, the term spin box and the method
    // box are not in the list, so Enter in them does not create a loan.
    for (QLineEdit* e : {address1_, address2_, city_, state_, zip_, static_cast<QLineEdit*>(phone_),
                         email_, principal_, rate_, payment_, static_cast<QLineEdit*>(loanDate_),
                         static_cast<QLineEdit*>(firstPayment_)})
        connect(e, &QLineEdit::returnPressed, this,
                guardedAction([this] { create(); }, QStringLiteral("New loan: Enter")));
    connect(toPreview_, &QPushButton::clicked, this, [this] {
        // Walks up the parent chain to the nearest scroll area, if there is one. Without one, only
        // the focus moves.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                // The preview's top at the top of the view: ensureWidgetVisible would centre a
                // preview taller than the view and hide its figures.
                area->verticalScrollBar()->setValue(
                    previewColumn_->mapTo(area->widget(), QPoint(0, 0)).y());
                break;
            }
        // Focus follows, so Tab goes on from the schedule rather than from the button left above.
        if (table_->isVisible()) table_->setFocus(Qt::OtherFocusReason);
    });
    connect(showAllButton_, &QPushButton::clicked, this,
            guardedAction(
                [this] {
                    // Toggles between the first 12 rows and all of them, then redraws to apply the
                    // change.
                    showAll_ = !showAll_;
                    refresh();
                },
                QStringLiteral("New loan: show all")));
}

void NewLoanPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Side by side where there is room; the preview goes under the form on a narrow window.
    const auto dir = width() >= kTwoColumnWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The direction is set only when it changes, so an ordinary resize does not force the layout
    // to redo its work.
    if (columns_->direction() != dir) columns_->setDirection(dir);
    // The jump link shows only when the preview stands under the form.
    toPreview_->setVisible(dir == QBoxLayout::TopToBottom);
}

NewLoanInput NewLoanPage::typedLoan() const {
    // Both bindings store into the same input. Their members do not overlap, so the order of the
    // two stores does not matter.
    NewLoanInput in;
    loanFields_.store(in);
    borrowerFields_.store(in);
    return in;
}

// Only the terms are returned; the borrower's address and the picked contact are left out.
NewLoanForm NewLoanPage::form() const { return typedLoan().terms; }

// The rules of a new loan live in loans/loan_form; the screen only reads its fields.
std::optional<LoanTerms> NewLoanPage::completeTerms() const { return completeLoanTerms(form()); }

std::optional<LoanTerms> NewLoanPage::pricedTerms() const { return pricedLoanTerms(form()); }

std::optional<QString> NewLoanPage::refusal() const { return newLoanProblem(form()); }

void NewLoanPage::refresh() {
    // The form is read once, and every check below uses that one snapshot.
    const NewLoanForm typed = form();
    // Calculate needs complete terms but not a payment, since it is the tool that supplies the
    // payment.
    calculate_->setEnabled(completeLoanTerms(typed).has_value());
    const std::optional<LoanTerms> priced = pricedLoanTerms(typed);
    // Print follows only busy_, not whether the loan is priced. printSchedule reports what is
    // missing instead of staying greyed out.
    print_->setEnabled(!busy_);
    emptyPreview_->setVisible(!priced);
    preview_->setVisible(priced.has_value());
    // Without priced terms the table rows are cleared, so a later valid loan never shows stale
    // lines.
    if (!priced) {
        model_->setRows({});
        return;
    }
    const LoanState schedule = amortizationSchedule(*priced);
    const ScheduleTotals totals = scheduleTotals(schedule.lines);
    QList<const ScheduleLine*> payments;
    // Only lines of kind "payment" are numbered, shown and counted. Other line kinds still feed
    // the totals.
    for (const ScheduleLine& l : schedule.lines)
        if (l.kind == QLatin1String("payment")) payments << &l;
    cardPayment_->setFigure(formatMoney(priced->paymentCents));
    cardInterest_->setFigure(formatMoney(totals.interest));
    cardPaid_->setFigure(formatMoney(totals.paid));
    // The final payment card shows the last payment's date, or a dash when the schedule has no
    // payments.
    cardFinal_->setFigure(payments.isEmpty() ? QStringLiteral("—") : payments.last()->date);
    cardFinal_->setSmallText(paymentsCount(payments.size()) + QStringLiteral(" payments"));

    // With 360 payments, the table shows 12 rows while showAll_ is false and all 360 while it is
    // true.
    const qsizetype shown =
        showAll_ ? payments.size() : std::min<qsizetype>(kFirstRows, payments.size());
    QList<TextRow> rows;
    rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        const ScheduleLine& l = *payments[i];
        rows.append(TextRow{{QString::number(i + 1), l.date, formatCents(l.paymentCents),
                             formatCents(l.toInterestCents), formatCents(l.toPrincipalCents),
                             formatCents(l.principalBalance)}});
    }
    model_->setRows(std::move(rows));
    // The toggle appears only when there are more payments than the first rows. With 12 or fewer
    // it stays hidden.
    showAllButton_->setVisible(payments.size() > kFirstRows);
    showAllButton_->setText(showAll_
                                ? QStringLiteral("Show first 12")
                                : QStringLiteral("Show all ") + paymentsCount(payments.size()) +
                                      QStringLiteral(" payments"));
    // The button is given at least its text's width plus 12 pixels, so the text is never cut
    // short.
    showAllButton_->setMinimumWidth(
        showAllButton_->fontMetrics().horizontalAdvance(showAllButton_->text()) + 12);
    // The table may have been measured while hidden; measure it again with its rows.
    table_->updateGeometry();
    // A second measure after the event loop turns, once the layout has applied the visibility
    // changes above.
    QTimer::singleShot(0, table_, [t = table_] { t->updateGeometry(); });
}

void NewLoanPage::calculate() {
    // The suggestion needs the principal, rate, term and method; any payment already typed is
    // ignored.
    const std::optional<LoanTerms> t = completeTerms();
    // Incomplete terms do nothing, though the button is disabled in that case anyway.
    if (!t) return;
    // Written without thousands separators so the field reads back as typed.
    payment_->setText(formatCents(suggestPayment(*t)).remove(QLatin1Char(',')));
}

void NewLoanPage::showError(const QString& message) {
    // The nearest scroll area ancestor is then scrolled just enough to bring the message into
    // view.
    error_->setText(message);
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(error_);
            break;
        }
}

void NewLoanPage::printSchedule() {
    // A second click while a print is being drawn does nothing.
    if (busy_) return;
    const NewLoanForm typed = form();
    const std::optional<LoanTerms> priced = pricedLoanTerms(typed);
    if (!priced) {
        // The form's first problem is shown. When no check fails but the terms still do not price,
        // the fallback asks for the payment.
        showError(newLoanProblem(typed).value_or(
            QStringLiteral("Enter the monthly payment, or click Calculate")));
        return;
    }
    error_->clear();
    const LoanTerms t = *priced;
    ScheduleHeader header;
    header.title = QStringLiteral("Amortization schedule");
    // A blank or whitespace-only name prints as "(borrower)".
    const QString name = typed.borrower.trimmed();
    header.borrower = name.isEmpty() ? QStringLiteral("(borrower)") : name;
    // One summary line: the principal, rate, term, payment, interest method and loan date,
    // separated by " · ".
    header.lines << formatMoney(t.principalCents) + QStringLiteral(" at ") +
                        rateLabel(t.annualRatePct) + QStringLiteral(" · ") +
                        QString::number(t.termMonths) + QStringLiteral(" months · payment ") +
                        formatMoney(t.paymentCents) + QStringLiteral(" · ") + t.dayCount +
                        QStringLiteral(" · dated ") + t.originationDate;
    // busy_ and the disabled button stay set until one of the two callbacks below clears them.
    busy_ = true;
    print_->setEnabled(false);
    drawOffThread(
        this, QStringLiteral("print the amortization schedule"),
        [header, t] {
            const LoanState s = amortizationSchedule(t);
            return renderSchedule(header, s.lines, scheduleTotals(s.lines), false);
        },
        [this](PdfDocument& doc) {
            // On success the button comes back first, and then the document is handed out under
            // the name "amortization".
            busy_ = false;
            print_->setEnabled(true);
            outputPdf(doc, QStringLiteral("amortization"));
        },
        [this](const QString& message) {
            // On failure the button comes back as well, and the message shows under the buttons.
            busy_ = false;
            print_->setEnabled(true);
            showError(message);
        });
}

void NewLoanPage::create() {
    // Creating is refused while a print is under way.
    if (busy_) return;
    error_->clear();
    // The screen gathers the form; loans/loan_form holds every rule of a new loan.
    const NewLoanInput in = typedLoan();
    qint64 id = 0;
    try {
        // createLoan applies every rule of a new loan and throws when one fails. The message shown
        // comes from failureMessage, and the form is left as typed.
        id = createLoan(in);
    } catch (const std::exception& e) {
        showError(failureMessage(e, QStringLiteral("create the loan")));
        return;
    }
    // Stored: nothing typed here is lost by opening the new loan.
    markAllClean();
    // The page opens the stored loan's own screen; id 42 goes to "/loans/42". With no navigator,
    // the page stays put.
    if (navigator_) navigator_->navigate(QStringLiteral("/loans/") + QString::number(id));
}

QWidget* createNewLoanPage(const RouteRequest&, Navigator& navigator) {
    // The route request is not used; every new loan screen starts from the same start values.
    return new NewLoanPage(&navigator);
}

}  // namespace tallivo
