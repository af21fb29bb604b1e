// Backing up and restore-staging a 100 MB live database through the workflow, against the floor
// of the same work done by the command-line tools in the same run: `sqlite3` for VACUUM INTO and
// `openssl` for PBKDF2-HMAC-SHA256 with 600000 rounds and AES-256 over the database (the `enc`
// tool offers no GCM, so CTR, the cipher GCM is built on, stands in for it).
//
// Peak memory is the resident-set high-water mark. It only grows within a process, so run one
// row per process to read each row's own peak, e.g.
//   bench_backup_workflow --benchmark_filter=BackupToFile
// MakeBackupBytes reads the finished file into memory by its nature; BackupToFile, StageRestore
// and VerifyBackup are the paths the screen and tallivo-cli take, and stream.
// The command-line rows report the largest tool process instead, and the tools' own wall time.
#include "core/backup/backup_workflow.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <algorithm>
#include <functional>

#include "bench/support/bench_env.h"
#include "core/backup/backup_file.h"
#include "core/db/db.h"
#include "core/platform/file_dialogs.h"
#include "core/platform/services.h"

using namespace tallivo;

namespace {

const QString kPass = QStringLiteral("a long and memorable passphrase");
constexpr int kFillerRows = 25000;  // x 4000 random bytes: about 100 MB of pages

/// The shared bench fixture with a live database of about 100 MB and a backup file of it.
struct World {
    bench::BenchEnv env;
    QString backupFile;
    QString liveDb;

    World() {
        dbExecute(QStringLiteral("CREATE TABLE filler (b BLOB)"));
        dbExecute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                 "WHERE x < $1) INSERT INTO filler SELECT randomblob(4000) FROM c"),
                  {kFillerRows});
        liveDb = QDir(env.paths.config).filePath(QStringLiteral("tallivo.db"));
        backupFile = env.root.filePath(QStringLiteral("bench.tvobak"));
        // Moved, not read into memory, so the fixture adds nothing to any row's peak.
        const std::shared_ptr<PreparedBackup> made = makeBackup(kPass);
        QFile::remove(backupFile);
        if (QFile::rename(made->path(), backupFile)) made->markMoved();
    }
};

World& world() {
    static World w;
    return w;
}

double peakRssMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // Linux reports KiB
}

// The fixture's own peak (making a 100 MB database fills the connection's page cache) is part of
// peak_rss_MB; peak_rise_MB is how far the row's work pushed the peak above it.
void reportPeak(benchmark::State& state, double fixturePeakMB) {
    state.counters["peak_rss_MB"] = peakRssMB();
    state.counters["peak_rise_MB"] = peakRssMB() - fixturePeakMB;
    state.counters["db_MB"] = double(QFile(world().liveDb).size()) / (1024.0 * 1024.0);
}

const QString kKeyHex = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);
const QString kIvHex = QStringLiteral("000102030405060708090a0b0c0d0e0f");

// The tools are started from a small python3 process rather than from this one: a child forked
// from this process would count this process's 300 MB as its own peak.
const char* const kRunner = R"py(
import json, resource, subprocess, sys, time
t = time.monotonic()
for c in json.loads(sys.argv[1]):
    subprocess.run(c, check=True, stdout=subprocess.DEVNULL)
print(time.monotonic() - t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
)py";

struct CliRun {
    bool ok = false;
    double seconds = 0;
    double peakMB = 0;
};

CliRun runTools(const QList<QStringList>& commands) {
    QJsonArray list;
    for (const QStringList& c : commands) list.append(QJsonArray::fromStringList(c));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(kRunner),
             QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
    CliRun r;
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return r;
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '));
    if (out.size() != 2) return r;
    r.ok = true;
    r.seconds = out[0].toDouble();
    r.peakMB = out[1].trimmed().toDouble() / 1024.0;  // KiB
    return r;
}

QStringList derive() {
    return {QStringLiteral("openssl"), QStringLiteral("kdf"),
            QStringLiteral("-keylen"), QStringLiteral("32"),
            QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA256"),
            QStringLiteral("-kdfopt"), QStringLiteral("pass:") + kPass,
            QStringLiteral("-kdfopt"), QStringLiteral("hexsalt:00112233445566778899aabbccddeeff"),
            QStringLiteral("-kdfopt"), QStringLiteral("iter:600000"),
            QStringLiteral("PBKDF2")};
}

QStringList cipher(const QString& in, const QString& out, bool decrypt) {
    QStringList args{QStringLiteral("openssl"),
                     QStringLiteral("enc"),
                     QStringLiteral("-aes-256-ctr"),
                     QStringLiteral("-K"),
                     kKeyHex,
                     QStringLiteral("-iv"),
                     kIvHex,
                     QStringLiteral("-in"),
                     in,
                     QStringLiteral("-out"),
                     out};
    if (decrypt) args << QStringLiteral("-d");
    return args;
}

