// The Dashboard through the real main window over a real database.

#include "ui/pages/dashboard_page.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTimeZone>

#include "check_road_support.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "loans/loan_engine.h"
#include "loans/loan_store.h"
#include "ui/style.h"
#include "ui/widgets/card.h"

namespace tallivo {
namespace {

// Fixture for the Dashboard tests. The helpers below store rows straight into the database. open()
// then builds the main window on the Dashboard route and waits for its figures, so every check
// reads a finished page.
class DashboardScreen : public ::testing::Test {
protected:
    // Each call replaces the screen, so a test can change the database and call open() again to
    // see a fresh gathering. The new Screen is built before the unique_ptr assignment destroys the
    // old one. The page starts out loading and fills in later, so the code waits until loading()
    // turns false before any figure is read.
    void open(QSize size = QSize(1200, 800)) {
        screen = std::make_unique<test::Screen>(QStringLiteral("/"));
        screen->window->resize(size);
        // Lets the resize and the first posted events run before the page is looked up.
        QApplication::processEvents();
        ASSERT_NE(page(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !page()->loading(); }));
    }
    // The page the screen currently shows, cast to DashboardPage.
    DashboardPage* page() const { return screen->page<DashboardPage>(); }
    // Text of the FigureCard with that object name, such as "0" for a count or "$0.00" for money.
    QString figure(const QString& card) const { return screen->find<FigureCard>(card)->figure(); }
    // Tests whether a child named backupReminder exists at all, not whether it is visible. It
    // therefore relies on the reminder being left out of the window when no backup is due.
    bool reminderShown() const {
        return screen->window->findChild<QWidget*>(QStringLiteral("backupReminder")) != nullptr;
    }
    // Null when no widget of that name exists; used to prove that the no-accounts prompt or the
    // balances card is absent.
    QWidget* maybe(const QString& name) const { return screen->window->findChild<QWidget*>(name); }
    // A 12-month loan at 6% from 2025-01-01 with a payment of 86,066 cents. The default principal
    // of 1,000,000 cents is $10,000.00. The default first payment of 2025-04-01 lies beyond the
    // seven-day window from today, 2025-03-01, so only loans given an earlier date count as due.
    // The status is set after saving, as a separate write, and the new id is returned.
    static qint64 addLoan(LoanStatus status, const QString& firstPayment = "2025-04-01",
                          Cents principal = 1000000) {
        Loan l;
        l.borrower_name = QStringLiteral("Pat Borrower");
        l.principal_cents = principal;
        l.annual_rate_pct = 6.0;
        l.origination_date = QStringLiteral("2025-01-01");
        l.first_payment_date = firstPayment;
        l.term_months = 12;
        l.payment_cents = 86066;
        const qint64 id = saveLoan(l);
        setLoanStatus(id, status);
        return id;
    }
    // Text of the link that counts payments due, including its singular or plural wording.
    QString dueLink() const {
        return screen->find<QPushButton>(QStringLiteral("loansDueLink"))->text();
    }

    // Declared before screen, so members destruct in reverse order and the window is torn down
    // while env still exists.
    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

// With nothing stored, each count reads "0" and the loan total "$0.00". The add-account prompt
// takes the place of the balances card, and its link leads to the Accounts route.
TEST_F(DashboardScreen, AFreshDatabaseShowsZeroesAndNoReminder) {
    open();
    EXPECT_EQ(figure(QStringLiteral("queuedCard")), QStringLiteral("0"));
    EXPECT_EQ(figure(QStringLiteral("printedCard")), QStringLiteral("0"));
    EXPECT_EQ(figure(QStringLiteral("loansCard")), QStringLiteral("$0.00"));
    EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("0"));
    EXPECT_EQ(screen->find<QPushButton>(QStringLiteral("loansDueLink"))->text(),
              QStringLiteral("0 payments due within 7 days"));
    EXPECT_FALSE(reminderShown());
    EXPECT_NE(maybe(QStringLiteral("noAccounts")), nullptr);
    EXPECT_EQ(maybe(QStringLiteral("balancesCard")), nullptr);
    test::saveScreenshot(screen->window.get(), QStringLiteral("dashboard-fresh"));

