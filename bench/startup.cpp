// Start-up time: from starting the process to the main window shown with its first screen, on a
// brand-new configuration directory (so the database is created and migrated), against a bare Qt
// window started the same way.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {

QString g_self;

// Starts a program, waits for its "shown" line and returns the seconds that took; the process
// is then left to quit on its own.
double timeUntilShown(const QString& program, const QStringList& args, const QString& configDir,
                      benchmark::State& state) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), configDir);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));  // never touch a real keychain
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    QByteArray out;
    while (!out.contains("tallivo: shown")) {
        if (!p.waitForReadyRead(30000)) {
            state.SkipWithError("the process never reported that its window was shown");
            return 0;
        }
        out += p.readAllStandardOutput();
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    p.waitForFinished(30000);
    return seconds;
}

QString tallivoBinary() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tallivo"));
}

void BM_TallivoStartupNewDatabase(benchmark::State& state) {
    if (!QFile::exists(tallivoBinary())) {
        state.SkipWithError("build the tallivo target first");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;  // a new computer: no database yet
        state.SetIterationTime(
            timeUntilShown(tallivoBinary(), {QStringLiteral("--exit-when-shown")}, dir.path(), state));
        if (!QFile::exists(dir.filePath(QStringLiteral("tallivo.db"))))
            state.SkipWithError("the start did not create tallivo.db");
    }
}

void BM_BareQtWindow(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        state.SetIterationTime(timeUntilShown(g_self, {QStringLiteral("--bare-window")}, dir.path(), state));
    }
}

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_TallivoStartupNewDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// The baseline child: an empty 1200 x 800 window, shown, then quit.
int runBareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(1200, 800);
    w.show();
    QTimer::singleShot(0, &app, [] {
        std::fputs("tallivo: shown\n", stdout);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare-window") == 0) return runBareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
