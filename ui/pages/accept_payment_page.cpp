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

QString laterOf(const QString& a, const QString& b) { return a < b ? b : a; }

QLabel* note(const QString& name, const char* look, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    style::makeLook(l, look);
    l->hide();
    return l;
}

using PaymentChoice = AcceptPaymentPage::PaymentChoice;

// The type list carries each choice's word as its data: the stored word of the loan event it
// records, or this one for an escrow prepayment, which is an escrow deposit instead.
const QString& prepayEscrowWord() {
    static const QString word = QStringLiteral("prepay_escrow");
    return word;
}

LoanEventType eventTypeOf(PaymentChoice choice) {
    switch (choice) {
        case PaymentChoice::ExtraPrincipal:
            return LoanEventType::ExtraPrincipal;
        case PaymentChoice::Advance:
            return LoanEventType::Advance;
        case PaymentChoice::Payment:
        case PaymentChoice::PrepayEscrow:
            break;
    }
    return LoanEventType::Payment;
}

QString helpFor(PaymentChoice choice) {
    switch (choice) {
        case PaymentChoice::ExtraPrincipal:
            return QStringLiteral("Goes entirely to principal and lowers future interest.");
        case PaymentChoice::Advance:
            return QStringLiteral("Lends more money; interest accrues on it from this date.");
        case PaymentChoice::PrepayEscrow:
            return QStringLiteral("Pays upcoming monthly escrow installments in advance.");
        case PaymentChoice::Payment:
            break;
    }
    return QStringLiteral("A payment pays interest first, then principal.");
}

}  // namespace

