// The loans dashboard through the real main window: statuses, the five cards, the as-of date,
// the tables and where their clicks lead. Every load runs on a worker thread, so each step waits
// for the figures to arrive.

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "core/format/money.h"
#include "loan_payment_support.h"
#include "loans/loan_bundle.h"
#include "ui/pages/loan_tables.h"
#include "ui/pages/loans_dashboard_page.h"
#include "ui/widgets/card.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

using test::LoanSpec;
using test::makeLoan;
using test::pay;

// The dashboard loads its figures on a worker thread, so open and every date change wait until
// loading ends before anything is read.
class LoansDashboardScreen : public ::testing::Test {
protected:
    void open() {
        screen = std::make_unique<test::Screen>(QStringLiteral("/loans"));
        ASSERT_NE(page(), nullptr);
        waitLoaded();
    }
    LoansDashboardPage* page() const { return screen->page<LoansDashboardPage>(); }
    void waitLoaded() {
        // Polls until the page stops loading, then processes events once more so widget updates
        // posted with the result are handled.
        ASSERT_TRUE(test::waitUntil([&] { return !page()->loading(); }));
        QApplication::processEvents();
    }
    FigureCard* card(const QString& name) const { return screen->find<FigureCard>(name); }
    /// The shown text of a loan's cell, found by borrower.
    QString cell(const QString& borrower, int column) const {
        // Searches the rows for the borrower. A missing borrower returns "(no row)", so a failed
        // lookup shows up in the assertion message instead of crashing the test.
        LoansTableModel* m = page()->loansModel();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, LoansTableModel::ColBorrower).data().toString() == borrower)
                return m->index(r, column).data().toString();
        return QStringLiteral("(no row)");
    }
    void setAsOf(const QString& date) {
        auto* field = screen->find<DateField>(QStringLiteral("loansAsOf"));
        field->setFocus();
        field->selectAll();
        // Select-all first makes the typed date replace the current one.
        QTest::keyClicks(field, date);
    }
    /// Clicks a point of a loan's row: the middle of a cell, or a link of the links cell.
    void clickRow(int row, int column, std::optional<LoansTableDelegate::Target> link = {}) {
        DataTable* t = page()->loansTable();
        const QRect cellRect = t->visualRect(page()->loansModel()->index(row, column));
        // The borrower column is where the links sit in the narrow window, so linkRect is told
        // whether to place them under the name.
        const bool underName = column == LoansTableModel::ColBorrower;
        QPoint at = cellRect.center();
        if (link) {
            const QRect linkAt =
                LoansTableDelegate::linkRect(cellRect, t->font(), *link, underName);
            // A link drawn past its cell runs into the next column's figures.
            EXPECT_TRUE(cellRect.contains(linkAt))
                << "link " << int(*link) << " outside its cell at width " << t->width();
            at = linkAt.center();
        }
        // Clicks the row's point inside the viewport, where row clicks are handled, not on the
        // table frame.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    QString route() const { return screen->window->currentRoute(); }
    void shoot(const QString& name) {
        // At each size, three rounds of events let the layout settle. Then the main area must have
        // no sideways scroll, and every visible table's header must fit its viewport.
        for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
            screen->window->resize(size);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            EXPECT_EQ(screen->window->mainArea()->horizontalScrollBar()->maximum(), 0)
                << name.toStdString() << " at " << size.width();
            for (DataTable* t : screen->window->findChildren<DataTable*>()) {
                if (t->isVisible()) {
                    EXPECT_LE(t->horizontalHeader()->length(), t->viewport()->width())
                        << t->objectName().toStdString() << " at " << size.width();
                }
            }
            test::saveScreenshot(screen->window.get(),
                                 name + (size.width() == 960 ? QStringLiteral("-960") : QString()));
        }
        screen->window->resize(1200, 800);
        QApplication::processEvents();
    }

    test::TestEnv env;  // today is 2025-03-01
    std::unique_ptr<test::Screen> screen;
};

