// The Dashboard through the real main window over a real database.

#include "ui/pages/dashboard_page.h"

#include <QLabel>
#include <QTimeZone>

#include "check_road_support.h"
#include "core/db/db.h"
#include "ui/style.h"
#include "ui/widgets/card.h"

namespace tallivo {
namespace {

class DashboardScreen : public ::testing::Test {
protected:
    void open(QSize size = QSize(1200, 800)) {
        screen = std::make_unique<test::Screen>(QStringLiteral("/"));
        screen->window->resize(size);
        QApplication::processEvents();
        ASSERT_NE(page(), nullptr);
    }
    DashboardPage* page() const { return screen->page<DashboardPage>(); }
    QString figure(const QString& card) const { return screen->find<FigureCard>(card)->figure(); }
    bool reminderShown() const {
        return screen->window->findChild<QWidget*>(QStringLiteral("backupReminder")) != nullptr;
    }
    QWidget* maybe(const QString& name) const { return screen->window->findChild<QWidget*>(name); }
    void addLoan(const QString& status) {
        dbExecute(QStringLiteral(
                      "INSERT INTO loans (borrower_name, principal_cents, annual_rate_pct,"
                      " origination_date, first_payment_date, term_months, payment_cents, status)"
                      " VALUES ('Pat Borrower', 1000000, 6.0, '2025-01-01', '2025-02-01', 12,"
                      " 86066, $1)"),
                  {status});
    }

    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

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
    ASSERT_TRUE(test::waitUntil([&] { return screen->window->currentRoute() == "/accounts"; }));
}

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
    constexpr qint64 day = 24LL * 3600 * 1000;
    for (const Case& c : {Case{30 * day, false}, Case{30 * day + 1000, true}, Case{0, false}}) {
        setLastBackup(env.clock.now.addMSecs(-c.msAgo).toString(Qt::ISODateWithMs));
        open();
        EXPECT_EQ(reminderShown(), c.reminder) << c.msAgo;
    }
}

TEST_F(DashboardScreen, AClosedLoanAloneShowsTheReminderButAddsNothing) {
    addLoan(QStringLiteral("closed"));
    open();
    EXPECT_TRUE(reminderShown());
    EXPECT_EQ(figure(QStringLiteral("loansCard")), QStringLiteral("$0.00"));
    EXPECT_EQ(screen->find<QPushButton>(QStringLiteral("loansDueLink"))->text(),
              QStringLiteral("0 payments due within 7 days"));
    EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("0"));
}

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
    w.type = QStringLiteral("withdrawal");
    w.date = QStringLiteral("2025-03-01");
    w.payee = QStringLiteral("ATM");
    w.amountCents = 2500;
    addEntry(w);
    test::addCheck(a, QStringLiteral("Acme"), 10000);  // queued
    const auto printed = test::addCheck(a, QStringLiteral("Bob"), 5000);
    markPrinted({printed.id});
    test::addCheck(gone, QStringLiteral("Carol"), 700);  // queued, inactive account
    setAccountActive(gone, false);

    open(QSize(960, 640));
    EXPECT_EQ(figure(QStringLiteral("queuedCard")), QStringLiteral("2"));
    EXPECT_EQ(figure(QStringLiteral("printedCard")), QStringLiteral("1"));
    EXPECT_EQ(figure(QStringLiteral("accountsCard")), QStringLiteral("2"));
    ASSERT_EQ(page()->figures().balances.size(), 2);
    auto* name0 = screen->find<QLabel>(QStringLiteral("balanceName0"));
    auto* amount0 = screen->find<QLabel>(QStringLiteral("balanceAmount0"));
    auto* amount1 = screen->find<QLabel>(QStringLiteral("balanceAmount1"));
    EXPECT_TRUE(name0->text().startsWith(QStringLiteral("Operating &lt;b&gt;main&lt;/b&gt; ")));
    EXPECT_TRUE(name0->text().contains(QStringLiteral("···6789")));
    EXPECT_EQ(amount0->text(), QStringLiteral("$1,350.00"));
    EXPECT_FALSE(amount0->property("negative").toBool());
    EXPECT_TRUE(screen->find<QLabel>(QStringLiteral("balanceName1"))
                    ->text()
                    .startsWith(QStringLiteral("Household ")));
    EXPECT_EQ(amount1->text(), QStringLiteral("$-25.00"));
    EXPECT_TRUE(amount1->property("negative").toBool());
    EXPECT_TRUE(amount1->styleSheet().contains(style::css(style::color::danger)));
    EXPECT_EQ(amount1->font().family(), style::monospaceFont().family());
    EXPECT_EQ(maybe(QStringLiteral("noAccounts")), nullptr);
    test::saveScreenshot(screen->window.get(), QStringLiteral("dashboard-balances-960"));
}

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
