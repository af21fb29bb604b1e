/*
 * A Qt page for taking a payment on an active loan. Choosing a loan loads its bundle into bundle_,
 * which drives the figure cards, the list of payment types and a live preview of how the typed
 * payment will be split. The form's fields are bound to a PaymentInput through paymentFields_, so
 * refresh, fill and record all read and write the payment through that one binding. Record passes
 * the typed payment to recordPayment and reloads the loan. It then keeps the matching receipt line
 * in receipt_, which the result box shows and Print receipt renders as a PDF with the lender
 * profile. The constructor builds every widget before binding and connecting them, and calls
 * chooseLoan once itself, because the loan list is filled with its signals blocked.
 */
#include "ui/pages/accept_payment_page.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "checks/document_output.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "loans/escrow.h"
#include "loans/loan_types.h"
#include "loans/payment.h"
#include "loans/receipt_document.h"
#include "ui/look.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/pages/loan_tables.h"
#include "ui/pages/loans_nav.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/lender_box.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

// Amounts written into a field read back the way a user would type them: no grouping.
QString plainCents(Cents cents) { return formatCents(cents).remove(QLatin1Char(',')); }

// The strings are compared as text, not as dates. For ISO dates of equal length, text order is
// date order, so the later date is returned. On a tie, a is returned.
QString laterOf(const QString& a, const QString& b) { return a < b ? b : a; }

// A wrapped label that starts hidden; refresh shows it only when the current preview calls for it.
QLabel* note(const QString& name, const char* look, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    style::makeLook(l, look);
    l->hide();
    return l;
}

using Kind = PaymentInput::Kind;

// The type list carries each kind's word as its data: the stored word of the loan event it
// records, or this one for an escrow prepayment, which is an escrow deposit instead.
const QString& prepayEscrowWord() {
    // A function-local static, so the reference handed out stays valid for the whole run.
    static const QString word = QStringLiteral("prepay_escrow");
    return word;
}

// Payment breaks out to the shared return below, so any Kind not listed also maps to the payment
// word.
QString kindWord(Kind kind) {
    switch (kind) {
        case Kind::ExtraPrincipal:
            return loanEventTypeText(LoanEventType::ExtraPrincipal);
        case Kind::Advance:
            return loanEventTypeText(LoanEventType::Advance);
        case Kind::PrepayEscrow:
            return prepayEscrowWord();
        case Kind::Payment:
            break;
    }
    return loanEventTypeText(LoanEventType::Payment);
}

// The inverse of kindWord. Payment is left out of the loop because it is the fallback for any word
// that matches none of the other three.
Kind kindOfWord(const QString& word) {
    for (const Kind k : {Kind::ExtraPrincipal, Kind::Advance, Kind::PrepayEscrow})
        if (word == kindWord(k)) return k;
    return Kind::Payment;  // a payment, or no loan chosen yet
}

// refresh sets this as the help line each time the form changes, so it always follows the chosen
// type.
QString helpFor(Kind kind) {
    switch (kind) {
        case Kind::ExtraPrincipal:
            return QStringLiteral("Goes entirely to principal and lowers future interest.");
        case Kind::Advance:
            return QStringLiteral("Lends more money; interest accrues on it from this date.");
        case Kind::PrepayEscrow:
            return QStringLiteral("Pays upcoming monthly escrow installments in advance.");
        case Kind::Payment:
            break;
    }
    return QStringLiteral("A payment pays interest first, then principal.");
}

}  // namespace