    screen->click(QStringLiteral("addAccountLink"));
    // Navigation may finish on a later event, so the route is polled rather than read at once.
    ASSERT_TRUE(test::waitUntil([&] { return screen->window->currentRoute() == "/accounts"; }));
}

// One account and no backup ever made brings the reminder. The cases then put the last backup
// exactly 30 days ago (no reminder), 30 days and one second ago (reminder) and just now (no
// reminder). The reminder therefore appears only once the last backup is strictly older than 30
// days.
TEST_F(DashboardScreen, TheFirstAccountBringsTheReminderUntilABackupIsMade) {
    test::makeAccount({});
    open();
    EXPECT_TRUE(reminderShown());
    EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("1"));
    test::saveScreenshot(screen->window.get(), QStringLiteral("dashboard-reminder"));
    screen->click(QStringLiteral("backupNowLink"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->window->currentRoute() == "/backup"; }));

    struct Case {
        qint64 msAgo;
        bool reminder;
    };
    // Milliseconds in a day: 24 × 3600 × 1000 = 86,400,000.
    constexpr qint64 day = 24LL * 3600 * 1000;
    for (const Case& c : {Case{30 * day, false}, Case{30 * day + 1000, true}, Case{0, false}}) {
        // Measured back from the test clock's now and written with milliseconds, so the one-second
        // difference of the middle case survives.
        setLastBackup(env.clock.now.addMSecs(-c.msAgo).toString(Qt::ISODateWithMs));
        // Reopening makes the page read the new backup time.
        open();
        EXPECT_EQ(reminderShown(), c.reminder) << c.msAgo;
    }
}

// A closed loan is enough to bring the reminder even with no accounts. It adds nothing to the
// loans total and is not counted as due.
TEST_F(DashboardScreen, AClosedLoanAloneShowsTheReminderButAddsNothing) {
    addLoan(LoanStatus::Closed);
    open();
    EXPECT_TRUE(reminderShown());
    EXPECT_EQ(figure(QStringLiteral("loansCard")), QStringLiteral("$0.00"));
    EXPECT_EQ(dueLink(), QStringLiteral("0 payments due within 7 days"));
    EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("0"));
}

// Three accounts, the last made inactive after a check is queued on it. Queued reads 2 (Acme and
// Carol, the inactive account included), printed 1 (Bob), accounts 2, with two balance rows that
// leave the inactive account out. The first balance is 150,000 − 10,000 − 5,000 = 135,000 cents,
// "$1,350.00", so queued and printed checks both lower it. Household is 0 − 2,500 = "$-25.00",
// flagged negative.
TEST_F(DashboardScreen, BalancesInListOrderWithAnOverdrawnAccountInRed) {
    const qint64 a = test::makeAccount({.name = QStringLiteral("Operating <b>main</b>"),
                                        .number = QStringLiteral("123456789"),
                                        .isDefault = true,
                                        .opening = 150000});
    const qint64 b = test::makeAccount({.name = QStringLiteral("Household"),
                                        .number = QStringLiteral("5550001234"),
                                        .routing = test::kRoutingB});
    const qint64 gone = test::makeAccount({.name = QStringLiteral("Old savings"),
                                           .number = QStringLiteral("777777777"),
                                           .routing = test::kRoutingB});
    EntryInput w;
    w.accountId = b;
    w.type = EntryType::Withdrawal;
    w.date = QStringLiteral("2025-03-01");
    w.payee = QStringLiteral("ATM");
    w.amountCents = 2500;
    addEntry(w);
    test::addCheck(a, QStringLiteral("Acme"), 10000);  // queued
    const auto printed = test::addCheck(a, QStringLiteral("Bob"), 5000);
    markPrinted({printed.id});
    test::addCheck(gone, QStringLiteral("Carol"), 700);  // queued, inactive account
    setAccountActive(gone, false);

    // The smaller window size, so the balances layout is checked at 960 wide.
    open(QSize(960, 640));
    EXPECT_EQ(figure(QStringLiteral("queuedCard")), QStringLiteral("2"));
    EXPECT_EQ(figure(QStringLiteral("printedCard")), QStringLiteral("1"));
    EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("2"));
    ASSERT_EQ(page()->figures().balances.size(), 2);
    auto* name0 = screen->find<QLabel>(QStringLiteral("balanceName0"));
    auto* amount0 = screen->find<QLabel>(QStringLiteral("balanceAmount0"));
    auto* amount1 = screen->find<QLabel>(QStringLiteral("balanceAmount1"));
    // The markup in the account name is shown escaped rather than rendered, and the account number
    // appears masked to its last four digits.
    EXPECT_TRUE(name0->text().startsWith(QStringLiteral("Operating &lt;b&gt;main&lt;/b&gt; ")));
    EXPECT_TRUE(name0->text().contains(QStringLiteral("···6789")));
    EXPECT_EQ(amount0->text(), QStringLiteral("$1,350.00"));
    EXPECT_FALSE(amount0->property("negative").toBool());
    EXPECT_TRUE(screen->find<QLabel>(QStringLiteral("balanceName1"))
                    ->text()
                    .startsWith(QStringLiteral("Household ")));
    EXPECT_EQ(amount1->text(), QStringLiteral("$-25.00"));
    EXPECT_TRUE(amount1->property("negative").toBool());
    // The negative amount takes the danger colour through its style sheet and uses the monospace
    // font.
    EXPECT_TRUE(amount1->styleSheet().contains(style::css(style::color::danger)));
    EXPECT_EQ(amount1->font().family(), style::monospaceFont().family());
    EXPECT_EQ(maybe(QStringLiteral("noAccounts")), nullptr);
    test::saveScreenshot(screen->window.get(), QStringLiteral("dashboard-balances-960"));
}

