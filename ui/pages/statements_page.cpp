/*
 * Builds the Statements screen. The user picks all active loans or one of them, a period start and
 * a statement date. rebuild loads the bundles for that choice, keeps only active loans, turns each
 * into StatementData with the current lender and period, and lists one summary row per statement.
 * print runs rebuild again and renders every statement into one PDF off the main thread, with
 * busy_ keeping the print button off until the render ends. chosen_ holds the selection apart from
 * the combo, so a loan named by the route still governs rebuild even when the combo cannot show
 * it.
 */
#include "ui/pages/statements_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "checks/document_output.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "loans/calendar.h"
#include "loans/statement_document.h"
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

// The order must match the headers passed to setHeaders and the order in which rebuild appends
// cells.
enum Column { ColBorrower, ColPrincipal, ColInterest, ColReceived, ColDue, ColAmount, ColPastDue };

// Only active loans appear in the choice and get statements.
bool isActive(const Loan& loan) { return loan.status == LoanStatus::Active; }

// Each activity line counts its payment plus any escrow, with no escrow counting as 0. A line with
// 50000 and 12000 cents adds 62000.
Cents receivedIn(const StatementData& s) {
    Cents sum = 0;
    for (const ScheduleLine& line : s.activity)
        sum += line.paymentCents + line.escrowCents.value_or(0);
    return sum;
}

}  // namespace

StatementsPage::StatementsPage(const QString& route, Navigator* navigator,
                               std::optional<qint64> loanId, QWidget* parent)
    : Page(QStringLiteral("statementsPage"), parent), navigator_(navigator), lender_(useLender()) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Statements"), QStringLiteral("statementsHeading"));
    page->addWidget(new LoansNav(route, navigator_, this));

    loanChoice_ = new QComboBox(this);
    loanChoice_->setObjectName(QStringLiteral("statementLoan"));
    loanChoice_->setMinimumWidth(260);
    loanChoice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    from_ = new DateField(this);
    from_->setObjectName(QStringLiteral("statementFrom"));
    date_ = new DateField(this);
    date_->setObjectName(QStringLiteral("statementDate"));
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    fields->addWidget(new FormField(QStringLiteral("Loan"), loanChoice_, this), 2);
    fields->addWidget(new FormField(QStringLiteral("Period from"), from_, this), 1);
    fields->addWidget(new FormField(QStringLiteral("Statement date"), date_, this), 1);
    page->addLayout(fields);

    lender_.load();
    lenderBox_ = new LenderBox(&lender_.lender, this);
    page->addWidget(lenderBox_);

    auto* list = new Card(QString(), this);
    list->setObjectName(QStringLiteral("statementList"));
    listHeading_ = new QLabel(list);
    listHeading_->setObjectName(QStringLiteral("statementListHeading"));
    style::makeSectionTitle(listHeading_);
    list->body()->addWidget(listHeading_);
    print_ = new QPushButton(QStringLiteral("Print statement"), list);
    print_->setObjectName(QStringLiteral("printStatements"));
    style::makePrimary(print_);
    error_ = new MessageArea(MessageArea::Kind::Error, list);
    error_->setObjectName(QStringLiteral("statementError"));
    list->body()->addLayout(actionRow({print_}, {error_}));

    table_ = new DataTable(list);
    table_->setObjectName(QStringLiteral("statementTable"));
    table_->setAccessibleName(QStringLiteral("Statements"));
    table_->setFitToRows(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setEmptyText(QStringLiteral("No active loans"));
    model_ = new TextTableModel(table_);
    model_->setHeaders(
        {QStringLiteral("Borrower"), QStringLiteral("Principal"),
         QStringLiteral("Interest charged"), QStringLiteral("Received"), QStringLiteral("Due date"),
         QStringLiteral("Amount due"), QStringLiteral("Past due")},
        {ColPrincipal, ColInterest, ColReceived, ColDue, ColAmount, ColPastDue});
    table_->setModel(model_);
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    // Only the borrower column takes spare width. The figure columns shrink to their contents.
    for (int c = 0; c < model_->columnCount(); ++c)
        header->setSectionResizeMode(
            c, c == ColBorrower ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    list->body()->addWidget(table_);
    auto* note = hintLabel(
        QStringLiteral("Each statement fits one sheet with a tear-off payment stub, addressed for "
                       "a #10 window envelope; a long period continues on a second sheet, which "
                       "then carries the stub. Several statements print as one PDF."),
        list);
    note->setObjectName(QStringLiteral("statementNote"));
    list->body()->addWidget(note);
    page->addWidget(list);
    page->addStretch(1);

    // Filled once at construction, and its count appears in the first combo item.
    for (const Loan& l : listLoans())
        if (isActive(l)) active_ << l;
    const QString today = todayIso();
    {
        const QSignalBlocker block(loanChoice_);
        loanChoice_->addItem(QStringLiteral("All active loans (") +
                             countText(active_.size()) + QStringLiteral(")"));
        for (const Loan& l : std::as_const(active_))
            loanChoice_->addItem(l.borrower_name + QStringLiteral(" — ") + loanNumber(l.id),
                                 QVariant::fromValue<qint64>(l.id));
        // A loan named by the route that is not active stays chosen and lists nothing, rather than
        // quietly falling back to every loan.
        chosen_ = loanId;
        // When the named loan is not listed, findData returns −1 and the combo shows nothing.
        // chooseLoan's index check then keeps chosen_.
        loanChoice_->setCurrentIndex(
            loanId ? loanChoice_->findData(QVariant::fromValue<qint64>(*loanId)) : 0);
        // Going back one month and then forward one day starts the period the day after today's
        // date in the previous month.
        from_->setIsoDate(addDays(addMonths(today, -1), 1));
        date_->setIsoDate(today);
    }

    connect(loanChoice_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { chooseLoan(); }, QStringLiteral("Statements: loan")));
    for (DateField* d : {from_, date_})
        connect(d, &DateField::dateChanged, this,
                guardedAction([this] { rebuild(); }, QStringLiteral("Statements: dates")));
    connect(lenderBox_, &LenderBox::saveRequested, this, [this] {
        // The statements include the lender block, so a saved change rebuilds them.
        if (tryAction(error_, QStringLiteral("Statements: lender"), [this] { lender_.save(); })) {
            lenderBox_->markSaved();
            rebuild();
        }
    });
    connect(print_, &QPushButton::clicked, this,
            guardedAction([this] { print(); }, QStringLiteral("Statements: print")));
    tabOrder({loanChoice_, from_, date_});
    rebuild();
}