QStringList snapshot(const QString& out) {
    return {QStringLiteral("sqlite3"), world().liveDb, QStringLiteral("VACUUM INTO '%1'").arg(out)};
}

void runFloor(benchmark::State& state, const std::function<QList<QStringList>()>& commands) {
    double peak = 0;
    for (auto _ : state) {
        const CliRun r = runTools(commands());
        if (!r.ok) {
            state.SkipWithError("a command-line tool failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peakMB);
    }
    state.counters["peak_child_rss_MB"] = peak;
    state.counters["db_MB"] = double(QFile(world().liveDb).size()) / (1024.0 * 1024.0);
}

// --- the workflow ---------------------------------------------------------------------------

void BM_MakeBackupBytes_100MB(benchmark::State& state) {
    world();
    const double fixturePeak = peakRssMB();
    for (auto _ : state) benchmark::DoNotOptimize(makeBackupBytes(kPass));
    reportPeak(state, fixturePeak);
}

void BM_StageRestore_100MB(benchmark::State& state) {
    World& w = world();
    const double fixturePeak = peakRssMB();
    for (auto _ : state) {
        benchmark::DoNotOptimize(stageRestore(w.backupFile, kPass));
        state.PauseTiming();
        cancelRestore();
        QDir(QDir(w.env.paths.config).filePath(QStringLiteral("backups"))).removeRecursively();
        state.ResumeTiming();
    }
    reportPeak(state, fixturePeak);
}

/// Answers the save dialog with one path, as the user choosing a file would.
class SaveTo final : public FileDialogs {
public:
    explicit SaveTo(QString path) : path_(std::move(path)) {}
    std::optional<QString> openFile(const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return path_;
    }

private:
    QString path_;
};

// The Back up button and `tallivo-cli backup`: snapshot, encrypt into the work folder, save.
void BM_BackupToFile_100MB(benchmark::State& state) {
    World& w = world();
    const double fixturePeak = peakRssMB();
    SaveTo dialogs(w.env.root.filePath(QStringLiteral("saved.tvobak")));
    const Services before = services();
    Services withSave = before;
    withSave.dialogs = &dialogs;
    installServices(withSave);
    for (auto _ : state) benchmark::DoNotOptimize(backupToFile(kPass));
    installServices(before);
    reportPeak(state, fixturePeak);
}

// `tallivo-cli verify-backup` with the passphrase: decrypted and checked, nothing written.
void BM_VerifyBackup_100MB(benchmark::State& state) {
    World& w = world();
    const double fixturePeak = peakRssMB();
    for (auto _ : state) {
        QFile f(w.backupFile);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(openBackup(f, kPass, nullptr));
    }
    reportPeak(state, fixturePeak);
}

// --- the same work by the command-line tools -----------------------------------------------

void BM_CliFloor_Backup_100MB(benchmark::State& state) {
    World& w = world();
    const QString snap = w.env.root.filePath(QStringLiteral("cli-snap.db"));
    const QString enc = w.env.root.filePath(QStringLiteral("cli.enc"));
    runFloor(state, [&] {
        QFile::remove(snap);
        return QList<QStringList>{snapshot(snap), derive(), cipher(snap, enc, false)};
    });
}

void BM_CliFloor_StageRestore_100MB(benchmark::State& state) {
    World& w = world();
    const QString snap = w.env.root.filePath(QStringLiteral("cli-snap.db"));
    const QString enc = w.env.root.filePath(QStringLiteral("cli.enc"));
    const QString staged = w.env.root.filePath(QStringLiteral("cli-staged.db"));
    const QString safety = w.env.root.filePath(QStringLiteral("cli-safety.enc"));
    QFile::remove(snap);
    if (!runTools({snapshot(snap), cipher(snap, enc, false)}).ok) {
        state.SkipWithError("a command-line tool failed");
        return;
    }
    // Open the backup (derive, decrypt), then the safety backup (snapshot, derive, encrypt).
    runFloor(state, [&] {
        QFile::remove(snap);
        return QList<QStringList>{derive(), cipher(enc, staged, true), snapshot(snap), derive(),
                                  cipher(snap, safety, false)};
    });
}

}  // namespace

BENCHMARK(BM_MakeBackupBytes_100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CliFloor_Backup_100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_StageRestore_100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BackupToFile_100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VerifyBackup_100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CliFloor_StageRestore_100MB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

int main(int argc, char** argv) {
    // No application object: the workflow then calls the host directly on this thread.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    installServices(Services{});
    return 0;
}
