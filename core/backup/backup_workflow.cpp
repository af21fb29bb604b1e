#include "core/backup/backup_workflow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSaveFile>
#include <QSemaphore>
#include <QThread>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "core/crypto/master_key.h"
#include "core/crypto/primitives.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

namespace tallivo {

namespace {

const QString kIntegrityFailed = QStringLiteral(
    "The database failed its integrity check, so a backup was not made. Nothing has been changed.");

// The host's commands talk to the credential store, which answers on the main thread only; work
// running on a worker thread hands them over and waits for the answer. The wait gives up when
// the application is closing (its main thread then no longer answers), and a call given up on
// is never run afterwards.
template <typename F>
auto onMainThread(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return f();
    struct Call {
        std::mutex mutex;
        bool abandoned = false;
        QSemaphore done;
        std::exception_ptr failure;
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        app,
        [call, &f] {
            std::lock_guard lock(call->mutex);
            if (call->abandoned) return;
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    call->result.emplace(true);
                } else {
                    call->result.emplace(f());
                }
            } catch (...) {
                call->failure = std::current_exception();
            }
            call->done.release();
        },
        Qt::QueuedConnection);
    while (!call->done.tryAcquire(1, 100)) {
        if (QCoreApplication::closingDown() || !QCoreApplication::instance()) {
            std::lock_guard lock(call->mutex);
            if (!call->result && !call->failure) {
                call->abandoned = true;
                throw UserError(QStringLiteral("The application is closing"));
            }
        }
    }
    std::lock_guard lock(call->mutex);
    if (call->failure) std::rethrow_exception(call->failure);
    if constexpr (!std::is_void_v<R>) return std::move(*call->result);
}

const Services& requireServices() {
    const Services& s = services();
    if (!s.paths || !s.host || !s.dialogs)
        throw UserError(QStringLiteral("The application's facilities are not available"));
    return s;
}

QString configDir() { return requireServices().paths->configDir(); }

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(path + QStringLiteral(": ") + f.errorString());
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw UserError(path + QStringLiteral(": ") + f.errorString());
    return bytes;
}

// A file the user keeps is never left half-written under its final name.
void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw UserError(path + QStringLiteral(": ") + f.errorString());
}

// Removes the snapshot however the backup ends; a failure to remove is ignored.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

}  // namespace

QString appVersionText() { return QStringLiteral(TALLIVO_VERSION); }

DataCounts dataCounts() {
    const DbRows rows = dbSelect(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM accounts) AS accounts,"
                       " (SELECT COUNT(*) FROM transactions WHERE type = 'check') AS checks,"
                       " (SELECT COUNT(*) FROM transactions) AS transactions,"
                       " (SELECT COUNT(*) FROM loans) AS loans,"
                       " (SELECT COUNT(*) FROM loan_events) AS payments,"
                       " (SELECT COUNT(*) FROM contacts) AS contacts"));
    DataCounts c;
    if (rows.isEmpty()) return c;
    const DbRow& r = rows.first();
    c.accounts = r.integer(QStringLiteral("accounts"));
    c.checks = r.integer(QStringLiteral("checks"));
    c.transactions = r.integer(QStringLiteral("transactions"));
    c.loans = r.integer(QStringLiteral("loans"));
    c.payments = r.integer(QStringLiteral("payments"));
    c.contacts = r.integer(QStringLiteral("contacts"));
    return c;
}

QString proposedBackupName(const QDateTime& nowUtc) {
    return QStringLiteral("Tallivo-backup-") + nowUtc.toUTC().date().toString(Qt::ISODate) +
           QStringLiteral(".tvobak");
}

QString safetyBackupName(const QDateTime& nowUtc) {
    QString stamp = nowUtc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("before-restore-") + stamp + QStringLiteral(".tvobak");
}

QString backupFileFilter() { return QStringLiteral("Tallivo backup (*.tvobak)"); }