AcceptPaymentPage::AcceptPaymentPage(Navigator* navigator, std::optional<qint64> loanId,
                                     QWidget* parent)
    : Page(QStringLiteral("acceptPaymentPage"), parent),
      navigator_(navigator),
      lender_(useLender()) {
    QVBoxLayout* page = body();
    page->addWidget(loansHeading(QStringLiteral("Accept payment"), QStringLiteral("/loans/payment"),
                                 navigator_, this, QStringLiteral("acceptPaymentHeading")));

    loanChoice_ = new QComboBox(this);
    loanChoice_->setObjectName(QStringLiteral("paymentLoan"));
    loanChoice_->setMinimumWidth(320);
    auto* loanRow = new QHBoxLayout;
    loanRow->addWidget(new FormField(QStringLiteral("Loan"), loanChoice_, this));
    loanRow->addStretch(1);
    page->addLayout(loanRow);

    loaded_ = new QWidget(this);
    auto* loadedBox = new QVBoxLayout(loaded_);
    loadedBox->setContentsMargins(0, 0, 0, 0);
    loadedBox->setSpacing(16);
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
    if (auto* pastDue = amountDue_->findChild<QLabel*>(QStringLiteral("figureSmall")))
        style::makeLook(pastDue, "problem");
    loadedBox->addLayout(figures);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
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
        connect(b, &QPushButton::clicked, this,
                guardedAction([this, i] { fill(i); }, QStringLiteral("Accept payment: fill")));
    }
    fills->addStretch(1);
    form->addLayout(fills);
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
    columns->addWidget(formCard, 3);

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
    paidOffNote_ = note(QStringLiteral("appliedPaidOff"), "noteInfo", appliedCard);
    paidOffNote_->setText(QStringLiteral("This pays the loan off in full."));
    appliedCard->body()->addWidget(paidOffNote_);
    warningNote_ = note(QStringLiteral("appliedWarning"), "noteWarning", appliedCard);
    appliedCard->body()->addWidget(warningNote_);
    appliedCard->body()->addStretch(1);
    columns->addWidget(appliedCard, 2);
    loadedBox->addLayout(columns);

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
    auto* another = new QPushButton(QStringLiteral("Accept another"), result_);
    another->setObjectName(QStringLiteral("acceptAnother"));
    style::makeSecondary(another);
    auto* view = new QPushButton(QStringLiteral("View loan"), result_);
    view->setObjectName(QStringLiteral("viewLoan"));
    style::makeSecondary(view);
    resultButtons->addWidget(print_);
    resultButtons->addWidget(another);
    resultButtons->addWidget(view);
    resultButtons->addStretch(1);
    resultBox->addLayout(resultButtons);
    printError_ = new MessageArea(MessageArea::Kind::Error, result_);
    printError_->setObjectName(QStringLiteral("receiptError"));
    resultBox->addWidget(printError_);
    result_->hide();
    loadedBox->addWidget(result_);
    page->addWidget(loaded_);

    // A lender profile or a loan list that could not be read shows why above the form, and no
    // payment or profile can be saved on top of it.
    auto* loadError = new MessageArea(MessageArea::Kind::Error, this);
    loadError->setObjectName(QStringLiteral("paymentLoadError"));
    page->insertWidget(page->indexOf(loaded_), loadError);
    std::optional<QString> lenderFailure;
    try {
        lender_.load();
    } catch (const std::exception& e) {
        lenderFailure = loadFailureText(e, QStringLiteral("The lender profile"),
                                        QStringLiteral("Accept payment: loadLender"));
    }
    // A profile that could not be stored says so beside the box, never only in the log.
    lenderError_ = new MessageArea(MessageArea::Kind::Error, this);
    lenderError_->setObjectName(QStringLiteral("paymentLenderError"));
    page->addWidget(lenderError_);
    lenderBox_ = new LenderBox(&lender_.lender, this);
    page->addWidget(lenderBox_);
    page->addStretch(1);
    setLoadMessageArea(loadError);
    addWriteActions({loaded_, lenderBox_});

    date_->setIsoDate(todayIso());
    // The payment typed so far is the screen's work (the lender box declares its own); another
    // loan asks before it clears it.
    askBeforeSwitching(loanChoice_, QStringLiteral("loan"), {new FormTracker(loaded_)});
    connect(loanChoice_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { chooseLoan(); }, QStringLiteral("Accept payment: loan")));
    connect(type_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { refresh(); }, QStringLiteral("Accept payment: type")));
    for (QLineEdit* e : {static_cast<QLineEdit*>(date_), amount_, escrow_})
        connect(e, &QLineEdit::textChanged, this,
                guardedAction([this] { refresh(); }, QStringLiteral("Accept payment: refresh")));
    connect(record_, &QPushButton::clicked, this,
            guardedAction([this] { record(); }, QStringLiteral("Accept payment: record")));
    connect(print_, &QPushButton::clicked, this,
            guardedAction([this] { printReceipt(); }, QStringLiteral("Accept payment: print")));
    connect(another, &QPushButton::clicked, this, [this] {
        result_->hide();
        receipt_.reset();
    });
    connect(view, &QPushButton::clicked, this, [this] {
        if (const auto id = chosenLoanId(); id && navigator_)
            navigator_->navigate(QStringLiteral("/loans/") + QString::number(*id));
    });
    connect(lenderBox_, &LenderBox::saveRequested, this, [this] {
        if (tryAction(lenderError_, QStringLiteral("save the lender details"),
                      [this] { lender_.save(); })) {
            lenderError_->clear();
            lenderBox_->markSaved();
        }
    });

    try {
        for (const Loan& l : listLoans())
            if (l.status == LoanStatus::Active) loans_ << l;
    } catch (const std::exception& e) {
        loans_.clear();
        lenderFailure = loadFailureText(e, QStringLiteral("The loans"),
                                        QStringLiteral("Accept payment: listLoans"));
    }
    {
        const QSignalBlocker block(loanChoice_);
        loanChoice_->addItem(QStringLiteral("Choose a borrower…"));
        if (auto* model = qobject_cast<QStandardItemModel*>(loanChoice_->model()))
            model->item(0)->setEnabled(false);
        for (const Loan& l : std::as_const(loans_))
            loanChoice_->addItem(l.borrower_name + QStringLiteral(" — ") + loanNumber(l.id),
                                 QVariant::fromValue<qint64>(l.id));
        int index = 0;
        if (loanId)
            index = std::max(0, loanChoice_->findData(QVariant::fromValue<qint64>(*loanId)));
        else if (loans_.size() == 1)
            index = 1;
        loanChoice_->setCurrentIndex(index);
    }
    chooseLoan();
    if (lenderFailure) showLoadFailure(*lenderFailure);
}

