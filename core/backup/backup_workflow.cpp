#include "core/backup/backup_workflow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "core/crypto/master_key.h"
#include "core/crypto/primitives.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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

// Removes a file of the work folder however the step that made it ends; a failure to remove is
// ignored (the next start clears the folder).
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() {
        if (!path.isEmpty()) QFile::remove(path);
    }
};

// A name no other file of this run takes in the work folder.
QString workFileName(const QString& prefix, const QString& suffix) {
    static std::atomic<int> counter{0};
    return prefix + QString::number(appClock().nowUtc().toMSecsSinceEpoch()) + QLatin1Char('-') +
           QString::number(++counter) + suffix;
}

// Written to disk before it takes a name the user or the restore swap relies on.
void syncAndClose(QFile& f) {
    if (!f.flush()) throw UserError(f.fileName() + QStringLiteral(": ") + f.errorString());
#ifdef Q_OS_UNIX
    if (::fsync(f.handle()) != 0)
        throw UserError(f.fileName() + QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(errno)));
#endif
    f.close();
    if (f.error() != QFileDevice::NoError)
        throw UserError(f.fileName() + QStringLiteral(": ") + f.errorString());
}

// Copies through QSaveFile, a piece at a time: the target holds the old file or the whole copy.
void copyWhole(const QString& from, const QString& target) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw UserError(from + QStringLiteral(": ") + in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw UserError(target + QStringLiteral(": ") + out.errorString());
    QByteArray buffer(qsizetype(kBackupChunkBytes), Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) throw UserError(from + QStringLiteral(": ") + in.errorString());
        if (n == 0) break;
        if (out.write(buffer.constData(), n) != n)
            throw UserError(target + QStringLiteral(": ") + out.errorString());
    }
    if (!out.commit()) throw UserError(target + QStringLiteral(": ") + out.errorString());
}

// Puts a finished file of the work folder under `target`, which holds either its old file or
// the whole new one at every moment. A rename where both are on one file system (the file keeps
// the permissions of the one it replaces, as a save over it would), else a copy.
void moveInto(const QString& from, const QString& target) {
    const QFileInfo existing(target);
    // A link is written through, as a save would, rather than replaced by a file.
    if (!existing.isSymLink()) {
        if (existing.exists()) QFile::setPermissions(from, existing.permissions());
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) ==
            0)
            return;
        if (errno != EXDEV)
            throw UserError(target + QStringLiteral(": ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
    }
    copyWhole(from, target);
    QFile::remove(from);
}

// Holds the connection's page cache small while a backup passes over the database once. The
// integrity check reads every page, and VACUUM INTO gives its output a cache as large as the
// main one; at the app's usual size the two would hold 64 MB of pages that are never read
// twice. The size in use before comes back afterwards.
class SmallPageCache {
public:
    SmallPageCache() {
        const DbRows rows = dbSelect(QStringLiteral("PRAGMA cache_size"));
        if (rows.isEmpty()) return;
        before_ = rows.first().integer(QStringLiteral("cache_size"));
        dbExecute(QStringLiteral("PRAGMA cache_size = -2048"));  // 2 MiB, SQLite's default
    }
    ~SmallPageCache() {
        if (!before_) return;
        try {
            dbExecute(QStringLiteral("PRAGMA cache_size = %1").arg(*before_));
        } catch (...) {
        }
    }
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    std::optional<qint64> before_;
};

const QRegularExpression& safetyBackupPattern() {
    static const QRegularExpression re(
        QStringLiteral("^before-restore-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}\\.tvobak$"));
    return re;
}

// Keeps kSafetyBackupsKept safety backups: the one just written and the newest of the others by
// the time in their names. Files of any other name are the user's and stay.
void pruneSafetyBackups(const QString& dir, const QString& justWritten) {
    const QString kept = QFileInfo(justWritten).fileName();
    QStringList others;
    for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        if (n != kept && safetyBackupPattern().match(n).hasMatch()) others << n;
    std::sort(others.begin(), others.end(), std::greater<>());
    for (qsizetype i = kSafetyBackupsKept - 1; i < others.size(); ++i)
        QFile::remove(QDir(dir).filePath(others[i]));
}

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

QString backupWorkDir() {
    const QDir config(configDir());
    const QString path = config.filePath(QString::fromLatin1(kBackupWorkFolder));
    const QFileInfo info(path);
    if (info.isSymLink()) QFile::remove(path);  // never a way out of the data folder
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFileInfo(path).isDir()) {
        config.mkpath(QStringLiteral("."));
        if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir())
            throw UserError(path + QStringLiteral(": the folder could not be made"));
    }
    QFile::setPermissions(path, ownerOnly);
    return path;
}