// The order matters. Widgets must exist before bindForm and connectActions use them.
// fillLoanChoice blocks its signals, so chooseLoan is called here by hand. The load failure is
// shown last, because a successful chooseLoan clears load failures.
AcceptPaymentPage::AcceptPaymentPage(Navigator* navigator, std::optional<qint64> loanId,
                                     QWidget* parent)
    : Page(QStringLiteral("acceptPaymentPage"), parent),
      navigator_(navigator),
      lender_(useLender()) {
    QVBoxLayout* page = body();
    page->addWidget(loansHeading(QStringLiteral("Accept payment"), QStringLiteral("/loans/payment"),
                                 navigator_, this, QStringLiteral("acceptPaymentHeading")));

    // The loan choice sits outside loaded_, so it stays visible when no loan is chosen or the
    // chosen one failed to load.
    loanChoice_ = new QComboBox(this);
    loanChoice_->setObjectName(QStringLiteral("paymentLoan"));
    loanChoice_->setMinimumWidth(320);
    auto* loanRow = new QHBoxLayout;
    loanRow->addWidget(new FormField(QStringLiteral("Loan"), loanChoice_, this));
    loanRow->addStretch(1);
    page->addLayout(loanRow);

    // Built in the order they stand, which is also the order Tab visits them.
    loaded_ = new QWidget(this);
    auto* loadedBox = new QVBoxLayout(loaded_);
    loadedBox->setContentsMargins(0, 0, 0, 0);
    loadedBox->setSpacing(16);
    loadedBox->addLayout(buildFigures());
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    columns->addWidget(buildForm(), 3);
    columns->addWidget(buildApplied(), 2);
    loadedBox->addLayout(columns);
    loadedBox->addWidget(buildResult());
    page->addWidget(loaded_);

    // A lender profile or a loan list that could not be read shows why above the form, and no
    // payment or profile can be saved on top of it.
    auto* loadError = new MessageArea(MessageArea::Kind::Error, this);
    loadError->setObjectName(QStringLiteral("paymentLoadError"));
    // Placed just above loaded_, which puts it directly under the loan row.
    page->insertWidget(page->indexOf(loaded_), loadError);
    std::optional<QString> loadProblem = buildLender(page);
    page->addStretch(1);
    setLoadMessageArea(loadError);
    addWriteActions({loaded_, lenderBox_});

    bindForm();
    connectActions();
    // If both the lender profile and the loan list fail, only the loan list's message is kept,
    // since a single message is shown.
    if (std::optional<QString> listProblem = fillLoanChoice(loanId)) loadProblem = listProblem;
    chooseLoan();
    // This must come after chooseLoan. Its clearLoadFailure on a successful load would otherwise
    // wipe a lender or list failure.
    if (loadProblem) showLoadFailure(*loadProblem);
}

// The cards belong to loaded_, so they hide with it. refresh fills their figures and calls
// figures_->place after each change.
QGridLayout* AcceptPaymentPage::buildFigures() {
    auto* figures = new QGridLayout;
    figures->setSpacing(12);
    principal_ = new FigureCard(QStringLiteral("Principal"), loaded_);
    principal_->setObjectName(QStringLiteral("paymentPrincipal"));
    interest_ = new FigureCard(QStringLiteral("Interest owed"), loaded_);
    interest_->setObjectName(QStringLiteral("paymentInterestOwed"));
    nextDue_ = new FigureCard(QStringLiteral("Next due"), loaded_);
    nextDue_->setObjectName(QStringLiteral("paymentNextDue"));
    amountDue_ = new FigureCard(QStringLiteral("Amount due"), loaded_);
    amountDue_->setObjectName(QStringLiteral("paymentAmountDue"));
    // Four in a row where they fit, else two and two.
    figures_ = new CardGrid(figures, {principal_, interest_, nextDue_, amountDue_}, {4, 2}, this);
    // This restyles the amount-due card's small label, which refresh fills with the past-due
    // amount. If the card has no such child, the step is skipped.
    if (auto* pastDue = amountDue_->findChild<QLabel*>(QStringLiteral("figureSmall")))
        style::makeLook(pastDue, "problem");
    return figures;
}

