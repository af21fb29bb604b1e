/*
 * Builds and tears down the benchmark environment. The constructor points the paths into a
 * temporary folder, installs the fakes and the host as services, and empties the database and
 * master key caches. The destructor empties those caches again before it takes the services out.
 */
#include "bench/support/bench_env.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>

#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "host/host_commands_impl.h"

namespace tallivo::bench {

void BenchOpener::openFile(const QString& path) {
    ++opened;
    // Each call is counted, whether or not the file is then removed.
    if (removeOpened_) QFile::remove(path);
}

BenchEnv::BenchEnv(bool removeOpened) : opener(removeOpened) {
    paths.config = root.filePath(QStringLiteral("config"));
    paths.temp = root.filePath(QStringLiteral("tmp"));
    // The source tree's root holds resources/ (the MICR font).
    paths.resources = QStringLiteral(TALLIVO_SOURCE_ROOT);
    QDir().mkpath(paths.temp);
    host = std::make_unique<HostCommandsImpl>(credentials, paths, nullptr);
    Services s;
    s.clock = &clock;
    s.credentials = &credentials;
    s.paths = &paths;
    s.opener = &opener;
    s.dialogs = &dialogs;
    s.host = host.get();
    installServices(s);
    resetDatabaseForTesting();
    resetMasterKeyForTesting();
}

BenchEnv::~BenchEnv() {
    resetDatabaseForTesting();
    resetMasterKeyForTesting();
    installServices(Services{});
}

// Adds whole seconds and nanoseconds as milliseconds: tv_sec 2 and tv_nsec 500,000,000 give 2000 +
// 500 = 2500 ms.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int benchMain(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tallivo::bench