std::optional<qint64> AcceptPaymentPage::chosenLoanId() const {
    const QVariant v = loanChoice_->currentData();
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

AcceptPaymentPage::PaymentChoice AcceptPaymentPage::choice() const {
    const QString word = type_->currentData().toString();
    if (word == prepayEscrowWord()) return PaymentChoice::PrepayEscrow;
    if (word.isEmpty()) return PaymentChoice::Payment;  // no loan chosen yet
    switch (loanEventTypeFromText(word)) {
        case LoanEventType::ExtraPrincipal:
            return PaymentChoice::ExtraPrincipal;
        case LoanEventType::Advance:
            return PaymentChoice::Advance;
        case LoanEventType::Payment:
            break;
    }
    return PaymentChoice::Payment;
}

bool AcceptPaymentPage::escrowApplies() const {
    return bundle_ && bundle_->loan.escrow_enabled && choice() == PaymentChoice::Payment;
}

void AcceptPaymentPage::chooseLoan() {
    result_->hide();
    receipt_.reset();
    error_->clear();
    {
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
            showLoadFailure(e, QStringLiteral("The loan"));
        }
    }
    rebuildTypes();
    loaded_->setVisible(bundle_.has_value());
    refresh();
    if (FormTracker* form = FormTracker::of(loaded_)) form->markClean();
}

void AcceptPaymentPage::rebuildTypes() {
    const QVariant keep = type_->currentData();
    const QSignalBlocker block(type_);
    type_->clear();
    type_->addItem(QStringLiteral("Payment"), loanEventTypeText(LoanEventType::Payment));
    type_->addItem(QStringLiteral("Extra principal"),
                   loanEventTypeText(LoanEventType::ExtraPrincipal));
    type_->addItem(QStringLiteral("Additional advance"), loanEventTypeText(LoanEventType::Advance));
    if (bundle_ && bundle_->loan.escrow_enabled)
        type_->addItem(QStringLiteral("Prepay escrow"), prepayEscrowWord());
    type_->setCurrentIndex(std::max(0, type_->findData(keep)));
}

QList<QPair<QString, QString>> AcceptPaymentPage::appliedRows() const {
    QList<QPair<QString, QString>> rows;
    for (int i = 0; i < applied_->count(); ++i)
        rows << qMakePair(applied_->row(i).label->text(), applied_->row(i).figure->text());
    return rows;
}

void AcceptPaymentPage::addAppliedRow(const QString& label, Cents cents) {
    applied_->addRow(label, formatMoney(cents));
}