// Builds the payment form: type and date, amount and escrow, memo, three fill buttons, the help
// line and Record with its error area.
QWidget* AcceptPaymentPage::buildForm() {
    auto* formCard = new Card(QString(), loaded_);
    auto* form = formCard->body();
    form->setSpacing(10);
    type_ = new QComboBox(formCard);
    type_->setObjectName(QStringLiteral("paymentType"));
    date_ = new DateField(formCard);
    date_->setObjectName(QStringLiteral("paymentDate"));
    auto* typeRow = new QHBoxLayout;
    typeRow->setSpacing(12);
    typeRow->addWidget(new FormField(QStringLiteral("Type"), type_, formCard), 1);
    typeRow->addWidget(new FormField(QStringLiteral("Date received"), date_, formCard), 1);
    form->addLayout(typeRow);
    amount_ = new QLineEdit(formCard);
    amount_->setObjectName(QStringLiteral("paymentAmount"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    escrow_ = new QLineEdit(formCard);
    escrow_->setObjectName(QStringLiteral("paymentEscrow"));
    escrow_->setPlaceholderText(QStringLiteral("0.00"));
    amountField_ = new FormField(QStringLiteral("Amount"), amount_, formCard);
    amountField_->setObjectName(QStringLiteral("paymentAmountField"));
    escrowField_ = new FormField(QStringLiteral("Escrow"), escrow_, formCard);
    escrowField_->setObjectName(QStringLiteral("paymentEscrowField"));
    auto* amountRow = new QHBoxLayout;
    amountRow->setSpacing(12);
    amountRow->addWidget(amountField_, 1);
    amountRow->addWidget(escrowField_, 1);
    form->addLayout(amountRow);
    memo_ = new QLineEdit(formCard);
    memo_->setObjectName(QStringLiteral("paymentMemo"));
    form->addWidget(new FormField(QStringLiteral("Memo / check #"), memo_, formCard));
    auto* fills = new QHBoxLayout;
    fills->setSpacing(8);
    // The position in these lists is the index passed to fill: 0 is amount due, 1 is the scheduled
    // payment, and anything else is payoff. The lists and fill's branches must stay in the same
    // order.
    const QStringList fillNames{QStringLiteral("fillAmountDue"), QStringLiteral("fillScheduled"),
                                QStringLiteral("fillPayoff")};
    const QStringList fillTexts{QStringLiteral("Fill amount due"),
                                QStringLiteral("Fill scheduled payment"),
                                QStringLiteral("Pay off in full")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(fillTexts[i], formCard);
        b->setObjectName(fillNames[i]);
        style::makeSecondary(b);
        fills->addWidget(b);
        // The index is captured by value, so each button keeps its own fill case.
        connect(b, &QPushButton::clicked, this,
                guardedAction([this, i] { fill(i); }, QStringLiteral("Accept payment: fill")));
    }
    fills->addStretch(1);
    form->addLayout(fills);
    // Starts empty; refresh sets its text from helpFor.
    help_ = hintLabel(QString(), formCard);
    help_->setObjectName(QStringLiteral("paymentHelp"));
    form->addWidget(help_);
    error_ = new MessageArea(MessageArea::Kind::Error, formCard);
    error_->setObjectName(QStringLiteral("paymentError"));
    record_ = new QPushButton(QStringLiteral("Record"), formCard);
    record_->setObjectName(QStringLiteral("recordPayment"));
    style::makePrimary(record_);
    // The error beside Record, and the form's spare height under it: neither a message nor the
    // preview beside the form growing moves Record away from the pointer.
    form->addLayout(actionRow({record_}, {error_}));
    form->addStretch(1);
    // Enter in any field of the form records, as the Record button does.
    submitOnEnter(formCard, record_);
    return formCard;
}

// The card for the live preview. refresh shows either the rows or appliedEmpty_, never both, plus
// the paid-off note and the warning note when they apply.
QWidget* AcceptPaymentPage::buildApplied() {
    auto* appliedCard = new Card(QStringLiteral("How this will be applied"), loaded_);
    appliedCard->setObjectName(QStringLiteral("paymentApplied"));
    applied_ = new FigureRows(appliedCard);
    applied_->setObjectName(QStringLiteral("appliedRows"));
    appliedCard->body()->addWidget(applied_);
    appliedEmpty_ =
        hintLabel(QStringLiteral("Enter an amount to see how it will be split between "
                                 "interest, principal and escrow before you record it."),
                  appliedCard);
    appliedEmpty_->setObjectName(QStringLiteral("appliedEmpty"));
    appliedCard->body()->addWidget(appliedEmpty_);
    // The text is fixed; refresh only toggles this note's visibility from the preview's paidOff
    // flag.
    paidOffNote_ = note(QStringLiteral("appliedPaidOff"), "noteInfo", appliedCard);
    paidOffNote_->setText(QStringLiteral("This pays the loan off in full."));
    appliedCard->body()->addWidget(paidOffNote_);
    warningNote_ = note(QStringLiteral("appliedWarning"), "noteWarning", appliedCard);
    appliedCard->body()->addWidget(warningNote_);
    appliedCard->body()->addStretch(1);
    return appliedCard;
}

// The box shown after a successful record. It stays hidden until showRecorded, and is hidden again
// by Accept another and by chooseLoan.
QWidget* AcceptPaymentPage::buildResult() {
    result_ = new QFrame(loaded_);
    result_->setObjectName(QStringLiteral("paymentResult"));
    style::makeLook(result_, "resultBox");
    auto* resultBox = new QVBoxLayout(result_);
    resultBox->setContentsMargins(16, 12, 16, 12);
    resultText_ = new QLabel(result_);
    resultText_->setObjectName(QStringLiteral("paymentResultText"));
    style::makeLook(resultText_, "resultTitle");
    resultApplied_ = new QLabel(result_);
    resultApplied_->setObjectName(QStringLiteral("paymentResultApplied"));
    resultApplied_->setWordWrap(true);
    resultBalance_ = new QLabel(result_);
    resultBalance_->setObjectName(QStringLiteral("paymentResultBalance"));
    resultBox->addWidget(resultText_);
    resultBox->addWidget(resultApplied_);
    resultBox->addWidget(resultBalance_);
    auto* resultButtons = new QHBoxLayout;
    print_ = new QPushButton(QStringLiteral("Print receipt"), result_);
    print_->setObjectName(QStringLiteral("printReceipt"));
    style::makePrimary(print_);
    another_ = new QPushButton(QStringLiteral("Accept another"), result_);
    another_->setObjectName(QStringLiteral("acceptAnother"));
    style::makeSecondary(another_);
    view_ = new QPushButton(QStringLiteral("View loan"), result_);
    view_->setObjectName(QStringLiteral("viewLoan"));
    style::makeSecondary(view_);
    resultButtons->addWidget(print_);
    resultButtons->addWidget(another_);
    resultButtons->addWidget(view_);
    resultButtons->addStretch(1);
    resultBox->addLayout(resultButtons);
    printError_ = new MessageArea(MessageArea::Kind::Error, result_);
    printError_->setObjectName(QStringLiteral("receiptError"));
    resultBox->addWidget(printError_);
    result_->hide();
    return result_;
}

// A load failure is returned rather than shown, so the constructor can decide which message wins.
// The lender box is built even after a failed load.
std::optional<QString> AcceptPaymentPage::buildLender(QVBoxLayout* page) {
    std::optional<QString> failure;
    try {
        lender_.load();
    } catch (const std::exception& e) {
        failure = loadFailureText(e, QStringLiteral("The lender profile"),
                                  QStringLiteral("Accept payment: loadLender"));
    }
    // A profile that could not be stored says so beside the box, never only in the log.
    lenderError_ = new MessageArea(MessageArea::Kind::Error, this);
    lenderError_->setObjectName(QStringLiteral("paymentLenderError"));
    page->addWidget(lenderError_);
    // The box is given the address of lender_.lender, the same object that save() stores and
    // printReceipt reads.
    lenderBox_ = new LenderBox(&lender_.lender, this);
    page->addWidget(lenderBox_);
    return failure;
}

// Each bind pairs a loader, which writes a PaymentInput into the field, with a storer, which reads
// the field back into a PaymentInput.
void AcceptPaymentPage::bindForm() {
    // Each field bound once to its member of the payment as typed: the preview and Record read
    // the payment from the form, and what stays for the next one is filled back from it.
    paymentFields_.bind(
        [this](const PaymentInput& p) {
            // findData returns -1 when the kind's word is not in the list, such as prepay escrow
            // on a loan without escrow. std::max turns that into index 0, which is Payment.
            type_->setCurrentIndex(std::max(0, type_->findData(kindWord(p.kind))));
        },
        [this](PaymentInput& p) { p.kind = kindOfWord(type_->currentData().toString()); });
    paymentFields_.bind([this](const PaymentInput& p) { date_->setIsoDate(p.date); },
                        [this](PaymentInput& p) { p.date = date_->isoDate(); });
    paymentFields_.bind(&PaymentInput::amount, amount_);
    paymentFields_.bind(&PaymentInput::escrow, escrow_);
    paymentFields_.bind(&PaymentInput::memo, memo_);
    // A new form starts dated today, with every other member left at its default.
    PaymentInput start;
    start.date = todayIso();
    paymentFields_.load(start);
    // The payment typed so far is the screen's work (the lender box declares its own); another
    // loan asks before it clears it.
    paymentTracker_ = new FormTracker(loaded_);
    askBeforeSwitching(loanChoice_, QStringLiteral("loan"), {paymentTracker_});
}

void AcceptPaymentPage::connectActions() {
    connect(loanChoice_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { chooseLoan(); }, QStringLiteral("Accept payment: loan")));
    connect(type_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { refresh(); }, QStringLiteral("Accept payment: type")));
    // The static_cast means DateField is a QLineEdit, so date edits refresh the preview too. The
    // memo is not connected because it changes no figure.
    for (QLineEdit* e : {static_cast<QLineEdit*>(date_), amount_, escrow_})
        connect(e, &QLineEdit::textChanged, this,
                guardedAction([this] { refresh(); }, QStringLiteral("Accept payment: refresh")));
    connect(record_, &QPushButton::clicked, this,
            guardedAction([this] { record(); }, QStringLiteral("Accept payment: record")));
    connect(print_, &QPushButton::clicked, this,
            guardedAction([this] { printReceipt(); }, QStringLiteral("Accept payment: print")));
    // The form already holds the next payment's type and date from record, so only the result and
    // its receipt need to go.
    connect(another_, &QPushButton::clicked, this, [this] {
        result_->hide();
        receipt_.reset();
    });
    // Does nothing when the placeholder is chosen or the page has no navigator.
    connect(view_, &QPushButton::clicked, this, [this] {
        if (const auto id = chosenLoanId(); id && navigator_)
            navigator_->navigate(QStringLiteral("/loans/") + QString::number(*id));
    });
    // The error is cleared and the box marked saved only when tryAction reports success. After a
    // failed save, the box stays unsaved.
    connect(lenderBox_, &LenderBox::saveRequested, this, [this] {
        if (tryAction(lenderError_, QStringLiteral("save the lender details"),
                      [this] { lender_.save(); })) {
            lenderError_->clear();
            lenderBox_->markSaved();
        }
    });
}

