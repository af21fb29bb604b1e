// Cost of making and opening a backup of a 20 MB database. Key derivation (600000 rounds of
// PBKDF2-HMAC-SHA256) is measured on its own so its share of the total is visible; the AES-GCM
// rows are the cipher over the same payload. The peak resident set (getrusage) is reported
// per row; run one row per process (--benchmark_filter) to see each one's own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "core/backup/backup_file.h"
#include "core/crypto/primitives.h"

using namespace tallivo;

namespace {

constexpr qsizetype kDbBytes = 20 * 1024 * 1024;
const QString kKey =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kPass = QStringLiteral("a long and memorable passphrase");

const QByteArray& database() {
    static const QByteArray db = [] {
        QByteArray d("SQLite format 3", 16);
        d.reserve(kDbBytes);
        quint32 x = 2463534242u;
        while (d.size() < kDbBytes) {  // xorshift: incompressible, like page data
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            d.append(char(x & 0xff));
        }
        return d;
    }();
    return db;
}

void reportPeak(benchmark::State& state) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_MB"] = double(u.ru_maxrss) / 1024.0;  // Linux reports KiB
    state.counters["db_MB"] = double(kDbBytes) / (1024.0 * 1024.0);
}

void BM_Pbkdf2_600000(benchmark::State& state) {
    const QByteArray salt = crypto::randomBytes(16);
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::pbkdf2Sha256(kPass.toUtf8(), salt, kBackupKdfIterations));
}

void BM_AesGcmEncrypt_20MB(benchmark::State& state) {
    const QByteArray key(32, 'k'), iv(12, 'i');
    const QByteArray& db = database();
    for (auto _ : state) benchmark::DoNotOptimize(crypto::aesGcmEncrypt(key, iv, db, "header"));
    state.SetBytesProcessed(state.iterations() * db.size());
    reportPeak(state);
}

void BM_AesGcmDecrypt_20MB(benchmark::State& state) {
    const QByteArray key(32, 'k'), iv(12, 'i');
    const QByteArray sealed = crypto::aesGcmEncrypt(key, iv, database(), "header");
    for (auto _ : state) benchmark::DoNotOptimize(crypto::aesGcmDecrypt(key, iv, sealed, "header"));
    state.SetBytesProcessed(state.iterations() * sealed.size());
    reportPeak(state);
}

void BM_MakeBackupFile_20MB(benchmark::State& state) {
    const QByteArray& db = database();
    for (auto _ : state)
        benchmark::DoNotOptimize(makeBackupFile(db, kKey, kPass, 8, QStringLiteral("2.0.2")));
    reportPeak(state);
}

void BM_OpenBackupFile_20MB(benchmark::State& state) {
    const QByteArray file = makeBackupFile(database(), kKey, kPass, 8, QStringLiteral("2.0.2"));
    for (auto _ : state) benchmark::DoNotOptimize(openBackupFile(file, kPass));
    reportPeak(state);
}

}  // namespace

BENCHMARK(BM_Pbkdf2_600000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesGcmEncrypt_20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesGcmDecrypt_20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeBackupFile_20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBackupFile_20MB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