void AcceptPaymentPage::refresh() {
    applied_->clear();
    paidOffNote_->hide();
    warningNote_->hide();
    if (!bundle_) return;

    const PaymentChoice t = choice();
    const bool escrowOn = bundle_->loan.escrow_enabled != 0;
    const bool escrowApplies = this->escrowApplies();
    const QString amountLabel =
        escrowApplies ? QStringLiteral("Principal & interest") : QStringLiteral("Amount");
    amountField_->setLabelText(amountLabel);
    // The label has a buddy, so a lone "&" would be read as a shortcut marker.
    amountField_->label()->setText(
        QString(amountLabel).replace(QStringLiteral("&"), QStringLiteral("&&")));
    escrowField_->setVisible(escrowApplies);
    help_->setText(helpFor(t));

    const QString date = date_->isoDate();
    if (!date.isEmpty()) {
        const LoanSnapshot snap = loanSnapshot(*bundle_, date);
        principal_->setFigure(formatMoney(snap.state.principal));
        interest_->setFigure(formatMoney(snap.state.interestDue + snap.state.accruedInterest));
        nextDue_->setFigure(snap.due.dueDate.value_or(QStringLiteral("—")));
        amountDue_->setFigure(formatMoney(snap.due.totalCents));
        amountDue_->setSmallText(snap.due.pastDueCents > 0 ? formatMoney(snap.due.pastDueCents) +
                                                                 QStringLiteral(" past due")
                                                           : QString());
        figures_->place();  // the figures' widths may have changed
    }

    const std::optional<Cents> amount = parseMoney(amount_->text());
    const bool validAmount = amount && *amount > 0;
    Cents escrowCents = 0;
    if (escrowApplies && !escrow_->text().trimmed().isEmpty())
        escrowCents = parseMoney(escrow_->text()).value_or(0);
    const Cents total = (validAmount ? *amount : 0) + escrowCents;
    record_->setText(escrowApplies && total > 0 ? QStringLiteral("Record ") + formatMoney(total)
                                                : QStringLiteral("Record"));

    bool shown = false;
    if (t == PaymentChoice::PrepayEscrow && validAmount) {
        addAppliedRow(QStringLiteral("To escrow (prepaid installments)"), *amount);
        shown = true;
    } else if (validAmount && !date.isEmpty()) {
        LoanEvent candidate;
        candidate.date = date;
        candidate.type = loanEventTypeText(eventTypeOf(t));
        candidate.amountCents = *amount;
        candidate.escrowCents = escrowCents;
        candidate.memo = memo_->text();
        const PaymentPreview p = previewPayment(bundle_->terms, bundle_->events, bundle_->raw,
                                                candidate, laterOf(todayIso(), date));
        const bool advance = t == PaymentChoice::Advance;
        if (!advance) {
            addAppliedRow(QStringLiteral("To interest"), p.toInterest);
            addAppliedRow(QStringLiteral("To principal"), p.toPrincipal);
        }
        if (escrowApplies && p.toEscrow > 0) addAppliedRow(QStringLiteral("To escrow"), p.toEscrow);
        if (advance)
            addAppliedRow(QStringLiteral("Advance"), *amount);
        else
            addAppliedRow(QStringLiteral("Total received"), total);
        addAppliedRow(QStringLiteral("Principal after"), p.principalAfter);
        addAppliedRow(QStringLiteral("Interest still owed"), p.interestOwedAfter);
        if (escrowOn) addAppliedRow(QStringLiteral("Escrow balance after"), p.escrowAfter);
        paidOffNote_->setVisible(p.paidOff);
        if (!p.warnings.isEmpty() && !advance) {
            warningNote_->setText(p.warnings.last());
            warningNote_->show();
        }
        shown = true;
    }
    applied_->setVisible(shown);
    appliedEmpty_->setVisible(!shown);
}

void AcceptPaymentPage::fill(int which) {
    if (!bundle_) return;
    const QString date = date_->isoDate();
    if (date.isEmpty()) return;
    type_->setCurrentIndex(std::max(0, type_->findData(QStringLiteral("payment"))));
    const LoanSnapshot snap = loanSnapshot(*bundle_, date);
    const bool escrowOn = bundle_->loan.escrow_enabled != 0;
    QString pi, esc;
    if (which == 0) {
        pi = plainCents(snap.due.piPastDue + snap.due.currentPICents);
        if (escrowOn) esc = plainCents(snap.due.escrowPastDue + snap.due.currentEscrowCents);
    } else if (which == 1) {
        pi = plainCents(bundle_->loan.payment_cents);
        const Cents e = escrowNow(*bundle_, date);
        if (e != 0) esc = plainCents(e);
    } else {
        pi = plainCents(snap.state.payoffCents);
    }
    amount_->setText(pi);
    escrow_->setText(esc);
}