// Lists only active loans. If listing throws, loans already collected are dropped, so a partial
// list is never offered.
std::optional<QString> AcceptPaymentPage::fillLoanChoice(std::optional<qint64> loanId) {
    std::optional<QString> failure;
    try {
        for (const Loan& l : listLoans())
            if (l.status == LoanStatus::Active) loans_ << l;
    } catch (const std::exception& e) {
        loans_.clear();
        failure = loadFailureText(e, QStringLiteral("The loans"),
                                  QStringLiteral("Accept payment: listLoans"));
    }
    // Blocked so that adding and selecting items does not run chooseLoan once per item; the
    // constructor runs it once afterwards.
    const QSignalBlocker block(loanChoice_);
    loanChoice_->addItem(QStringLiteral("Choose a borrower…"));
    // A combo box's default model is a QStandardItemModel. Disabling item 0 keeps the placeholder
    // from being picked again once a loan is chosen.
    if (auto* model = qobject_cast<QStandardItemModel*>(loanChoice_->model()))
        model->item(0)->setEnabled(false);
    for (const Loan& l : std::as_const(loans_))
        loanChoice_->addItem(l.borrower_name + QStringLiteral(" — ") + loanNumber(l.id),
                             QVariant::fromValue<qint64>(l.id));
    // A requested id wins. If it is not among the active loans, findData gives -1 and the
    // placeholder is chosen. With no id and exactly one active loan, index 1 chooses that loan.
    int index = 0;
    if (loanId)
        index = std::max(0, loanChoice_->findData(QVariant::fromValue<qint64>(*loanId)));
    else if (loans_.size() == 1)
        index = 1;
    loanChoice_->setCurrentIndex(index);
    return failure;
}