// Outstanding principal and the due count. The loan due on 03-08 ($10,000) and the one due a day
// too late ($5,000) are active and owing. The paid-off loan's extra principal of 200,000 cents
// equals its whole principal, so it owes nothing and is not due despite a first payment of 03-02.
// The closed loan counts for neither. The total is 1,500,000 cents, "$15,000.00", with one payment
// due, worded in the singular.
TEST_F(DashboardScreen, PaymentsDueInExactlySevenDaysCountAndEightDaysDoNot) {
    // Today is 2025-03-01 (UTC 14:05), so the last day that counts is 2025-03-08.
    addLoan(LoanStatus::Active, QStringLiteral("2025-03-08"), 1000000);
    addLoan(LoanStatus::Active, QStringLiteral("2025-03-09"), 500000);
    // Paid off before today: adds nothing and is not due.
    const qint64 paid = addLoan(LoanStatus::Active, QStringLiteral("2025-03-02"), 200000);
    NewLoanEvent payoff;
    payoff.date = QStringLiteral("2025-01-01");
    payoff.type = LoanEventType::ExtraPrincipal;
    payoff.amountCents = 200000;
    addLoanEvent(paid, payoff);
    addLoan(LoanStatus::Closed, QStringLiteral("2025-03-03"), 700000);

    // Recomputes the total through the loan engine as of today, so the expected figure comes from
    // the engine rather than a hand sum.
    Cents expected = 0;
    for (const Loan& l : listLoans())
        if (l.status == LoanStatus::Active)
            expected += computeLoan(loanTerms(l), listLoanEvents(l.id), todayIso()).principal;
    ASSERT_EQ(expected, 1500000);  // the paid-off loan owes nothing

    open();
    EXPECT_EQ(figure(QStringLiteral("loansCard")), QStringLiteral("$15,000.00"));
    EXPECT_EQ(dueLink(), QStringLiteral("1 payment due within 7 days"));
    test::saveScreenshot(screen->window.get(), QStringLiteral("dashboard-loans"));
    screen->click(QStringLiteral("loansDueLink"));
    ASSERT_TRUE(test::waitUntil([&] { return screen->window->currentRoute() == "/loans"; }));
}

// DashboardPage built on its own, without the main window, so its state can be seen before any
// event runs. After loading, the page should show one queued check and "$3,000.00" of principal
// from 300,000 cents. It should also show one payment due on 2025-03-05 and a balance of 5,000 −
// 1,200 = 3,800 cents, "$38.00".
TEST_F(DashboardScreen, TheFrameStandsAtOnceAndTheFiguresFollowFromTheWorker) {
    const qint64 a = test::makeAccount({.isDefault = true, .opening = 5000});
    test::addCheck(a, QStringLiteral("Acme"), 1200);
    addLoan(LoanStatus::Active, QStringLiteral("2025-03-05"), 300000);

    // Records each route the page asks for instead of changing screens, so the links can be
    // checked without a window.
    struct Routes final : Navigator {
        QStringList asked;
        void navigate(const QString& route) override { asked << route; }
    } routes;
    DashboardPage p(routes);
    p.resize(1200, 700);
    p.show();
    // Before the window's thread has run a single event: the cards are there, waiting.
    EXPECT_TRUE(p.loading());
    auto* queued = p.findChild<FigureCard*>(QStringLiteral("queuedCard"));
    ASSERT_NE(queued, nullptr);
    // Cards show an em dash until the figures arrive.
    EXPECT_EQ(queued->figure(), QStringLiteral("—"));
    EXPECT_FALSE(p.findChild<QWidget*>(QStringLiteral("loansDueLink"))->isVisible());
    EXPECT_EQ(p.findChild<QWidget*>(QStringLiteral("balancesCard")), nullptr);
    test::saveScreenshot(&p, QStringLiteral("dashboard-loading"));

    ASSERT_TRUE(test::waitUntil([&] { return !p.loading(); }));
    EXPECT_EQ(queued->figure(), QStringLiteral("1"));
    EXPECT_EQ(p.findChild<FigureCard*>(QStringLiteral("loansCard"))->figure(),
              QStringLiteral("$3,000.00"));
    auto* due = p.findChild<QPushButton*>(QStringLiteral("loansDueLink"));
    EXPECT_TRUE(due->isVisible());
    EXPECT_EQ(due->text(), QStringLiteral("1 payment due within 7 days"));
    EXPECT_EQ(p.findChild<QLabel*>(QStringLiteral("balanceAmount0"))->text(),
              QStringLiteral("$38.00"));
    EXPECT_TRUE(p.findChild<QWidget*>(QStringLiteral("backupReminder"))->isVisible());
    EXPECT_FALSE(p.findChild<QWidget*>(QStringLiteral("dashboardLoading"))->isVisible());
    // The links of the filled frame lead where they say.
    QTest::mouseClick(due, Qt::LeftButton);
    QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("backupNowLink")), Qt::LeftButton);
    EXPECT_EQ(routes.asked, QStringList({QStringLiteral("/loans"), QStringLiteral("/backup")}));
}

