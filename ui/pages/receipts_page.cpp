/*
 * Builds the Receipts screen for one chosen loan. chooseLoan loads the loan's bundle and all of
 * its receipt lines as of kAllTime, and refresh then fills both tables from that one list. The
 * "one payment" table shows the newest 30 lines, newest first, with a print action on each row.
 * The "over time" table shows the lines dated between the two date fields, followed by a totals
 * row. Both print paths check the lender through lenderReady and then call draw, which renders a
 * PdfDocument off the main thread and passes it to outputPdf; busy_ holds printing off until the
 * render ends.
 */
#include "ui/pages/receipts_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "checks/document_output.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "loans/receipt_document.h"
#include "ui/error_guard.h"
#include "ui/models/receipts_model.h"
#include "ui/navigator.h"
#include "ui/pages/loan_tables.h"
#include "ui/pages/loans_nav.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/lender_box.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

// Receipts are listed as of the end of time, so payments dated ahead are included.
const QString kAllTime = QStringLiteral("9999-12-31");
// refresh stops collecting at this count. A loan with 45 receipt lines shows indices 44 down to
// 15.
constexpr int kLatestCount = 30;
// The save handler compares error_'s text with this exact string, so lenderReady must show this
// constant for that check to match.
const QString kNameFirst = QStringLiteral("Set your name under \"From\" first");
// Both tables share the type column index, and receiptTable installs ReceiptTypeDelegate on it.
constexpr int kTypeColumn = ReceiptTableModel::kTypeColumn;
// The seventh column of the latest table, which has an empty heading and an empty cell in every
// row.
constexpr int kPrintColumn = 6;       // the row actions of the latest receipts
// The stacking proxy pairs this column with the one after it.
constexpr int kToInterestColumn = 3;  // of the payments over time, "To principal" next

// Zero parts of a split show as empty cells, while the received total is always formatted, even
// when it is zero.
QString blankIfZero(Cents cents) { return cents == 0 ? QString() : formatMoney(cents); }

/// The memo part of a receipt's "Type": never for an escrow deposit, whose memo is its own
/// description.
QString memoSuffix(const ReceiptLine& line) {
    if (line.memo.isEmpty() || line.kind == QLatin1String("escrow_deposit")) return QString();
    return QStringLiteral(" — ") + line.memo;
}

/// A borderless column of widgets, laid out like a card's body.
class Panel : public QWidget {
public:
    // Zero margins keep the panel from adding padding around the tables. Only the spacing between
    // its widgets remains.
    explicit Panel(QWidget* parent) : QWidget(parent), body_(new QVBoxLayout(this)) {
        body_->setContentsMargins(0, 0, 0, 0);
        body_->setSpacing(8);
    }
    QVBoxLayout* body() const { return body_; }

private:
    QVBoxLayout* body_;
};

// Holds the setup both tables share. The caller creates the model without a parent, so reparenting
// it to the table gives it an owner that deletes it. Column sizing is left to fitTableColumns or
// TableFitter, which is why the last section does not stretch.
DataTable* receiptTable(const QString& name, const QString& accessible, const QString& empty,
                        ReceiptTableModel* model, QWidget* parent) {
    auto* t = new DataTable(parent);
    t->setObjectName(name);
    t->setAccessibleName(accessible);
    t->setFitToRows(true);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEmptyText(empty);
    model->setParent(t);
    t->setModel(model);
    t->setItemDelegateForColumn(kTypeColumn, new ReceiptTypeDelegate(t));
    t->horizontalHeader()->setStretchLastSection(false);
    return t;
}

}  // namespace