// The placeholder was added without data, so it yields an invalid QVariant and no id.
std::optional<qint64> AcceptPaymentPage::chosenLoanId() const {
    const QVariant v = loanChoice_->currentData();
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

PaymentInput AcceptPaymentPage::typedPayment() const {
    PaymentInput p;
    paymentFields_.store(p);
    return p;
}

// Resets everything tied to the previous loan before loading the new one. The type, date and memo
// are kept.
void AcceptPaymentPage::chooseLoan() {
    result_->hide();
    receipt_.reset();
    error_->clear();
    {
        // Blocked so that clearing the amounts does not run refresh against the old bundle in the
        // middle of the reset.
        const QSignalBlocker b1(amount_), b2(escrow_);
        amount_->clear();
        escrow_->clear();
    }
    bundle_.reset();
    if (const auto id = chosenLoanId()) {
        try {
            bundle_ = loadLoanBundle(*id);
            clearLoadFailure();
        } catch (const std::exception& e) {
            // On failure bundle_ stays empty, so loaded_ is hidden below and refresh returns
            // early.
            showLoadFailure(e, QStringLiteral("The loan"));
        }
    }
    rebuildTypes();
    loaded_->setVisible(bundle_.has_value());
    refresh();
    // Marked clean last, so the emptied form is not taken as unsaved work when the next loan is
    // chosen.
    paymentTracker_->markClean();
}

// The type list depends on the loan. Prepay escrow is offered only when the loan has escrow. The
// current choice is kept when it still exists, and otherwise falls back to Payment.
void AcceptPaymentPage::rebuildTypes() {
    const QVariant keep = type_->currentData();
    // Blocked because chooseLoan calls refresh itself once the list is rebuilt.
    const QSignalBlocker block(type_);
    type_->clear();
    type_->addItem(QStringLiteral("Payment"), kindWord(Kind::Payment));
    type_->addItem(QStringLiteral("Extra principal"), kindWord(Kind::ExtraPrincipal));
    type_->addItem(QStringLiteral("Additional advance"), kindWord(Kind::Advance));
    if (bundle_ && bundle_->loan.escrow_enabled)
        type_->addItem(QStringLiteral("Prepay escrow"), kindWord(Kind::PrepayEscrow));
    type_->setCurrentIndex(std::max(0, type_->findData(keep)));
}

// Returns the preview as shown: label and figure text, in row order.
QList<QPair<QString, QString>> AcceptPaymentPage::appliedRows() const {
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < applied_->count(); ++i)
        rows << qMakePair(applied_->row(i).label->text(), applied_->row(i).figure->text());
    return rows;
}

