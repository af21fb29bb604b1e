// The home dashboard ("/") over a full database: 50,000 register entries in five accounts, 2,000
// contacts and 500 loans with ten years of monthly payments each. Measured in the real main
// window: the time from the navigation to the first paint (the frame with its cards waiting),
// to the figures painted, and the longest the window's thread is kept from its events on the
// way; and the worker's gathering on its own.

#include <benchmark/benchmark.h>

#include "accounts/accounts.h"
#include "bench/support/bench_env.h"
#include "bench/support/screen_open.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "loans/loan_engine.h"
#include "ui/main_window.h"
#include "ui/pages/dashboard_page.h"

using namespace tallivo;

namespace {

constexpr int kAccounts = 5;
constexpr int kEntriesPerAccount = 10000;
constexpr int kContacts = 2000;
constexpr int kLoans = 500;

struct Fixture {
    bench::BenchEnv env;

    Fixture() {
        for (int a = 0; a < kAccounts; ++a) {
            AccountForm f;
            f.name = QStringLiteral("Account %1").arg(a + 1);
            f.holder_name = QStringLiteral("John Smith");
            f.bank_name = QStringLiteral("First Bank");
            f.routing_number = QStringLiteral("021000021");
            f.accountNumber = QStringLiteral("12345678%1").arg(a);
            f.is_default = a == 0;
            f.opening_balance_cents = 1000000;
            const qint64 account = saveAccount(f);
            // Every type and status, a check number on every third entry, fourteen years.
            dbExecute(
                QStringLiteral(
                    "INSERT INTO transactions(account_id, type, check_number, date, payee, memo, "
                    "amount_cents, status) "
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2) "
                    "SELECT $1, CASE i % 3 WHEN 0 THEN 'check' WHEN 1 THEN 'deposit' ELSE 'ach' "
                    "END, CASE WHEN i % 3 = 0 THEN 1000 + i END, "
                    "date('2011-01-01', '+' || (i / 10) || ' days'), 'Payee number ' || i, '', "
                    "100 + (i * 37) % 100000, "
                    "CASE i % 5 WHEN 0 THEN 'printed' WHEN 1 THEN 'pending' WHEN 2 THEN 'cleared' "
                    "WHEN 3 THEN 'queued' ELSE 'voided' END FROM n"),
                {account, kEntriesPerAccount});
        }
        dbExecute(
            QStringLiteral(
                "INSERT INTO contacts(name, address1, city, state, zip, phone, email) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) "
                "SELECT 'Contact ' || i, i || ' Main Street', 'Springfield', 'IL', '62701', "
                "printf('(217) 555-%04d', i), 'person' || i || '@example.com' FROM n"),
            {kContacts});
        dbExecute(QStringLiteral("BEGIN"));
        for (int i = 0; i < kLoans; ++i) {
            const int day = 1 + i % 28;
            const QString first = QStringLiteral("2015-02-%1").arg(day, 2, 10, QLatin1Char('0'));
            const qint64 principal = 5000000 + qint64(i) * 37100;
            const double rate = 4.0 + (i % 9) * 0.375;
            const qint64 payment = levelPayment(principal, rate, 360);
            const qint64 id =
                dbExecute(QStringLiteral(
                              "INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,"
                              "origination_date,first_payment_date,term_months,payment_cents,"
                              "day_count,status) VALUES($1,$2,$3,'2015-01-01',$4,360,$5,$6,$7)"),
                          {QStringLiteral("Borrower %1").arg(i), principal, rate, first, payment,
                           i % 2 ? QStringLiteral("actual/365") : QStringLiteral("30/360"),
                           i % 10 == 9 ? QStringLiteral("closed") : QStringLiteral("active")})
                    .lastInsertId;
            // 120 monthly payments.
            dbExecute(
                QStringLiteral(
                    "INSERT INTO loan_events(loan_id,date,type,amount_cents,memo) "
                    "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM n WHERE k<119) "
                    "SELECT $1, date($2,'+'||k||' months'),'payment',$3,'' FROM n"),
                {id, first, payment});
        }
        dbExecute(QStringLiteral("COMMIT"));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Opening the dashboard: navigation (building the frame), its layout and first paint, then the
// worker's figures arriving, shown and painted. Manual time is navigation to figures painted.
void BM_HomeDashboardOpen(benchmark::State& state) {
    fixture();
    MainWindow window;
    bench::showWindow(window, QStringLiteral("/contacts"));
    bench::ScreenOpen open;
    qint64 queued = 0;
    for (auto _ : state) {
        auto* page = bench::openScreen<DashboardPage>(state, window, QStringLiteral("/"),
                                                      QStringLiteral("the dashboard"), open);
        if (!page) break;
        state.SetIterationTime(open.loadedMs / 1e3);
        queued = page->figures().queued;
        if (queued != kAccounts * kEntriesPerAccount / 5)
            state.SkipWithError("the dashboard did not count every queued check");
        bench::leaveTo(state, window, QStringLiteral("/contacts"));
    }
    open.report(state);
    state.counters["queued"] = double(queued);
}
BENCHMARK(BM_HomeDashboardOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

// The worker's whole pass on its own connection: balances, counts, every loan computed.
void BM_HomeDashboardGather(benchmark::State& state) {
    fixture();
    const QString path = openDatabase()->path();
    const QDateTime now = appClock().nowUtc();
    const QString today = todayIso();
    for (auto _ : state) benchmark::DoNotOptimize(loadDashboard(path, now, today));
}
BENCHMARK(BM_HomeDashboardGather)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
