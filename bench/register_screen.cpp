// The Register screen on an account with 50,000 entries, as the user feels it: the first paint
// after the click, the longest time the window does not answer while the rows arrive, the wait
// until they are shown, the same for a keystroke in the search, and a jump to the oldest row;
// plus the parts (the worker's read, the model taking the rows over).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <functional>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "bench/support/bench_env.h"
#include "bench/support/screen_open.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "ui/main_window.h"
#include "ui/models/register_model.h"
#include "ui/pages/transactions_page.h"
#include "ui/widgets/data_table.h"

using namespace tallivo;
using bench::deleteLeftScreens;
using bench::leaveTo;
using bench::showWindow;

namespace {

constexpr int kEntries = 50000;
const QString kRegister = QStringLiteral("the register");

/// A fresh configuration directory with one account holding kEntries register entries.
struct Fixture {
    bench::BenchEnv env;
    qint64 account = 0;

    Fixture() {
        AccountForm f;
        f.name = QStringLiteral("Operating");
        f.holder_name = QStringLiteral("John Smith");
        f.bank_name = QStringLiteral("First Bank");
        f.routing_number = QStringLiteral("021000021");
        f.accountNumber = QStringLiteral("123456789");
        f.is_default = true;
        f.opening_balance_cents = 1000000;
        account = saveAccount(f);
        // One statement: every type and status, a check number on every third entry, dates
        // spread over fourteen years, some memos.
        dbExecute(
            QStringLiteral(
                "INSERT INTO transactions(account_id, type, check_number, date, payee, memo, "
                "amount_cents, status) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2) "
                "SELECT $1, CASE i % 3 WHEN 0 THEN 'check' WHEN 1 THEN 'deposit' ELSE 'ach' END, "
                "CASE WHEN i % 3 = 0 THEN 1000 + i END, "
                "date('2011-01-01', '+' || (i / 10) || ' days'), 'Payee number ' || i, "
                "CASE WHEN i % 5 = 0 THEN 'memo ' || i ELSE '' END, 100 + (i * 37) % 100000, "
                "CASE i % 4 WHEN 0 THEN 'printed' WHEN 1 THEN 'pending' WHEN 2 THEN 'cleared' "
                "ELSE 'voided' END FROM n"),
            {account, kEntries});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

TransactionsPage* registerPage(MainWindow& window) {
    return qobject_cast<TransactionsPage*>(window.currentScreen());
}

/// Runs the window's events until the Register has its rows on screen; false if it never does.
bool waitForRows(TransactionsPage* page) {
    bench::Stall ignored;
    return bench::runUntil([page] { return !page->loading(); }, ignored);
}

/// What the user sees first: from the click in the sidebar to the first paint of the screen
/// (heading, filters, entry form, the table saying "Loading…"); the rows follow from a worker.
void BM_RegisterOpenToFirstPaint(benchmark::State& state) {
    fixture();
    MainWindow window;
    showWindow(window, QStringLiteral("/"));
    bench::ScreenOpen open;
    for (auto _ : state) {
        if (!bench::openScreen<TransactionsPage>(state, window, QStringLiteral("/transactions"),
                                                 kRegister, open))
            break;
        state.SetIterationTime(open.firstPaintMs / 1e3);
        leaveTo(state, window, QStringLiteral("/"));
    }
}
BENCHMARK(BM_RegisterOpenToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

/// From the click to all 50,000 rows listed and painted: how long the user waits for them
/// (the screen answers meanwhile). Its counters are the dashboards' opening figures, measured
/// the same way.
void BM_RegisterOpenUntilRowsShown(benchmark::State& state) {
    fixture();
    MainWindow window;
    showWindow(window, QStringLiteral("/"));
    bench::ScreenOpen open;
    int rows = 0;
    for (auto _ : state) {
        TransactionsPage* page = bench::openScreen<TransactionsPage>(
            state, window, QStringLiteral("/transactions"), kRegister, open);
        if (!page) break;
        state.SetIterationTime(open.loadedMs / 1e3);
        rows = page->model()->rowCount();
        if (rows != kEntries) state.SkipWithError("the register did not list every entry");
        leaveTo(state, window, QStringLiteral("/"));
    }
    open.report(state);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RegisterOpenUntilRowsShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

/// Runs the step, then runs the event loop until `done` holds and it has been quiet for a
/// while; gives the longest single stretch the UI thread was busy (the step itself or one
/// round of events, the arrival of the rows included), in milliseconds.
double longestStall(const std::function<void()>& step, const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    step();
    double longest = t.nsecsElapsed() / 1e6;
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer all;
    all.start();
    while ((quiet.elapsed() < 150 || !done()) && all.elapsed() < 20000) {
        QElapsedTimer slice;
        slice.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = slice.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        if (ms > 1.0)
            quiet.restart();
        else
            QThread::msleep(1);  // idle: leave the cores to the worker, as a real event loop would
    }
    return longest;
}

/// The longest the window does not answer while the Register opens and its rows arrive.
void BM_RegisterOpenLongestStall(benchmark::State& state) {
    fixture();
    MainWindow window;
    showWindow(window, QStringLiteral("/"));
    double leaving = 0;
    for (auto _ : state) {
        const double ms = longestStall(
            [&] {
                window.navigate(QStringLiteral("/transactions"));
                window.repaint();
            },
            [&] {
                TransactionsPage* page = registerPage(window);
                return page && !page->loading();
            });
        state.SetIterationTime(ms / 1e3);
        state.PauseTiming();
        if (!registerPage(window) || registerPage(window)->model()->rowCount() != kEntries)
            state.SkipWithError("the register did not list every entry");
        leaving = std::max(leaving, longestStall(
                                        [&] {
                                            window.navigate(QStringLiteral("/contacts"));
                                            deleteLeftScreens();
                                        },
                                        [] { return true; }));
        state.ResumeTiming();
    }
    // Leaving the screen lets 50,000 rows go; that must not freeze the window either.
    state.counters["leave_ms"] = leaving;
}
BENCHMARK(BM_RegisterOpenLongestStall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

/// One keystroke in the search: "memo 1" narrows, deleting the "1" widens again to 10,000
/// rows. Either the longest stretch the UI thread is busy (stall) or the time until the rows
/// of the new text are shown (rows).
void registerFilter(benchmark::State& state, bool stall) {
    fixture();
    MainWindow window;
    showWindow(window, QStringLiteral("/transactions"));
    TransactionsPage* page = registerPage(window);
    if (!page || !waitForRows(page)) {
        state.SkipWithError("the register never showed its rows");
        return;
    }
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("registerSearch"));
    bool narrow = false;
    for (auto _ : state) {
        const auto type = [&] {
            search->setText(narrow ? QStringLiteral("memo ") : QStringLiteral("memo 1"));
            window.repaint();
        };
        if (stall) {
            state.SetIterationTime(longestStall(type, [&] { return !page->loading(); }) / 1e3);
        } else {
            QElapsedTimer t;
            t.start();
            type();
            if (!waitForRows(page)) state.SkipWithError("the rows never came");
            window.repaint();
            state.SetIterationTime(t.nsecsElapsed() / 1e9);
        }
        narrow = !narrow;
    }
}

void BM_RegisterFilterKeystroke(benchmark::State& state) { registerFilter(state, true); }
BENCHMARK(BM_RegisterFilterKeystroke)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

/// Includes the typing pause (TransactionsPage::kTypingPauseMs).
void BM_RegisterFilterUntilRowsShown(benchmark::State& state) { registerFilter(state, false); }
BENCHMARK(BM_RegisterFilterUntilRowsShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

void BM_ListTransactions50k(benchmark::State& state) {
    const qint64 account = fixture().account;
    for (auto _ : state) {
        TransactionFilters f;
        f.accountId = account;
        benchmark::DoNotOptimize(listTransactions(f).size());
    }
}
BENCHMARK(BM_ListTransactions50k)->Unit(benchmark::kMillisecond);

/// The worker's part: rows read on a connection of its own, balances and widest figures.
void BM_RegisterReadOnWorker50k(benchmark::State& state) {
    TransactionFilters f;
    f.accountId = fixture().account;
    Database db(openDatabase()->path(), Database::OpenMode::ReadOnly);
    for (auto _ : state) benchmark::DoNotOptimize(readRegisterRows(db, f, 1000000).rows.size());
}
BENCHMARK(BM_RegisterReadOnWorker50k)->Unit(benchmark::kMillisecond);

/// The window's part when the rows arrive: the model takes the prepared rows over.
void BM_RegisterModelFill50k(benchmark::State& state) {
    TransactionFilters f;
    f.accountId = fixture().account;
    const RegisterRows rows = prepareRegisterRows(listTransactions(f), 1000000);
    RegisterModel model;
    for (auto _ : state) model.setRows(rows);
}
BENCHMARK(BM_RegisterModelFill50k)->Unit(benchmark::kMillisecond);

void BM_RegisterScrollToOldestAndPaint(benchmark::State& state) {
    fixture();
    MainWindow window;
    showWindow(window, QStringLiteral("/transactions"));
    TransactionsPage* page = registerPage(window);
    if (!page || !waitForRows(page)) {
        state.SkipWithError("the register never showed its rows");
        return;
    }
    QScrollBar* bar = page->table()->verticalScrollBar();
    bool bottom = false;
    for (auto _ : state) {
        bar->setValue(bottom ? bar->minimum() : bar->maximum());
        bottom = !bottom;
        window.repaint();
    }
}
BENCHMARK(BM_RegisterScrollToOldestAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