void AcceptPaymentPage::addAppliedRow(const QString& label, Cents cents) {
    applied_->addRow(label, formatMoney(cents));
}

// Rebuilds the figures, labels and preview from the typed payment on every change. Rows and notes
// are cleared first so nothing from an earlier amount lingers.
void AcceptPaymentPage::refresh() {
    applied_->clear();
    paidOffNote_->hide();
    warningNote_->hide();
    if (!bundle_) return;

    const PaymentInput input = typedPayment();
    // escrow_enabled is an integer flag; any value other than zero means the loan has escrow.
    const bool escrowOn = bundle_->loan.escrow_enabled != 0;
    const bool escrowApplies = takesEscrowPart(*bundle_, input.kind);
    const QString amountLabel =
        escrowApplies ? QStringLiteral("Principal & interest") : QStringLiteral("Amount");
    amountField_->setLabelText(amountLabel);
    // The label has a buddy, so a lone "&" would be read as a shortcut marker.
    amountField_->label()->setText(
        QString(amountLabel).replace(QStringLiteral("&"), QStringLiteral("&&")));
    escrowField_->setVisible(escrowApplies);
    help_->setText(helpFor(input.kind));

    // With no date, the figure cards keep whatever they showed before.
    if (!input.date.isEmpty()) {
        const LoanSnapshot snap = loanSnapshot(*bundle_, input.date);
        principal_->setFigure(formatMoney(snap.state.principal));
        interest_->setFigure(formatMoney(snap.state.interestDue + snap.state.accruedInterest));
        nextDue_->setFigure(snap.due.dueDate.value_or(QStringLiteral("—")));
        amountDue_->setFigure(formatMoney(snap.due.totalCents));
        // The small text is empty unless some amount is past due.
        amountDue_->setSmallText(snap.due.pastDueCents > 0 ? formatMoney(snap.due.pastDueCents) +
                                                                 QStringLiteral(" past due")
                                                           : QString());
        figures_->place();  // the figures' widths may have changed
    }

    // The amounts are read as recordPayment reads them; an escrow part that is not an amount
    // adds nothing to the preview (recording says so).
    const PaymentAmounts amounts = paymentAmounts(*bundle_, input);
    // A part that could not be read counts as zero. With an amount of 1000.00 and escrow of
    // 250.00, Record reads "Record" followed by 1250.00 formatted. The total appears on the button
    // only when escrow applies and the total is above zero.
    const Cents total = amounts.amount.value_or(0) + amounts.escrow.value_or(0);
    record_->setText(escrowApplies && total > 0 ? QStringLiteral("Record ") + formatMoney(total)
                                                : QStringLiteral("Record"));

    bool shown = false;
    // A readable escrow prepayment shows one row and skips the payment preview. Otherwise the
    // preview decides, and an empty preview leaves the hint text showing.
    if (input.kind == Kind::PrepayEscrow && amounts.amount) {
        addAppliedRow(QStringLiteral("To escrow (prepaid installments)"), *amounts.amount);
        shown = true;
    } else if (const std::optional<PaymentPreview> p =
                   previewTypedPayment(*bundle_, input, todayIso())) {
        // An advance lists the amount lent instead of an interest and principal split. It also
        // shows no warning note.
        const bool advance = input.kind == Kind::Advance;
        if (!advance) {
            addAppliedRow(QStringLiteral("To interest"), p->toInterest);
            addAppliedRow(QStringLiteral("To principal"), p->toPrincipal);
        }
        if (escrowApplies && p->toEscrow > 0)
            addAppliedRow(QStringLiteral("To escrow"), p->toEscrow);
        if (advance)
            addAppliedRow(QStringLiteral("Advance"), *amounts.amount);
        else
            addAppliedRow(QStringLiteral("Total received"), total);
        addAppliedRow(QStringLiteral("Principal after"), p->principalAfter);
        addAppliedRow(QStringLiteral("Interest still owed"), p->interestOwedAfter);
        // Shown for any escrow loan, even when this payment carries no escrow part.
        if (escrowOn) addAppliedRow(QStringLiteral("Escrow balance after"), p->escrowAfter);
        paidOffNote_->setVisible(p->paidOff);
        // Only the last warning is shown.
        if (!p->warnings.isEmpty() && !advance) {
            warningNote_->setText(p->warnings.last());
            warningNote_->show();
        }
        shown = true;
    }
    applied_->setVisible(shown);
    appliedEmpty_->setVisible(!shown);
}