// A loan item sets that loan, and the first item, which has no data, means all active loans. With
// no current item at all, chosen_ stays as it was.
void StatementsPage::chooseLoan() {
    const QVariant v = loanChoice_->currentData();
    if (v.isValid())
        chosen_ = v.toLongLong();
    else if (loanChoice_->currentIndex() >= 0)
        chosen_.reset();
    rebuild();
}

void StatementsPage::rebuild() {
    // Cleared first, so a failed build shown in error_ leaves an empty list and a disabled print
    // button.
    statements_.clear();
    const QString from = from_->isoDate();
    const QString to = date_->isoDate();
    tryAction(error_, QStringLiteral("Statements: build"), [&] {
        if (from.isEmpty() || to.isEmpty()) return;
        QList<LoanBundle> bundles;
        if (chosen_) {
            // A chosen loan that is missing or not active gives no statement, and the table is
            // left empty.
            if (std::optional<LoanBundle> b = loadLoanBundle(*chosen_); b && isActive(b->loan))
                bundles << *b;
        } else {
            for (LoanBundle& b : loadLoanBundles())
                if (isActive(b.loan)) bundles << std::move(b);
        }
        for (const LoanBundle& b : std::as_const(bundles))
            statements_ << statementFor(b, lender_.lender, from, to);
    });

    const qsizetype n = statements_.size();
    listHeading_->setText(countText(n) +
                          (n == 1 ? QStringLiteral(" statement") : QStringLiteral(" statements")) +
                          QStringLiteral(" for ") + from + QStringLiteral(" – ") + to);
    // The button text becomes plural only for more than one statement. Zero statements disables
    // the button.
    print_->setText(n > 1 ? QStringLiteral("Print all statements")
                          : QStringLiteral("Print statement"));
    print_->setEnabled(n > 0 && !busy_);

    QList<TextRow> rows;
    for (const StatementData& s : std::as_const(statements_)) {
        TextRow r;
        r.cells << s.borrower.name << formatMoney(s.summary.newPrincipal)
                << formatMoney(s.summary.interestCharged) << formatMoney(receivedIn(s))
                << s.due.dueDate.value_or(QStringLiteral("—")) << formatMoney(s.due.totalCents)
                << (s.due.pastDueCents > 0 ? formatMoney(s.due.pastDueCents) : QString());
        // Only a positive past-due amount gets a cell, and that cell is marked red.
        if (s.due.pastDueCents > 0) r.redCells << ColPastDue;
        rows << r;
    }
    model_->setRows(std::move(rows));
}

void StatementsPage::print() {
    // Starting a second render is blocked while one runs.
    if (busy_) return;
    error_->clear();
    if (!lender_.lender.isSet()) {
        error_->setText(QStringLiteral("Set your name under \"From\" first"));
        // The box keeps its form open while the name is blank: the name is typed next.
        if (auto* name = lenderBox_->findChild<QLineEdit*>(QStringLiteral("lenderName")))
            name->setFocus();
        return;
    }
    // Rebuilt so the PDF reflects the current data and lender, not the rows shown earlier.
    rebuild();
    if (statements_.isEmpty()) {
        error_->setText(QStringLiteral("No loans to print"));
        return;
    }
    const QString date = date_->isoDate();
    // A single statement names its file after the loan number and date. Several statements share
    // one date-only name.
    const QString base = statements_.size() == 1
                             ? QString(QStringLiteral("statement-") +
                                       statements_.first().loanNumber + QLatin1Char('-') + date)
                             : QString(QStringLiteral("statements-") + date);
    busy_ = true;
    print_->setEnabled(false);
    // Copied before the render because a date change during the render runs rebuild, which clears
    // statements_.
    const QList<StatementData> list = statements_;
    const auto finish = [this] {
        busy_ = false;
        // Re-enables printing from whatever statements_ holds when the render ends.
        print_->setEnabled(!statements_.isEmpty());
    };
    drawOffThread(
        this, QStringLiteral("print the statements"), [list] { return renderStatements(list); },
        [this, base, finish](PdfDocument& doc) {
            finish();
            tryAction(error_, QStringLiteral("print the statements"), [&] { outputPdf(doc, base); });
        },
        [this, finish](const QString& message) {
            finish();
            error_->setText(message);
        });
}

QWidget* createStatementsPage(const RouteRequest& request, Navigator& navigator) {
    std::optional<qint64> loanId;
    bool ok = false;
    // A missing or non-numeric value leaves no loan chosen. A number that names a loan which is
    // not active stays chosen and lists nothing.
    const qint64 id = request.queryValue(QStringLiteral("loan")).toLongLong(&ok);
    if (ok) loanId = id;
    return new StatementsPage(request.path, &navigator, loanId);
}

}  // namespace tallivo