void AcceptPaymentPage::record() {
    error_->clear();
    if (!bundle_) {
        error_->setText(QStringLiteral("Choose a loan"));
        return;
    }
    const PaymentChoice t = choice();
    PaymentInput input;
    input.kind = t == PaymentChoice::ExtraPrincipal ? PaymentInput::Kind::ExtraPrincipal
                 : t == PaymentChoice::Advance      ? PaymentInput::Kind::Advance
                 : t == PaymentChoice::PrepayEscrow ? PaymentInput::Kind::PrepayEscrow
                                                    : PaymentInput::Kind::Payment;
    input.date = date_->isoDate();
    input.amount = amount_->text();
    input.escrow = escrow_->text();
    input.memo = memo_->text();
    const qint64 loanId = bundle_->loan.id;
    std::optional<RecordedPayment> paid;
    tryAction(error_, QStringLiteral("record the payment"),
              [&] { paid = recordPayment(*bundle_, input, todayIso()); });
    if (!paid) {
        refresh();
        return;
    }
    // Recorded. Reading it back is a step of its own: a failure here must not say the payment
    // was not recorded.
    const QString date = input.date;
    const QString key = paid->receiptKey;
    const Cents amount = paid->amountCents;
    const Cents escrowCents = paid->escrowCents;
    {
        const QSignalBlocker b1(amount_), b2(escrow_);
        amount_->clear();
        escrow_->clear();
        memo_->clear();
    }
    const bool done = tryAction(error_, QStringLiteral("show the recorded payment"), [&] {
        bundle_ = loadLoanBundle(loanId);
        receipt_.reset();
        if (bundle_) {
            const QList<ReceiptLine> lines = receiptLines(bundle_->terms, bundle_->events,
                                                          bundle_->raw, laterOf(todayIso(), date));
            for (const ReceiptLine& r : lines)
                if (r.key == key) receipt_ = r;
        }
        if (t == PaymentChoice::Advance) {
            resultText_->setText(QStringLiteral("Advance of ") + formatMoney(amount) +
                                 QStringLiteral(" recorded."));
        } else {
            const Cents shownTotal = receipt_ ? receipt_->totalCents : amount + escrowCents;
            resultText_->setText(formatMoney(shownTotal) + QStringLiteral(" received."));
        }
        if (receipt_) {
            QStringList parts;
            if (receipt_->toInterestCents != 0)
                parts << formatMoney(receipt_->toInterestCents) + QStringLiteral(" interest");
            if (receipt_->toPrincipalCents != 0)
                parts << formatMoney(receipt_->toPrincipalCents) + QStringLiteral(" principal");
            if (receipt_->toEscrowCents != 0)
                parts << formatMoney(receipt_->toEscrowCents) + QStringLiteral(" escrow");
            resultApplied_->setText(QStringLiteral("Applied: ") +
                                    parts.join(QStringLiteral(" · ")));
            resultBalance_->setText(QStringLiteral("Principal balance now ") +
                                    formatMoney(receipt_->principalBalance));
        }
        resultApplied_->setVisible(receipt_.has_value());
        resultBalance_->setVisible(receipt_.has_value());
        print_->setEnabled(receipt_.has_value());
        printError_->clear();
        result_->show();
    });
    refresh();
    if (done)
        if (FormTracker* form = FormTracker::of(loaded_)) form->markClean();
    // The result box stands below the form: it comes whole into view, Print receipt in reach.
    if (done) ensureVisibleInScrollAreas(result_);
}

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

QWidget* createAcceptPaymentPage(const RouteRequest& request, Navigator& navigator) {
    std::optional<qint64> loanId;
    bool ok = false;
    const qint64 id = request.queryValue(QStringLiteral("loan")).toLongLong(&ok);
    if (ok) loanId = id;
    return new AcceptPaymentPage(&navigator, loanId);
}

}  // namespace tallivo