// The same filled page at both window sizes; the long account name checks that the page does not
// grow wider than its container.
TEST_F(DashboardScreen, TheFilledScreenAtBothWindowSizes) {
    const qint64 a = test::makeAccount({.isDefault = true, .opening = 5000});
    test::makeAccount({.name = QStringLiteral("Household savings with a long name"),
                       .number = QStringLiteral("5550001234"),
                       .routing = test::kRoutingB});
    test::addCheck(a, QStringLiteral("Acme"), 1200);
    addLoan(LoanStatus::Active, QStringLiteral("2025-03-05"), 300000);
    for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
        open(size);
        EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("2"));
        // Nothing of the page is wider than the main area: no sideways scrolling.
        auto* area = page()->parentWidget();
        ASSERT_NE(area, nullptr);
        EXPECT_LE(page()->width(), area->width()) << size.width();
        test::saveScreenshot(screen->window.get(),
                             QStringLiteral("dashboard-filled-%1").arg(size.width()));
    }
}

// Two reloads in a row, each after a new check, start two gatherings. The spy is attached after
// open(), so the first load is not counted. Exactly one loaded signal with a queued count of 2
// shows the older gathering's result was dropped.
TEST_F(DashboardScreen, AGatheringOvertakenByANewerOneIsDropped) {
    const qint64 a = test::makeAccount({.isDefault = true});
    open();
    QSignalSpy loaded(page(), &DashboardPage::loaded);

    // The first gathering may read before or after the second check; either way only the
    // newest gathering, which reads both, is shown.
    test::addCheck(a, QStringLiteral("Acme"), 1000);
    page()->reload();
    test::addCheck(a, QStringLiteral("Bob"), 2000);
    page()->reload();
    ASSERT_TRUE(test::waitUntil([&] { return !page()->loading(); }));
    // Gives a late result from the first gathering time to arrive, so it would be counted if it
    // were not dropped.
    QTest::qWait(50);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(figure(QStringLiteral("queuedCard")), QStringLiteral("2"));
    EXPECT_EQ(page()->figures().queued, 2);
    // A second reminder or balances card never piles up beside the first.
    EXPECT_EQ(screen->window->findChildren<Card*>(QStringLiteral("balancesCard")).size(), 1);
}

// Navigates away right after start, before the Dashboard's figures can arrive, then waits so any
// late result lands. The route must stay on Accounts and no DashboardPage may remain in the
// window.
TEST_F(DashboardScreen, LeavingBeforeTheFiguresArriveIsHarmless) {
    test::makeAccount({.isDefault = true});
    // A bare MainWindow rather than a Screen, so start and navigate follow each other without
    // waiting for the Dashboard to load.
    MainWindow w;
    w.resize(1200, 800);
    w.start(QStringLiteral("/"));
    w.show();
    w.navigate(QStringLiteral("/accounts"));
    QTest::qWait(200);
    EXPECT_EQ(w.currentRoute(), QStringLiteral("/accounts"));
    EXPECT_EQ(w.findChild<DashboardPage*>(), nullptr);
}

// The last due date counted is the UTC date of now plus seven days. At 21:30 in New York on
// 2025-03-01 (UTC−5 at that date) it is 02:30 UTC on 2025-03-02, so the limit is 2025-03-09. From
// 2025-02-25 the limit runs past February's 28 days to 2025-03-04.
TEST(DashboardRules, PaymentsDueWithinSevenDaysUseTheUtcDate) {
    struct Case {
        QDateTime now;
        const char* limit;
    };
    const Case cases[] = {
        {QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC), "2025-03-08"},
        // Late evening in New York is already the next day in UTC.
        {QDateTime(QDate(2025, 3, 1), QTime(21, 30), QTimeZone("America/New_York")), "2025-03-09"},
        {QDateTime(QDate(2025, 2, 25), QTime(0, 0), Qt::UTC), "2025-03-04"},
    };
    for (const Case& c : cases) EXPECT_EQ(dueWithinWeekLimit(c.now), QString::fromLatin1(c.limit));
}

}  // namespace
}  // namespace tallivo