QByteArray makeBackupBytes(const QString& passphrase) {
    const DbRows check = dbSelect(QStringLiteral("PRAGMA integrity_check"));
    if (check.size() != 1 ||
        check.first().text(QStringLiteral("integrity_check")) != QStringLiteral("ok"))
        throw UserError(kIntegrityFailed);

    const QString snapshot =
        QDir(configDir())
            .filePath(
                QStringLiteral("backup-tmp-%1.db").arg(appClock().nowUtc().toMSecsSinceEpoch()));
    const RemoveOnExit cleanup{snapshot};
    // The path travels as a bound value, so no character in it can change the statement.
    dbExecute(QStringLiteral("VACUUM INTO $1"), {snapshot});

    QByteArray database = readWholeFile(snapshot);
    const QString keyHex = onMainThread([] { return getMasterKeyHex(); });
    const int version = schemaVersion();
    QByteArray file = makeBackupFile(database, keyHex, passphrase, version, appVersionText());
    crypto::wipe(database);
    return file;
}

std::optional<QString> saveBackupBytes(const QByteArray& bytes) {
    const Services& s = requireServices();
    const std::optional<QString> path = s.dialogs->saveFile(
        QStringLiteral("Save backup"), proposedBackupName(appClock().nowUtc()), backupFileFilter());
    if (!path || path->isEmpty()) return std::nullopt;
    writeWholeFile(*path, bytes);
    setLastBackup(appClock().nowUtc().toUTC().toString(Qt::ISODateWithMs));
    return path;
}

std::optional<QString> backupToFile(const QString& passphrase) {
    const QByteArray bytes = makeBackupBytes(passphrase);
    return saveBackupBytes(bytes);
}

std::optional<QString> chooseBackupFile() {
    const std::optional<QString> path = requireServices().dialogs->openFile(
        QStringLiteral("Choose a backup file"), backupFileFilter());
    if (!path || path->isEmpty()) return std::nullopt;
    return path;
}

BackupHeader peekBackup(const QString& path) {
    return readBackupHeader(readWholeFile(path)).header;
}

QString stageRestore(const QString& path, const QString& passphrase) {
    OpenedBackup opened = openBackupFile(readWholeFile(path), passphrase);

    const int current = schemaVersion();
    if (opened.header.schemaVersion > current)
        throw UserError(
            QStringLiteral("This backup was made by a newer version of Tallivo (database "
                           "version %1; this app understands up to %2). Update the app "
                           "first.")
                .arg(opened.header.schemaVersion)
                .arg(current));

    const QDir dir(configDir());
    dir.mkpath(QStringLiteral("backups"));
    const QString safety =
        dir.filePath(QStringLiteral("backups/") + safetyBackupName(appClock().nowUtc()));
    writeWholeFile(safety, makeBackupBytes(passphrase));

    writeWholeFile(dir.filePath(QStringLiteral("restore-staged.db")), opened.database);
    crypto::wipe(opened.database);

    onMainThread([&] { requireServices().host->stageRestoreKey(opened.keyHex); });
    return safety;
}

QDateTime parseBackupTime(const QString& iso) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
std::optional<qint64> msSince(const std::optional<QString>& iso, const QDateTime& nowUtc) {
    if (!iso) return std::nullopt;
    const QDateTime t = parseBackupTime(*iso);
    if (!t.isValid()) return std::nullopt;
    return t.msecsTo(nowUtc);
}
}  // namespace

bool lastBackupIsOld(const std::optional<QString>& lastBackupIso, const QDateTime& nowUtc) {
    const std::optional<qint64> age = msSince(lastBackupIso, nowUtc);
    if (!age) return true;
    // Whole days, rounded down; a time in the future is no days old.
    return *age > 0 && *age / kDayMs > 30;
}

bool backupOverdue(const std::optional<QString>& lastBackupIso, const QDateTime& nowUtc) {
    const std::optional<qint64> age = msSince(lastBackupIso, nowUtc);
    if (!age) return true;
    return *age > 30 * kDayMs;
}

void cancelRestore() {
    try {
        onMainThread([] {
            if (HostCommands* host = services().host) host->cancelRestore();
        });
    } catch (...) {
    }
}

void restartApp() {
    onMainThread([] { requireServices().host->restartApp(); });
}

}  // namespace tallivo