void removeBackupLeftovers(const QString& configDir) {
    try {
        const QDir dir(configDir);
        if (configDir.isEmpty() || !dir.exists()) return;
        static const QRegularExpression snapshot(
            QStringLiteral("^backup-tmp-\\d+\\.db(-journal|-wal|-shm)?$"));
        for (const QString& n : dir.entryList({QStringLiteral("backup-tmp-*")}, QDir::Files))
            if (snapshot.match(n).hasMatch()) QFile::remove(dir.filePath(n));
        const QString work = dir.filePath(QString::fromLatin1(kBackupWorkFolder));
        if (QFileInfo(work).isSymLink())
            QFile::remove(work);
        else if (QFileInfo(work).isDir())
            QDir(work).removeRecursively();
    } catch (...) {
    }
}

PreparedBackup::~PreparedBackup() {
    if (!moved_) QFile::remove(path_);
}

qint64 PreparedBackup::size() const { return QFileInfo(path_).size(); }

std::shared_ptr<PreparedBackup> makeBackup(const QString& passphrase) {
    RemoveOnExit cleanup;
    QDir work;
    {
        const SmallPageCache smallCache;
        const DbRows check = dbSelect(QStringLiteral("PRAGMA integrity_check"));
        if (check.size() != 1 ||
            check.first().text(QStringLiteral("integrity_check")) != QStringLiteral("ok"))
            throw UserError(kIntegrityFailed);
        work.setPath(backupWorkDir());
        cleanup.path = work.filePath(
            QStringLiteral("backup-tmp-%1.db").arg(appClock().nowUtc().toMSecsSinceEpoch()));
        // The path travels as a bound value, so no character in it can change the statement.
        dbExecute(QStringLiteral("VACUUM INTO $1"), {cleanup.path});
    }
    const QString& snapshot = cleanup.path;

    const QString keyHex = onMainThread([] { return getMasterKeyHex(); });
    const int version = schemaVersion();

    auto prepared = std::make_shared<PreparedBackup>(
        work.filePath(workFileName(QStringLiteral("backup-"), QStringLiteral(".tvobak"))));
    QFile in(snapshot);
    if (!in.open(QIODevice::ReadOnly))
        throw UserError(snapshot + QStringLiteral(": ") + in.errorString());
    QFile out(prepared->path());
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw UserError(prepared->path() + QStringLiteral(": ") + out.errorString());
    writeBackup(in, in.size(), keyHex, passphrase, version, appVersionText(), out);
    syncAndClose(out);
    return prepared;
}

QByteArray makeBackupBytes(const QString& passphrase) {
    return readWholeFile(makeBackup(passphrase)->path());
}

std::optional<QString> saveBackup(PreparedBackup& backup) {
    const Services& s = requireServices();
    if (backup.moved()) throw UserError(QStringLiteral("This backup has already been saved"));
    const std::optional<QString> path = s.dialogs->saveFile(
        QStringLiteral("Save backup"), proposedBackupName(appClock().nowUtc()), backupFileFilter());
    if (!path || path->isEmpty()) return std::nullopt;
    moveInto(backup.path(), *path);
    backup.markMoved();
    setLastBackup(appClock().nowUtc().toUTC().toString(Qt::ISODateWithMs));
    return path;
}

std::optional<QString> backupToFile(const QString& passphrase) {
    const std::shared_ptr<PreparedBackup> backup = makeBackup(passphrase);
    return saveBackup(*backup);
}

std::optional<QString> chooseBackupFile() {
    const std::optional<QString> path = requireServices().dialogs->openFile(
        QStringLiteral("Choose a backup file"), backupFileFilter());
    if (!path || path->isEmpty()) return std::nullopt;
    return path;
}

namespace {
QFile& openForReading(QFile& f) {
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(f.fileName() + QStringLiteral(": ") + f.errorString());
    return f;
}
}  // namespace

BackupHeader peekBackup(const QString& path) {
    QFile f(path);
    return readBackupHeader(openForReading(f)).header;
}

QString stageRestore(const QString& path, const QString& passphrase) {
    const QDir work(backupWorkDir());
    // The decrypted database waits in the work folder until the tag has vouched for it and the
    // safety backup is written; only then does it take the name the restore swap looks for.
    PreparedBackup staged(
        work.filePath(workFileName(QStringLiteral("restore-"), QStringLiteral(".db"))));
    OpenedBackupKey opened;
    {
        QFile in(path);
        openForReading(in);
        QFile out(staged.path());
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw UserError(staged.path() + QStringLiteral(": ") + out.errorString());
        opened = openBackup(in, passphrase, &out);
        syncAndClose(out);
    }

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
    {
        const std::shared_ptr<PreparedBackup> backup = makeBackup(passphrase);
        moveInto(backup->path(), safety);
        backup->markMoved();
    }
    pruneSafetyBackups(dir.filePath(QStringLiteral("backups")), safety);

    moveInto(staged.path(), dir.filePath(QStringLiteral("restore-staged.db")));
    staged.markMoved();

    onMainThread([&] { requireServices().host->stageRestoreKey(opened.keyHex); });
    opened.keyHex.fill(QLatin1Char('0'));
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
