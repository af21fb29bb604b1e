// "Print all" on the Print Queue screen with 300 queued checks (three accounts of 100), through
// the real screen: decrypting, drawing off the UI thread, writing and opening one document per
// account and marking every check printed. Also reports the longest stretch in which the event
// loop could not run (a timer asks every 5 ms), the measure of a frozen window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "bench/support/bench_env.h"
#include "core/db/db.h"
#include "ui/main_window.h"
#include "ui/pages/queue_page.h"

using namespace tallivo;

namespace {

constexpr int kAccounts = 3;
constexpr int kPerAccount = 100;

struct Fixture {
    // The documents of 300 checks a run are deleted as soon as they are "opened".
    bench::BenchEnv env{true};

    Fixture() {
        for (int a = 0; a < kAccounts; ++a) {
            AccountForm f;
            f.name = QStringLiteral("Account %1").arg(a + 1);
            f.holder_name = QStringLiteral("John Smith");
            f.holder_address1 = QStringLiteral("12 Main St");
            f.holder_city = QStringLiteral("Springfield");
            f.holder_state = QStringLiteral("IL");
            f.holder_zip = QStringLiteral("62701");
            f.bank_name = QStringLiteral("First Bank");
            f.routing_number = QStringLiteral("021000021");
            f.accountNumber = QStringLiteral("12345678%1").arg(a);
            f.is_default = a == 0;
            const qint64 id = saveAccount(f);
            for (int i = 0; i < kPerAccount; ++i) {
                EntryInput in;
                in.accountId = id;
                in.type = EntryType::Check;
                in.date = QStringLiteral("2025-03-01");
                in.payee = QStringLiteral("Payee number %1").arg(i);
                in.memo = QStringLiteral("Invoice %1").arg(i);
                in.amountCents = 1234 + 9876LL * i;
                addEntry(in);
            }
        }
    }
};

void BM_PrintAll300(benchmark::State& state) {
    Fixture fx;
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/"));
    window.show();
    double worstStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dbExecute(QStringLiteral("UPDATE transactions SET status='queued'"));
        window.navigate(QStringLiteral("/queue"));
        QApplication::processEvents();
        auto* page = qobject_cast<QueuePage*>(window.currentScreen());
        if (!page || page->queue().size() != kAccounts * kPerAccount) {
            state.SkipWithError("the queue did not list every check");
            break;
        }
        auto* button = window.findChild<QPushButton*>(QStringLiteral("printAll"));
        QElapsedTimer sinceTick;
        double stall = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        state.ResumeTiming();

        QElapsedTimer t;
        t.start();
        sinceTick.start();
        ticker.start();
        button->click();
        while (page->isPrinting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        ticker.stop();

        state.PauseTiming();
        worstStallMs = std::max(worstStallMs, stall);
        const qint64 printed =
            dbSelect(
                QStringLiteral("SELECT COUNT(*) AS n FROM transactions WHERE status='printed'"))
                .first()
                .integer(QStringLiteral("n"));
        if (printed != kAccounts * kPerAccount) state.SkipWithError("not every check was printed");
        state.ResumeTiming();
    }
    state.counters["documents_opened"] = fx.env.opener.opened;
    state.counters["worst_ui_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_PrintAll300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