TEST_F(LoansDashboardScreen, DueWithinThirtyDaysCountsTheThirtiethDayButNotTheThirtyFirst) {
    // With today 2025-03-01, this first due date of 2025-03-31 is 30 days away. The next loan's
    // 2025-04-01 is 31 days away.
    makeLoan({.borrower = QStringLiteral("Due Day Thirty"),
              .origination = QStringLiteral("2025-02-28"),
              .firstPayment = QStringLiteral("2025-03-31")});
    makeLoan({.borrower = QStringLiteral("Due Day Thirty-One"),
              .origination = QStringLiteral("2025-03-01"),
              .firstPayment = QStringLiteral("2025-04-01")});
    open();
    EXPECT_EQ(page()->asOf(), QStringLiteral("2025-03-01"));
    EXPECT_EQ(cell(QStringLiteral("Due Day Thirty"), LoansTableModel::ColNextDue),
              QStringLiteral("2025-03-31"));
    EXPECT_EQ(cell(QStringLiteral("Due Day Thirty-One"), LoansTableModel::ColNextDue),
              QStringLiteral("2025-04-01"));
    FigureCard* due = card(QStringLiteral("cardDueSoon"));
    EXPECT_EQ(due->title(), QStringLiteral("Due in next 30 days"));
    // Only the loan due on day 30 counts: one payment of 860.66. The two active 10,000.00 loans
    // make 20,000.00 in principal.
    EXPECT_EQ(due->figure(), QStringLiteral("$860.66"));
    EXPECT_EQ(due->smallText(), QStringLiteral("1 payment"));
    EXPECT_EQ(card(QStringLiteral("cardActiveLoans"))->figure(), QStringLiteral("2"));
    EXPECT_EQ(card(QStringLiteral("cardPrincipal"))->figure(), QStringLiteral("$20,000.00"));
    EXPECT_FALSE(card(QStringLiteral("cardPastDue"))->alert());
    EXPECT_EQ(card(QStringLiteral("cardPastDue"))->smallText(), QStringLiteral("0 loans"));
}