// Builds the widgets in page order, then sets the dates and the loan choice while combo signals
// are blocked. It connects the signals last and calls chooseLoan once to load the first selection.
ReceiptsPage::ReceiptsPage(const QString& route, Navigator* navigator, std::optional<qint64> loanId,
                           QWidget* parent)
    : Page(QStringLiteral("receiptsPage"), parent), navigator_(navigator), lender_(useLender()) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Receipts"), QStringLiteral("receiptsHeading"));
    page->addWidget(new LoansNav(route, navigator_, this));

    loanChoice_ = new QComboBox(this);
    loanChoice_->setObjectName(QStringLiteral("receiptLoan"));
    loanChoice_->setMinimumWidth(260);
    loanChoice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* loanRow = new QHBoxLayout;
    loanRow->addWidget(new FormField(QStringLiteral("Loan"), loanChoice_, this), 1);
    loanRow->addStretch(1);
    page->addLayout(loanRow);

    onePayment_ = new QPushButton(QStringLiteral("Receipt for one payment"), this);
    onePayment_->setObjectName(QStringLiteral("modeOnePayment"));
    overTime_ = new QPushButton(QStringLiteral("Payments over time"), this);
    overTime_->setObjectName(QStringLiteral("modeOverTime"));
    auto* modes = new QButtonGroup(this);
    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    for (QPushButton* b : {onePayment_, overTime_}) {
        b->setCheckable(true);
        b->setAutoDefault(false);
        modes->addButton(b);
        modeRow->addWidget(b);
    }
    modeRow->addStretch(1);
    page->addLayout(modeRow);

    // The stored lender is loaded before the box receives a pointer to it.
    lender_.load();
    lenderBox_ = new LenderBox(&lender_.lender, this);
    page->addWidget(lenderBox_);

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("receiptsError"));
    page->addWidget(error_);

    chooseHint_ = hintLabel(QStringLiteral("Choose a loan to see its receipts."), this);
    chooseHint_->setObjectName(QStringLiteral("receiptsChooseLoan"));
    page->addWidget(chooseHint_);

    // Receipt for one payment.
    // The panels stand on the page without a card's border and padding: the list of a loan with
    // escrow needs every pixel of the narrowest window for its seven columns.
    auto* oneCard = new Panel(this);
    onePanel_ = oneCard;
    onePanel_->setObjectName(QStringLiteral("onePaymentPanel"));
    oneHeading_ = new QLabel(oneCard);
    oneHeading_->setObjectName(QStringLiteral("onePaymentHeading"));
    oneHeading_->setTextFormat(Qt::PlainText);
    style::makeSectionTitle(oneHeading_);
    oneCard->body()->addWidget(oneHeading_);
    oneCard->body()->addWidget(
        hintLabel(QStringLiteral("Latest first. Print a receipt for any one of them."), oneCard));
    latestModel_ = new ReceiptTableModel;
    // The second list names the figure columns: every column except Type (1) and the unheaded
    // print column (6).
    latestModel_->setHeaders({QStringLiteral("Date"), QStringLiteral("Type"),
                              QStringLiteral("Received"), QStringLiteral("Interest"),
                              QStringLiteral("Principal"), QStringLiteral("Escrow"), QString()},
                             {0, 2, 3, 4, 5});
    latestTable_ =
        receiptTable(QStringLiteral("latestReceipts"), QStringLiteral("Payments received"),
                     QStringLiteral("No payments received yet"), latestModel_, oneCard);
    // Rows outside latest_ get no action. The one action carries the platform's print shortcut.
    latestTable_->setRowActions(kPrintColumn, [this](int row) {
        if (row < 0 || row >= latest_.size()) return QList<RowAction>{};
        return QList<RowAction>{{int(RowActionKind::PrintReceipt), QStringLiteral("Print receipt"),
                                 QKeySequence(QKeySequence::Print)}};
    });
    fitTableColumns(latestTable_, {kTypeColumn});
    oneCard->body()->addWidget(latestTable_);
    page->addWidget(onePanel_);

    // Payments over time.
    auto* periodCard = new Panel(this);
    periodPanel_ = periodCard;
    periodPanel_->setObjectName(QStringLiteral("overTimePanel"));
    from_ = new DateField(periodCard);
    from_->setObjectName(QStringLiteral("receiptsFrom"));
    through_ = new DateField(periodCard);
    through_->setObjectName(QStringLiteral("receiptsThrough"));
    printPeriod_ = new QPushButton(QStringLiteral("Print payments received"), periodCard);
    printPeriod_->setObjectName(QStringLiteral("printPaymentsReceived"));
    style::makePrimary(printPeriod_);
    auto* periodRow = new QHBoxLayout;
    periodRow->setSpacing(12);
    periodRow->addWidget(new FormField(QStringLiteral("From"), from_, periodCard));
    periodRow->addWidget(new FormField(QStringLiteral("Through"), through_, periodCard));
    periodRow->addWidget(printPeriod_, 0, Qt::AlignBottom);
    periodRow->addStretch(1);
    periodCard->body()->addLayout(periodRow);
    periodModel_ = new ReceiptTableModel;
    periodTable_ = receiptTable(
        QStringLiteral("periodReceipts"), QStringLiteral("Payments received over time"),
        QStringLiteral("No payments received between these dates"), periodModel_, periodCard);
    // In a narrow window "To interest" stands over "To principal" rather than squeezing the
    // text column below its heading.
    auto* periodStacking = new StackedColumnsProxy(periodTable_);
    periodStacking->setSourceModel(periodModel_);
    periodStacking->setPairs({{kToInterestColumn, kToInterestColumn + 1}});
    periodTable_->setModel(periodStacking);
    periodTable_->setItemDelegateForColumn(kToInterestColumn,
                                           new StackedFigureDelegate(periodTable_));
    // The fitter is kept as a member because refreshPeriod calls refit after each change of rows
    // or columns.
    periodFitter_ = new TableFitter(periodTable_, {kTypeColumn});
    periodCard->body()->addWidget(periodTable_);
    page->addWidget(periodPanel_);
    page->addStretch(1);

    const QString today = todayIso();
    // The first four characters of today's ISO date are the year, so the period starts on January
    // 1 of the current year.
    from_->setIsoDate(today.left(4) + QStringLiteral("-01-01"));
    through_->setIsoDate(today);
    // This matches mode_'s default. refresh applies the primary or secondary style later.
    onePayment_->setChecked(true);

    const QList<Loan> loans = listLoans();
    {
        const QSignalBlocker block(loanChoice_);
        // Item 0 has no data and is disabled, so the user cannot pick it. chosenLoanId returns
        // nullopt while it is current.
        loanChoice_->addItem(QStringLiteral("Choose a borrower…"));
        if (auto* model = qobject_cast<QStandardItemModel*>(loanChoice_->model()))
            model->item(0)->setEnabled(false);
        for (const Loan& l : loans)
            loanChoice_->addItem(l.borrower_name + QStringLiteral(" — ") + loanNumber(l.id),
                                 QVariant::fromValue<qint64>(l.id));
        // Example: a route that names loan 7 when loan 7 is not listed gives findData −1, which
        // std::max raises to 0, the placeholder. With no loan named, a single loan is chosen
        // automatically.
        int index = 0;
        if (loanId)
            index = std::max(0, loanChoice_->findData(QVariant::fromValue<qint64>(*loanId)));
        else if (loans.size() == 1)
            index = 1;
        loanChoice_->setCurrentIndex(index);
    }

    connect(loanChoice_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { chooseLoan(); }, QStringLiteral("Receipts: loan")));
    connect(onePayment_, &QPushButton::clicked, this,
            guardedAction([this] { setMode(Mode::OnePayment); }, QStringLiteral("Receipts: mode")));
    connect(overTime_, &QPushButton::clicked, this,
            guardedAction([this] { setMode(Mode::OverTime); }, QStringLiteral("Receipts: mode")));
    for (DateField* d : {from_, through_})
        connect(d, &DateField::dateChanged, this,
                guardedAction([this] { refreshPeriod(); }, QStringLiteral("Receipts: period")));
    // Ignores stale rows. The line is copied so printReceipt works on a value and not a reference
    // into latest_.
    connect(latestTable_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        if (RowActionKind(action) != RowActionKind::PrintReceipt) return;
        if (row < 0 || row >= latest_.size()) return;
        const ReceiptLine line = latest_[row];
        runGuarded(QStringLiteral("Receipts: print receipt"), [&] { printReceipt(line); });
    });
    connect(printPeriod_, &QPushButton::clicked, this,
            guardedAction([this] { printPeriod(); }, QStringLiteral("Receipts: print list")));
    connect(lenderBox_, &LenderBox::saveRequested, this, [this] {
        // tryAction reports a failure in error_ and returns false, so markSaved runs only after a
        // successful save. An unrelated error message is left in place.
        const bool saved = tryAction(error_, QStringLiteral("save the lender details"),
                                     [this] { lender_.save(); });
        if (saved) lenderBox_->markSaved();
        // The name asked for is there now: the request for it has done its work.
        if (saved && lender_.lender.isSet() && error_->text() == kNameFirst) error_->clear();
    });
    tabOrder({loanChoice_, onePayment_, overTime_});
    // No signal fired while the combo was filled, so this call loads the initial selection and
    // fills both tables.
    chooseLoan();
}

