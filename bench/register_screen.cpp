// Opening the Register screen on an account with 50,000 entries: from the navigation to the
// first paint of the window with the table filled, and the parts of it (reading the rows,
// filling the model), plus a jump to the oldest row.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "core/platform/credential_store.h"
#include "core/platform/services.h"
#include "host/host_commands_impl.h"
#include "ui/main_window.h"
#include "ui/models/register_model.h"
#include "ui/pages/transactions_page.h"
#include "ui/widgets/data_table.h"

using namespace tallivo;

namespace {

constexpr int kEntries = 50000;

class BenchPaths final : public AppPaths {
public:
    QString config, temp, resources;
    QString configDir() const override { return config; }
    QString tempDir() const override { return temp; }
    QString resourceDir() const override { return resources; }
};

class NullOpener final : public Opener {
public:
    int opened = 0;
    void openFile(const QString&) override { ++opened; }
    void openUrl(const QString&) override {}
};

/// A fresh configuration directory with one account holding kEntries register entries.
struct Fixture {
    QTemporaryDir root;
    BenchPaths paths;
    InMemoryCredentialStore credentials;
    SystemClock clock;
    NullOpener opener;
    std::unique_ptr<HostCommandsImpl> host;
    qint64 account = 0;

    Fixture() {
        paths.config = root.filePath(QStringLiteral("config"));
        paths.temp = root.filePath(QStringLiteral("tmp"));
        paths.resources = QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath(QStringLiteral(".."));
        QDir().mkpath(paths.temp);
        host = std::make_unique<HostCommandsImpl>(credentials, paths, nullptr);
        Services s;
        s.clock = &clock;
        s.credentials = &credentials;
        s.paths = &paths;
        s.opener = &opener;
        s.host = host.get();
        installServices(s);
        resetDatabaseForTesting();
        resetMasterKeyForTesting();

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
        dbExecute(QStringLiteral(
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
    ~Fixture() {
        resetDatabaseForTesting();
        resetMasterKeyForTesting();
        installServices(Services{});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_RegisterOpenToFirstPaint(benchmark::State& state) {
    fixture();
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/"));
    window.show();
    QApplication::processEvents();
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        window.navigate(QStringLiteral("/transactions"));
        QApplication::processEvents();  // layout, polish, the old screen's deletion
        window.repaint();               // the first paint, table rows included
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        auto* page = qobject_cast<TransactionsPage*>(window.currentScreen());
        rows = page ? page->model()->rowCount() : 0;
        if (rows != kEntries) state.SkipWithError("the register did not list every entry");
        state.PauseTiming();
        window.navigate(QStringLiteral("/"));
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RegisterOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

/// Runs the step, then lets the event loop settle; gives the longest single stretch the UI
/// thread was busy (the step itself or one later round of events), in milliseconds.
double longestStall(const std::function<void()>& step) {
    QElapsedTimer t;
    t.start();
    step();
    double longest = t.nsecsElapsed() / 1e6;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 150) {
        QElapsedTimer slice;
        slice.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = slice.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        if (ms > 1.0) quiet.restart();
    }
    return longest;
}

void BM_RegisterOpenLongestStall(benchmark::State& state) {
    fixture();
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/"));
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        const double ms = longestStall([&] {
            window.navigate(QStringLiteral("/transactions"));
            window.repaint();
        });
        state.SetIterationTime(ms / 1e3);
        state.PauseTiming();
        window.navigate(QStringLiteral("/"));
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegisterOpenLongestStall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_RegisterFilterKeystroke(benchmark::State& state) {
    fixture();
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/transactions"));
    window.show();
    QApplication::processEvents();
    auto* page = qobject_cast<TransactionsPage*>(window.currentScreen());
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("registerSearch"));
    bool narrow = false;
    for (auto _ : state) {
        // One keystroke: "memo 1" narrows, deleting the "1" widens again. The time is the
        // longest stretch the UI thread is busy.
        const double ms = longestStall([&] {
            search->setText(narrow ? QStringLiteral("memo ") : QStringLiteral("memo 1"));
            window.repaint();
        });
        state.SetIterationTime(ms / 1e3);
        narrow = !narrow;
    }
}
BENCHMARK(BM_RegisterFilterKeystroke)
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

void BM_RegisterModelFill50k(benchmark::State& state) {
    TransactionFilters f;
    f.accountId = fixture().account;
    const QList<Transaction> rows = listTransactions(f);
    RegisterModel model;
    for (auto _ : state) model.setEntries(rows, 1000000);
}
BENCHMARK(BM_RegisterModelFill50k)->Unit(benchmark::kMillisecond);

void BM_RegisterScrollToOldestAndPaint(benchmark::State& state) {
    fixture();
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/transactions"));
    window.show();
    QApplication::processEvents();
    auto* page = qobject_cast<TransactionsPage*>(window.currentScreen());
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

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
