// "Print all" on the Print Queue screen with 300 queued checks (three accounts of 100), through
// the real screen: decrypting, drawing off the UI thread, writing and opening one document per
// account and marking every check printed. Also reports the longest stretch in which the event
// loop could not run (a timer asks every 5 ms), the measure of a frozen window.
#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "core/platform/credential_store.h"
#include "core/platform/services.h"
#include "host/host_commands_impl.h"
#include "ui/main_window.h"
#include "ui/pages/queue_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace tallivo;

namespace {

constexpr int kAccounts = 3;
constexpr int kPerAccount = 100;

class BenchPaths final : public AppPaths {
public:
    QString config, temp, resources;
    QString configDir() const override { return config; }
    QString tempDir() const override { return temp; }
    QString resourceDir() const override { return resources; }
};

class CountingOpener final : public Opener {
public:
    int opened = 0;
    void openFile(const QString& path) override {
        ++opened;
        QFile::remove(path);  // 300 checks a run: keep the disk clean
    }
    void openUrl(const QString&) override {}
};

struct Fixture {
    QTemporaryDir root;
    BenchPaths paths;
    InMemoryCredentialStore credentials;
    SystemClock clock;
    CountingOpener opener;
    std::unique_ptr<HostCommandsImpl> host;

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
    ~Fixture() {
        resetDatabaseForTesting();
        resetMasterKeyForTesting();
        installServices(Services{});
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
        const qint64 printed = dbSelect(QStringLiteral(
            "SELECT COUNT(*) AS n FROM transactions WHERE status='printed'")).first().integer(QStringLiteral("n"));
        if (printed != kAccounts * kPerAccount) state.SkipWithError("not every check was printed");
        state.ResumeTiming();
    }
    state.counters["documents_opened"] = fx.opener.opened;
    state.counters["worst_ui_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_PrintAll300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