// Fills the form as a plain Payment, keeping the date and memo. The escrow part is cleared first,
// so payoff leaves it empty. Nothing happens without a loan or a date. Loading the fields fires
// their change signals, so the preview refreshes.
void AcceptPaymentPage::fill(int which) {
    if (!bundle_) return;
    PaymentInput filled = typedPayment();
    if (filled.date.isEmpty()) return;
    const LoanSnapshot snap = loanSnapshot(*bundle_, filled.date);
    const bool escrowOn = bundle_->loan.escrow_enabled != 0;
    filled.kind = Kind::Payment;
    filled.escrow.clear();
    if (which == 0) {
        // Example: a past-due principal and interest of 100.00 and a current one of 900.00 fill
        // "1000.00". plainCents drops the grouping comma.
        filled.amount = plainCents(snap.due.piPastDue + snap.due.currentPICents);
        if (escrowOn)
            filled.escrow = plainCents(snap.due.escrowPastDue + snap.due.currentEscrowCents);
    } else if (which == 1) {
        filled.amount = plainCents(bundle_->loan.payment_cents);
        const Cents e = escrowNow(*bundle_, filled.date);
        // Unlike the amount-due case, this tests the escrow figure itself rather than the loan's
        // escrow flag; a zero installment leaves the field empty.
        if (e != 0) filled.escrow = plainCents(e);
    } else {
        filled.amount = plainCents(snap.state.payoffCents);
    }
    paymentFields_.load(filled);
}

// Records the typed payment. On failure the error stays shown and the form is kept as typed.
void AcceptPaymentPage::record() {
    error_->clear();
    if (!bundle_) {
        error_->setText(QStringLiteral("Choose a loan"));
        return;
    }
    // The screen gathers the payment as typed; loans/payment holds every rule of it.
    const PaymentInput input = typedPayment();
    // Taken now, because showRecorded replaces bundle_.
    const qint64 loanId = bundle_->loan.id;
    std::optional<RecordedPayment> paid;
    tryAction(error_, QStringLiteral("record the payment"),
              [&] { paid = recordPayment(*bundle_, input, todayIso()); });
    if (!paid) {
        // Refreshed so the preview stays current next to the error.
        refresh();
        return;
    }
    // The next payment keeps the type and the date; the amounts and the memo were this one's.
    PaymentInput next;
    next.kind = input.kind;
    next.date = input.date;
    {
        // Blocked so the cleared amounts do not refresh against the stale bundle; refresh runs
        // once below, after showRecorded has reloaded it.
        const QSignalBlocker b1(amount_), b2(escrow_);
        paymentFields_.load(next);
    }
    // Recorded. Reading it back is a step of its own: a failure here must not say the payment
    // was not recorded.
    const bool done = tryAction(error_, QStringLiteral("show the recorded payment"),
                                [&] { showRecorded(loanId, input, *paid); });
    refresh();
    // The tracker is marked clean, and the result scrolled into view, only when the recorded
    // payment could be shown.
    if (done) paymentTracker_->markClean();
    // The result box stands below the form: it comes whole into view, Print receipt in reach.
    if (done) ensureVisibleInScrollAreas(result_);
}