TEST_F(LoansDashboardScreen, StatusesAmountsDueAndThePastDueCard) {
    // Its first due date of 2025-03-15 has not come yet, so the loan is current and owes one
    // 860.66 payment.
    makeLoan({.borrower = QStringLiteral("Carla Current"),
              .origination = QStringLiteral("2025-02-15"),
              .firstPayment = QStringLiteral("2025-03-15")});
    // Its due dates of 2025-01-01 and 2025-02-01 are unpaid: 2 × 860.66 = 1,721.32 past due. The
    // installment due 2025-03-01 is due today, not past due.
    makeLoan({.borrower = QStringLiteral("Pat Pastdue"),
              .origination = QStringLiteral("2024-12-01"),
              .firstPayment = QStringLiteral("2025-01-01")});
    const qint64 paid = makeLoan(
        {.borrower = QStringLiteral("Polly Paidoff"), .origination = QStringLiteral("2025-01-15")});
    const qint64 closed = makeLoan(
        {.borrower = QStringLiteral("Cole Closed"), .origination = QStringLiteral("2025-01-15")});
    for (qint64 id : {paid, closed}) {
        // Each loan is paid the engine's payoff for that same day, leaving it at 0.00.
        const Cents payoff =
            loanSnapshot(*loadLoanBundle(id), QStringLiteral("2025-02-10")).state.payoffCents;
        pay(id, QStringLiteral("2025-02-10"), payoff);
    }
    setLoanStatus(closed, LoanStatus::Closed);
    open();

    EXPECT_EQ(cell(QStringLiteral("Carla Current"), LoansTableModel::ColStatus),
              QStringLiteral("current"));
    EXPECT_EQ(cell(QStringLiteral("Carla Current"), LoansTableModel::ColAmountDue),
              QStringLiteral("$860.66"));
    EXPECT_EQ(cell(QStringLiteral("Carla Current"), LoansTableModel::ColPastDue), QString());
    EXPECT_EQ(cell(QStringLiteral("Carla Current"), LoansTableModel::ColRate),
              QStringLiteral("6%"));
    EXPECT_EQ(cell(QStringLiteral("Pat Pastdue"), LoansTableModel::ColStatus),
              QStringLiteral("past due"));
    EXPECT_EQ(cell(QStringLiteral("Pat Pastdue"), LoansTableModel::ColPastDue),
              QStringLiteral("$1,721.32"));
    EXPECT_EQ(cell(QStringLiteral("Polly Paidoff"), LoansTableModel::ColStatus),
              QStringLiteral("paid off"));
    EXPECT_EQ(cell(QStringLiteral("Polly Paidoff"), LoansTableModel::ColAmountDue), QString());
    EXPECT_EQ(cell(QStringLiteral("Polly Paidoff"), LoansTableModel::ColPayoff),
              QStringLiteral("$0.00"));
    EXPECT_EQ(cell(QStringLiteral("Polly Paidoff"), LoansTableModel::ColNextDue),
              QStringLiteral("—"));
    EXPECT_EQ(cell(QStringLiteral("Cole Closed"), LoansTableModel::ColStatus),
              QStringLiteral("closed"));
    EXPECT_EQ(cell(QStringLiteral("Cole Closed"), LoansTableModel::ColAmountDue), QString());
    // Closed loans come after the others, as the loans are listed.
    EXPECT_EQ(page()->loansModel()->rows().last().borrower, QStringLiteral("Cole Closed"));

    // Only the current and the past-due loan are active.
    EXPECT_EQ(card(QStringLiteral("cardActiveLoans"))->figure(), QStringLiteral("2"));
    FigureCard* pastDue = card(QStringLiteral("cardPastDue"));
    EXPECT_EQ(pastDue->figure(), QStringLiteral("$1,721.32"));
    EXPECT_TRUE(pastDue->alert());
    EXPECT_EQ(pastDue->smallText(), QStringLiteral("1 loan"));
    // Both payoffs were received this year, the closed loan's included.
    EXPECT_EQ(card(QStringLiteral("cardReceived"))->title(), QStringLiteral("Received in 2025"));
    // The card's figure should equal the two payoff receipts in the recent list.
    const Cents received = page()->data().recent[0].total + page()->data().recent[1].total;
    EXPECT_EQ(card(QStringLiteral("cardReceived"))->figure(), formatMoney(received));
    shoot(QStringLiteral("loans-dashboard-statuses"));
}

