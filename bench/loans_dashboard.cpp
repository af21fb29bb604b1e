// The loans dashboard recomputes every loan whenever its date changes: 500 loans, each with ten
// years of monthly payments carrying escrow, yearly and twice-yearly bills paid from escrow,
// deposits and a change of the escrow rate, read from a real database file. The whole pass
// (bundle, snapshot, receipts of every loan) and its parts are measured separately, and so is
// the screen in the real main window: the time to its first paint, to its figures painted, and
// the longest the window's thread is kept from its events on the way.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLineEdit>

#include "bench/support/bench_env.h"
#include "bench/support/screen_open.h"
#include "core/db/db.h"
#include "loans/loan_bundle.h"
#include "loans/receipt.h"
#include "ui/main_window.h"
#include "ui/pages/loans_dashboard_page.h"

using namespace tallivo;
using bench::runUntil;
using bench::Stall;
using bench::timed;

namespace {

constexpr int kLoans = 500;
const QString kAsOf = QStringLiteral("2025-06-01");

struct Fixture {
    bench::BenchEnv env;
    QList<qint64> ids;

    Fixture() {
        dbExecute(QStringLiteral("BEGIN"));
        for (int i = 0; i < kLoans; ++i) {
            const int day = 1 + i % 28;
            // Escrow on two loans in three; the rest carry none.
            const bool escrow = i % 3 != 2;
            const QString orig = QStringLiteral("2015-01-%1").arg(day, 2, 10, QLatin1Char('0'));
            const QString first = QStringLiteral("2015-02-%1").arg(day, 2, 10, QLatin1Char('0'));
            const qint64 principal = 5000000 + qint64(i) * 37100;
            const double rate = 4.0 + (i % 9) * 0.375;
            const qint64 payment = levelPayment(principal, rate, 360);
            const qint64 id =
                dbExecute(QStringLiteral(
                              "INSERT INTO loans(borrower_name,address1,city,state,zip,"
                              "principal_cents,annual_rate_pct,origination_date,"
                              "first_payment_date,term_months,payment_cents,day_count,"
                              "escrow_enabled,escrow_monthly_cents) "
                              "VALUES($1,'1 Main St','Springfield','IL','62701',$2,$3,$4,$5,360,"
                              "$6,$7,$8,27500)"),
                          {QStringLiteral("Borrower %1").arg(i), principal, rate, orig, first,
                           payment, i % 2 ? QStringLiteral("actual/365") : QStringLiteral("30/360"),
                           escrow ? 1 : 0})
                    .lastInsertId;
            ids << id;
            // 120 monthly payments with 250.00 of escrow, 275.00 from the sixth year.
            dbExecute(
                QStringLiteral(
                    "INSERT INTO loan_events(loan_id,date,type,amount_cents,memo,escrow_cents) "
                    "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM n WHERE k<119) "
                    "SELECT $1, date($2,'+'||k||' months'),'payment',$3,'', "
                    "CASE WHEN NOT $4 THEN 0 WHEN k<60 THEN 25000 ELSE 27500 END FROM n"),
                {id, first, payment, escrow ? 1 : 0});
            if (!escrow) continue;
            dbExecute(
                QStringLiteral("INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) "
                               "VALUES($1,$2,25000),($1,'2020-01-01',27500)"),
                {id, orig});
            dbExecute(
                QStringLiteral("INSERT INTO escrow_items(loan_id,description,payee,amount_cents,"
                               "first_due_date,frequency) VALUES"
                               "($1,'Property tax','County',180000,'2015-11-01','annual'),"
                               "($1,'Insurance','Acme',60000,'2015-06-15','semiannual')"),
                {id});
            // An opening deposit, then every bill paid, and a yearly prepayment.
            dbExecute(QStringLiteral(
                          "INSERT INTO escrow_events(loan_id,date,type,amount_cents,payee,memo,"
                          "credits_installments) VALUES ($1,$2,'deposit',100000,'','Opening',0)"),
                      {id, orig});
            dbExecute(
                QStringLiteral(
                    "INSERT INTO escrow_events(loan_id,date,type,amount_cents,item_id,payee,"
                    "memo,credits_installments) "
                    "WITH RECURSIVE y(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM y WHERE k<9) "
                    "SELECT $1, date('2015-11-01','+'||k||' years'),'disbursement',180000,"
                    "(SELECT id FROM escrow_items WHERE loan_id=$1 AND frequency='annual'),"
                    "'County','',0 FROM y "
                    "UNION ALL SELECT $1, date('2015-06-15','+'||(6*k)||' months'),"
                    "'disbursement',60000,"
                    "(SELECT id FROM escrow_items WHERE loan_id=$1 AND frequency='semiannual'),"
                    "'Acme','',0 FROM y "
                    "UNION ALL SELECT $1, date('2016-01-05','+'||k||' years'),'deposit',"
                    "5000,NULL,'','Prepaid',1 FROM y"),
                {id});
        }
        dbExecute(QStringLiteral("COMMIT"));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

QList<LoanBundle> loadAll() {
    QList<LoanBundle> out;
    out.reserve(kLoans);
    for (qint64 id : fixture().ids) out.append(*loadLoanBundle(id));
    return out;
}

// The dashboard's pass: every loan loaded and computed.
void BM_Dashboard500Loans(benchmark::State& state) {
    fixture();
    std::size_t receipts = 0;
    for (auto _ : state) {
        receipts = 0;
        for (qint64 id : fixture().ids) {
            const std::optional<LoanBundle> b = loadLoanBundle(id);
            const LoanSnapshot s = loanSnapshot(*b, kAsOf);
            benchmark::DoNotOptimize(s.due.totalCents);
            receipts += std::size_t(receiptLines(b->terms, b->events, b->raw, kAsOf).size());
        }
    }
    state.counters["receipts"] = double(receipts);
}
BENCHMARK(BM_Dashboard500Loans)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

// The same pass as the dashboard runs it: one read per table, and the receipts taken from the
// snapshot's computation instead of computing the loan a second time.
void BM_Dashboard500LoansBulk(benchmark::State& state) {
    fixture();
    std::size_t receipts = 0;
    for (auto _ : state) {
        receipts = 0;
        for (const LoanBundle& b : loadLoanBundles()) {
            const LoanSnapshot s = loanSnapshot(b, kAsOf);
            benchmark::DoNotOptimize(s.due.totalCents);
            receipts += std::size_t(receiptLines(b.terms, b.events, b.raw, kAsOf, s.state).size());
        }
    }
    state.counters["receipts"] = double(receipts);
}
BENCHMARK(BM_Dashboard500LoansBulk)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

void BM_LoadBundlesBulk500(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(loadLoanBundles());
}
BENCHMARK(BM_LoadBundlesBulk500)->Unit(benchmark::kMillisecond);

void BM_LoadBundles500(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(loadAll());
}
BENCHMARK(BM_LoadBundles500)->Unit(benchmark::kMillisecond);

void BM_Snapshots500(benchmark::State& state) {
    const QList<LoanBundle> all = loadAll();
    for (auto _ : state)
        for (const LoanBundle& b : all) benchmark::DoNotOptimize(loanSnapshot(b, kAsOf));
}
BENCHMARK(BM_Snapshots500)->Unit(benchmark::kMillisecond);

void BM_ReceiptLines500(benchmark::State& state) {
    const QList<LoanBundle> all = loadAll();
    for (auto _ : state)
        for (const LoanBundle& b : all)
            benchmark::DoNotOptimize(receiptLines(b.terms, b.events, b.raw, kAsOf));
}
BENCHMARK(BM_ReceiptLines500)->Unit(benchmark::kMillisecond);

// The parts of a snapshot, for where its time goes.
void BM_ComputeLoan500(benchmark::State& state) {
    const QList<LoanBundle> all = loadAll();
    for (auto _ : state)
        for (const LoanBundle& b : all)
            benchmark::DoNotOptimize(computeLoan(b.terms, b.events, kAsOf));
}
BENCHMARK(BM_ComputeLoan500)->Unit(benchmark::kMillisecond);

void BM_AmountDue500(benchmark::State& state) {
    const QList<LoanBundle> all = loadAll();
    for (auto _ : state)
        for (const LoanBundle& b : all)
            benchmark::DoNotOptimize(
                amountDue(b.terms, b.events, b.rates, escrowCredits(b.raw, kAsOf), kAsOf, 1));
}
BENCHMARK(BM_AmountDue500)->Unit(benchmark::kMillisecond);

void BM_EscrowLedger500(benchmark::State& state) {
    const QList<LoanBundle> all = loadAll();
    for (auto _ : state)
        for (const LoanBundle& b : all) benchmark::DoNotOptimize(escrowLedger(b.raw, kAsOf));
}
BENCHMARK(BM_EscrowLedger500)->Unit(benchmark::kMillisecond);

// Opening the dashboard: navigation (building the screen), its layout and first paint (the
// screen in its loading state), then the worker's figures arriving, shown and painted. Manual
// time is navigation to figures painted.
void BM_DashboardScreenOpen(benchmark::State& state) {
    fixture();
    MainWindow window;
    bench::showWindow(window, QStringLiteral("/"));
    bench::ScreenOpen open;
    double rows = 0;
    for (auto _ : state) {
        auto* page = bench::openScreen<LoansDashboardPage>(state, window, QStringLiteral("/loans"),
                                                           QStringLiteral("the dashboard"), open);
        if (!page) break;
        state.SetIterationTime(open.loadedMs / 1e3);
        rows = page->loansModel()->rowCount();
        if (rows != kLoans) state.SkipWithError("the dashboard did not list every loan");
        bench::leaveTo(state, window, QStringLiteral("/"));
    }
    open.report(state);
    state.counters["loans"] = rows;
}
BENCHMARK(BM_DashboardScreenOpen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);

// Moving the as-of date on the open dashboard, back and forth between two years.
void BM_DashboardScreenChangeDate(benchmark::State& state) {
    fixture();
    MainWindow window;
    bench::showWindow(window, QStringLiteral("/loans"));
    auto* page = qobject_cast<LoansDashboardPage*>(window.currentScreen());
    Stall ignored;
    runUntil([page] { return !page->loading(); }, ignored);
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("loansAsOf"));
    Stall stall;
    bool back = false;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString date = back ? QStringLiteral("2025-06-01") : QStringLiteral("2021-06-01");
        back = !back;
        Stall longest;
        timed(longest, [&] { field->setText(date); });
        runUntil([page] { return !page->loading(); }, longest);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        stall.keepLonger(longest);
        if (page->data().asOf != date) state.SkipWithError("the figures are not of the new date");
    }
    state.counters["longest_stall_ms"] = stall.wallMs;
    state.counters["longest_stall_cpu_ms"] = stall.cpuMs;
}
BENCHMARK(BM_DashboardScreenChangeDate)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Repetitions(3);

// The worker's computation of the screen's figures from bundles already read.
void BM_DashboardComputeOnly(benchmark::State& state) {
    fixture();
    const QList<LoanBundle> all = loadLoanBundles();
    for (auto _ : state) benchmark::DoNotOptimize(loansDashboardData(all, kAsOf));
}
BENCHMARK(BM_DashboardComputeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