// Reloads the loan so its figures and receipt lines include the new payment. If loading throws,
// bundle_ keeps the old bundle and the exception goes to record's tryAction. The receipt is the
// line whose key matches the recorded one; if several match, the last wins.
void AcceptPaymentPage::showRecorded(qint64 loanId, const PaymentInput& input,
                                     const RecordedPayment& paid) {
    bundle_ = loadLoanBundle(loanId);
    receipt_.reset();
    if (bundle_) {
        const QList<ReceiptLine> lines = receiptLines(bundle_->terms, bundle_->events, bundle_->raw,
                                                      laterOf(todayIso(), input.date));
        for (const ReceiptLine& r : lines)
            if (r.key == paid.receiptKey) receipt_ = r;
    }
    if (input.kind == Kind::Advance) {
        resultText_->setText(QStringLiteral("Advance of ") + formatMoney(paid.amountCents) +
                             QStringLiteral(" recorded."));
    } else {
        // The receipt's total is preferred. Without a receipt, the recorded amount plus escrow is
        // shown.
        const Cents shownTotal =
            receipt_ ? receipt_->totalCents : paid.amountCents + paid.escrowCents;
        resultText_->setText(formatMoney(shownTotal) + QStringLiteral(" received."));
    }
    if (receipt_) {
        // Parts that are zero are left out. For example, 40.00 interest and 960.00 principal with
        // no escrow give "Applied:" followed by those two parts, joined by " · ".
        QStringList parts;
        if (receipt_->toInterestCents != 0)
            parts << formatMoney(receipt_->toInterestCents) + QStringLiteral(" interest");
        if (receipt_->toPrincipalCents != 0)
            parts << formatMoney(receipt_->toPrincipalCents) + QStringLiteral(" principal");
        if (receipt_->toEscrowCents != 0)
            parts << formatMoney(receipt_->toEscrowCents) + QStringLiteral(" escrow");
        resultApplied_->setText(QStringLiteral("Applied: ") + parts.join(QStringLiteral(" · ")));
        resultBalance_->setText(QStringLiteral("Principal balance now ") +
                                formatMoney(receipt_->principalBalance));
    }
    resultApplied_->setVisible(receipt_.has_value());
    resultBalance_->setVisible(receipt_.has_value());
    // A receipt can be printed only when a matching line was found.
    print_->setEnabled(receipt_.has_value());
    printError_->clear();
    result_->show();
}

// Prints the last recorded payment's receipt as a PDF. It needs a receipt, a loaded loan and a
// lender profile that is set. The file is named from "receipt-" and the receipt key.
void AcceptPaymentPage::printReceipt() {
    if (!receipt_ || !bundle_) return;
    printError_->clear();
    if (!lender_.lender.isSet()) {
        printError_->setText(QStringLiteral("Set your name under \"From\" below first"));
        return;
    }
    tryAction(printError_, QStringLiteral("print the receipt"), [this] {
        ReceiptPrint print;
        print.lender = lenderBlock(lender_.lender);
        print.borrower = borrowerBlock(bundle_->loan);
        print.loanNumber = loanNumber(bundle_->loan.id);
        print.line = *receipt_;
        print.escrowOn = bundle_->loan.escrow_enabled != 0;
        PdfDocument doc = renderReceipt(print);
        outputPdf(doc, QStringLiteral("receipt-") + receipt_->key);
    });
}

// Reads the optional "loan" query value as an integer. A missing or non-numeric value means no
// loan is preselected. The page is created without a parent.
QWidget* createAcceptPaymentPage(const RouteRequest& request, Navigator& navigator) {
    std::optional<qint64> loanId;
    bool ok = false;
    const qint64 id = request.queryValue(QStringLiteral("loan")).toLongLong(&ok);
    if (ok) loanId = id;
    return new AcceptPaymentPage(&navigator, loanId);
}

}  // namespace tallivo