TEST_F(LoansDashboardScreen, AsOfDateLastYearRecomputesEveryLoanAndReceipt) {
    const qint64 id = makeLoan({.borrower = QStringLiteral("Avery Lin"),
                                .origination = QStringLiteral("2024-09-15"),
                                .firstPayment = QStringLiteral("2024-10-15")});
    // Five payments of 860.66. Two of them, 2025-01-15 and 2025-02-15, fall in 2025 and total
    // 1,721.32.
    for (const char* date : {"2024-10-15", "2024-11-15", "2024-12-15", "2025-01-15", "2025-02-15"})
        pay(id, QString::fromLatin1(date), 86066);
    open();
    FigureCard* received = card(QStringLiteral("cardReceived"));
    EXPECT_EQ(received->title(), QStringLiteral("Received in 2025"));
    EXPECT_EQ(received->figure(), QStringLiteral("$1,721.32"));
    EXPECT_EQ(page()->recentModel()->rowCount(), 5);
    const QString principalNow = cell(QStringLiteral("Avery Lin"), LoansTableModel::ColPrincipal);

    // At 2024-12-31 the three 2024 payments total 2,581.98. Only those three rows remain, and the
    // next due date becomes 2025-01-15.
    setAsOf(QStringLiteral("2024-12-31"));
    waitLoaded();
    EXPECT_EQ(page()->data().asOf, QStringLiteral("2024-12-31"));
    EXPECT_EQ(received->title(), QStringLiteral("Received in 2024"));
    EXPECT_EQ(received->figure(), QStringLiteral("$2,581.98"));
    EXPECT_EQ(page()->recentModel()->rowCount(), 3);
    EXPECT_EQ(cell(QStringLiteral("Avery Lin"), LoansTableModel::ColNextDue),
              QStringLiteral("2025-01-15"));
    EXPECT_NE(cell(QStringLiteral("Avery Lin"), LoansTableModel::ColPrincipal), principalNow);
    shoot(QStringLiteral("loans-dashboard-last-year"));

    // The today button restores 2025-03-01 and the original principal.
    screen->click(QStringLiteral("loansToday"));
    waitLoaded();
    EXPECT_EQ(page()->asOf(), QStringLiteral("2025-03-01"));
    EXPECT_EQ(received->title(), QStringLiteral("Received in 2025"));
    EXPECT_EQ(cell(QStringLiteral("Avery Lin"), LoansTableModel::ColPrincipal), principalNow);
}

TEST_F(LoansDashboardScreen, OnlyTheNewestDateIsShownWhenTheDateChangesDuringALoad) {
    const qint64 id = makeLoan({.origination = QStringLiteral("2024-01-15"),
                                .firstPayment = QStringLiteral("2024-02-15")});
    pay(id, QStringLiteral("2024-02-15"), 86066);
    // The screen is built without waiting, so both date changes come while a load may still be
    // running.
    screen = std::make_unique<test::Screen>(QStringLiteral("/loans"));
    // Two changes before any result comes back: only the last date's figures may be shown.
    setAsOf(QStringLiteral("2023-06-30"));
    setAsOf(QStringLiteral("2024-03-01"));
    waitLoaded();
    EXPECT_EQ(page()->data().asOf, QStringLiteral("2024-03-01"));
    EXPECT_EQ(card(QStringLiteral("cardReceived"))->title(), QStringLiteral("Received in 2024"));
    // At 2024-03-01 the only receipt is the 860.66 paid on 2024-02-15.
    EXPECT_EQ(card(QStringLiteral("cardReceived"))->figure(), QStringLiteral("$860.66"));
}

TEST_F(LoansDashboardScreen, RecentPaymentsShowTheNewestEightWithBlankZeroes) {
    const qint64 a = makeLoan({.borrower = QStringLiteral("Ann Early"),
                               .origination = QStringLiteral("2024-01-15"),
                               .firstPayment = QStringLiteral("2024-02-15")});
    const qint64 b = makeLoan({.borrower = QStringLiteral("Ben Late"),
                               .origination = QStringLiteral("2024-01-15"),
                               .firstPayment = QStringLiteral("2024-02-15")});
    // Six months of payments on two loans, plus one extra payment, make 13 receipts. Only the
    // newest 8 are listed.
    for (int m = 2; m <= 7; ++m) {
        const QString date = QStringLiteral("2024-%1-15").arg(m, 2, 10, QLatin1Char('0'));
        pay(a, date, 86066);
        pay(b, date, 86066);
    }
    pay(b, QStringLiteral("2024-07-20"), 50000, LoanEventType::ExtraPrincipal);
    open();
    TextTableModel* recent = page()->recentModel();
    ASSERT_EQ(recent->rowCount(), 8);
    const auto at = [&](int row, int col) { return recent->rows()[row].cells[col]; };
    EXPECT_EQ(at(0, 0), QStringLiteral("2024-07-20"));
    EXPECT_EQ(at(0, 1), QStringLiteral("Ben Late"));
    EXPECT_EQ(at(0, 2), QStringLiteral("Extra principal"));
    EXPECT_EQ(at(0, 3), QStringLiteral("$500.00"));
    // Zero amounts show as blank cells rather than $0.00.
    EXPECT_EQ(at(0, 4), QString());  // no interest
    EXPECT_EQ(at(0, 5), QStringLiteral("$500.00"));
    EXPECT_EQ(at(0, 6), QString());  // no escrow
    // One date: the loans' order (by borrower) is kept.
    EXPECT_EQ(at(1, 0), QStringLiteral("2024-07-15"));
    EXPECT_EQ(at(1, 1), QStringLiteral("Ann Early"));
    EXPECT_EQ(at(2, 1), QStringLiteral("Ben Late"));
    // Row 7 works out as: 07-20 Ben, then 07-15, 06-15 and 05-15 for Ann and Ben each, then 04-15
    // Ann.
    EXPECT_EQ(at(7, 0), QStringLiteral("2024-04-15"));
    EXPECT_EQ(at(7, 1), QStringLiteral("Ann Early"));
}