std::optional<qint64> ReceiptsPage::chosenLoanId() const {
    const QVariant v = loanChoice_->currentData();
    // Only the placeholder has no data.
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

// The old bundle and lines are dropped first. A failed or empty load then leaves the page
// unloaded: the hint shows, both panels hide, and error_ holds any failure.
void ReceiptsPage::chooseLoan() {
    error_->clear();
    bundle_.reset();
    receipts_.clear();
    if (const auto id = chosenLoanId()) {
        tryAction(error_, QStringLiteral("load the receipts"), [&] {
            bundle_ = loadLoanBundle(*id);
            if (bundle_)
                receipts_ = receiptLines(bundle_->terms, bundle_->events, bundle_->raw, kAllTime);
        });
    }
    refresh();
}

void ReceiptsPage::setMode(Mode mode) {
    mode_ = mode;
    // Both buttons are set explicitly so exactly one shows as checked.
    onePayment_->setChecked(mode == Mode::OnePayment);
    overTime_->setChecked(mode == Mode::OverTime);
    refresh();
}

void ReceiptsPage::refresh() {
    const bool loaded = bundle_.has_value();
    // The hint shows only while nothing is loaded. Each panel needs a loaded bundle and its own
    // mode.
    chooseHint_->setVisible(!loaded);
    onePanel_->setVisible(loaded && mode_ == Mode::OnePayment);
    periodPanel_->setVisible(loaded && mode_ == Mode::OverTime);
    for (QPushButton* b : {onePayment_, overTime_}) {
        // The "current" property and the primary or secondary style follow the checked state, and
        // both are reapplied on every refresh.
        b->setProperty("current", b->isChecked());
        if (b->isChecked())
            style::makePrimary(b);
        else
            style::makeSecondary(b);
    }

    latest_.clear();
    if (loaded) {
        oneHeading_->setText(QStringLiteral("Payments received from ") +
                             bundle_->loan.borrower_name);
        // Walks receipts_ from its end to list the latest first. With no receipts, i starts at −1
        // and nothing is added.
        for (qsizetype i = receipts_.size() - 1; i >= 0 && latest_.size() < kLatestCount; --i)
            latest_ << receipts_[i];
    }
    QList<TextRow> rows;
    QList<QPair<QString, QString>> types;
    for (const ReceiptLine& r : std::as_const(latest_)) {
        TextRow row;
        const QString suffix = memoSuffix(r);
        // Seven cells, the last left empty for the print action. The Type text combines
        // description and memo, and the pair is also passed separately for the type delegate.
        row.cells << r.date << r.description + suffix << formatMoney(r.totalCents)
                  << blankIfZero(r.toInterestCents) << blankIfZero(r.toPrincipalCents)
                  << blankIfZero(r.toEscrowCents) << QString();
        row.key = r.key;
        rows << row;
        types << qMakePair(r.description, suffix);
    }
    // This also runs when nothing is loaded, and the empty lists clear the table.
    latestModel_->setReceiptRows(std::move(rows), std::move(types));
    fitTableColumns(latestTable_, {kTypeColumn});
    // Every loan or mode change also rebuilds the period list and the print button's state.
    refreshPeriod();
}

// ISO YYYY-MM-DD strings compare correctly as text, and both bounds are inclusive. An empty date
// field or a From date after Through leaves no rows.
void ReceiptsPage::refreshPeriod() {
    inPeriod_.clear();
    // The escrow column appears only for loans with escrow enabled, so there are six or seven
    // columns. For that reason the figure set is rebuilt from the headers each time.
    const bool escrowOn = bundle_ && bundle_->loan.escrow_enabled != 0;
    const QString from = from_->isoDate();
    const QString through = through_->isoDate();
    if (bundle_ && !from.isEmpty() && !through.isEmpty())
        for (const ReceiptLine& r : std::as_const(receipts_))
            if (r.date >= from && r.date <= through) inPeriod_ << r;

    QStringList headers{QStringLiteral("Date"), QStringLiteral("Received as"),
                        QStringLiteral("Total received"), QStringLiteral("To interest"),
                        QStringLiteral("To principal")};
    if (escrowOn) headers << QStringLiteral("To escrow");
    headers << QStringLiteral("Principal balance");
    QSet<int> figures;
    for (int c = 0; c < headers.size(); ++c)
        if (c != kTypeColumn) figures.insert(c);
    periodModel_->setHeaders(headers, figures);

    QList<TextRow> rows;
    QList<QPair<QString, QString>> types;
    for (const ReceiptLine& r : std::as_const(inPeriod_)) {
        TextRow row;
        const QString suffix = memoSuffix(r);
        row.cells << r.date << r.description + suffix << formatMoney(r.totalCents)
                  << blankIfZero(r.toInterestCents) << blankIfZero(r.toPrincipalCents);
        if (escrowOn) row.cells << blankIfZero(r.toEscrowCents);
        row.cells << formatMoney(r.principalBalance);
        rows << row;
        types << qMakePair(r.description, suffix);
    }
    // The totals row is added only when the period has lines, so an empty period shows the table's
    // empty text. Its cell count follows the same escrow choice as the headers.
    if (!inPeriod_.isEmpty()) {
        const ReceiptTotals t = receiptTotals(inPeriod_);
        TextRow total;
        total.total = true;
        // The label stands in the wide text column so the date column stays narrow.
        total.cells << QString()
                    << QStringLiteral("Totals (") + countText(inPeriod_.size()) +
                           QStringLiteral(")")
                    << formatMoney(t.total) << formatMoney(t.interest) << formatMoney(t.principal);
        if (escrowOn) total.cells << formatMoney(t.escrow);
        // The principal balance column has no total.
        total.cells << QString();
        rows << total;
    }
    periodModel_->setReceiptRows(std::move(rows), std::move(types));
    periodFitter_->refit();
    // The period list just changed, so the button state is worked out again.
    printPeriod_->setEnabled(canPrintPeriod());
}

bool ReceiptsPage::canPrintPeriod() const {
    // An empty period still allows printing. Only a missing loan, a running render or a blank date
    // blocks it.
    return bundle_.has_value() && !busy_ && !from_->isoDate().isEmpty() &&
           !through_->isoDate().isEmpty();
}

bool ReceiptsPage::lenderReady() {
    // Clears any earlier message on every print attempt, even when the lender is already set.
    error_->clear();
    if (lender_.lender.isSet()) return true;
    error_->setText(kNameFirst);
    // The box keeps its form open while the name is blank: the name is typed next.
    if (auto* name = lenderBox_->findChild<QLineEdit*>(QStringLiteral("lenderName")))
        name->setFocus();
    return false;
}

// While a render runs, both the period button and the latest table are disabled, so no second
// print can start. Both callbacks call finish, which re-enables the table and recomputes the
// button from canPrintPeriod.
void ReceiptsPage::draw(std::function<PdfDocument()> render, const QString& baseName) {
    busy_ = true;
    printPeriod_->setEnabled(false);
    latestTable_->setEnabled(false);
    const auto finish = [this] {
        busy_ = false;
        printPeriod_->setEnabled(canPrintPeriod());
        latestTable_->setEnabled(true);
    };
    drawOffThread(
        this, QStringLiteral("print the receipts"), std::move(render),
        [this, baseName, finish](PdfDocument& doc) {
            // finish runs before output. tryAction catches output failures into error_, so the
            // controls are already usable again if the output fails.
            finish();
            tryAction(error_, QStringLiteral("print the receipts"),
                      [&] { outputPdf(doc, baseName); });
        },
        [this, finish](const QString& message) {
            finish();
            error_->setText(message);
        });
}

void ReceiptsPage::printReceipt(const ReceiptLine& line) {
    // Quietly does nothing while busy or unloaded. A missing lender name is reported by
    // lenderReady.
    if (busy_ || !bundle_ || !lenderReady()) return;
    ReceiptPrint print;
    print.lender = lenderBlock(lender_.lender);
    print.borrower = borrowerBlock(bundle_->loan);
    print.loanNumber = loanNumber(bundle_->loan.id);
    print.line = line;
    print.escrowOn = bundle_->loan.escrow_enabled != 0;
    // The print data is captured by value, so the off-thread render reads none of the page's
    // members. The file name uses the receipt line's key.
    draw([print] { return renderReceipt(print); }, QStringLiteral("receipt-") + line.key);
}

void ReceiptsPage::printPeriod() {
    // canPrintPeriod covers busy_ and a missing bundle, so bundle_ is safe to dereference below.
    if (!canPrintPeriod() || !lenderReady()) return;
    PaymentsReceivedPrint list;
    list.lender = lenderBlock(lender_.lender);
    list.borrower = borrowerBlock(bundle_->loan);
    list.loanNumber = loanNumber(bundle_->loan.id);
    list.from = from_->isoDate();
    list.to = through_->isoDate();
    // A snapshot of the rows on screen, copied into the value captured by the render.
    list.lines = inPeriod_;
    list.escrowOn = bundle_->loan.escrow_enabled != 0;
    list.printed = todayIso();
    const QString base = QStringLiteral("payments-received-") + list.loanNumber + QLatin1Char('-') +
                         list.from + QLatin1Char('-') + list.to;
    draw([list] { return renderReceiptsList(list); }, base);
}

QWidget* createReceiptsPage(const RouteRequest& request, Navigator& navigator) {
    std::optional<qint64> loanId;
    bool ok = false;
    // A missing or non-numeric "loan" value leaves ok false. The constructor then picks the only
    // loan, if there is just one, or the placeholder.
    const qint64 id = request.queryValue(QStringLiteral("loan")).toLongLong(&ok);
    if (ok) loanId = id;
    return new ReceiptsPage(request.path, &navigator, loanId);
}

}  // namespace tallivo