TEST_F(LoansDashboardScreen, NoLoansOffersToCreateTheFirstOne) {
    open();
    auto* empty = screen->find<QWidget>(QStringLiteral("loansEmpty"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(page()->loansTable()->isVisible());
    EXPECT_EQ(screen->find<DataTable>(QStringLiteral("recentPaymentsTable"))->emptyText(),
              QStringLiteral("No payments received yet"));
    EXPECT_EQ(card(QStringLiteral("cardActiveLoans"))->figure(), QStringLiteral("0"));
    shoot(QStringLiteral("loans-dashboard-empty"));
    screen->click(QStringLiteral("createFirstLoan"));
    QApplication::processEvents();
    EXPECT_EQ(route(), QStringLiteral("/loans/new"));
}

TEST_F(LoansDashboardScreen, ClickingARowOpensTheLoanAndItsLinksLeadToPaymentAndStatement) {
    makeLoan({.borrower = QStringLiteral("Ann First")});
    const qint64 second = makeLoan({.borrower = QStringLiteral("Bob Second")});
    const QString id = QString::number(second);
    // In the smallest window the links stand under the borrower's name instead of in a column.
    const struct {
        int width;
        int column;
        std::optional<LoansTableDelegate::Target> link;
        QString route;
    } cases[] = {
        {1200, LoansTableModel::ColBorrower, std::nullopt, QStringLiteral("/loans/") + id},
        {1200, LoansTableModel::ColStatus, std::nullopt, QStringLiteral("/loans/") + id},
        {1200, LoansTableModel::ColLinks, LoansTableDelegate::Target::AcceptPayment,
         QStringLiteral("/loans/payment?loan=") + id},
        {1200, LoansTableModel::ColLinks, LoansTableDelegate::Target::Statement,
         QStringLiteral("/loans/statements?loan=") + id},
        {960, LoansTableModel::ColPayoff, std::nullopt, QStringLiteral("/loans/") + id},
        {960, LoansTableModel::ColBorrower, LoansTableDelegate::Target::AcceptPayment,
         QStringLiteral("/loans/payment?loan=") + id},
        {960, LoansTableModel::ColBorrower, LoansTableDelegate::Target::Statement,
         QStringLiteral("/loans/statements?loan=") + id},
    };
    for (const auto& c : cases) {
        // Each click navigates away, so the dashboard is reopened for every case. Row 1 is Bob
        // Second, as rows are listed by borrower.
        open();
        screen->window->resize(c.width, c.width == 960 ? 640 : 800);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        // At 960 wide the links column is hidden and its links are drawn under the borrower's
        // name.
        EXPECT_EQ(page()->loansTable()->isColumnHidden(LoansTableModel::ColLinks), c.width == 960);
        clickRow(1, c.column, c.link);
        EXPECT_EQ(route(), c.route) << c.width << " " << c.column;
    }
}

}  // namespace
}  // namespace tallivo
