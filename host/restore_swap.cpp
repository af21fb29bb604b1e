#include "host/restore_swap.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/crypto/primitives.h"
#include "host/host_commands_impl.h"

namespace tallivo {

namespace {

const QString kStaged = QStringLiteral("restore-staged.db");
const QString kCurrent = QStringLiteral("tallivo.db");
const QString kWal = QStringLiteral("-wal");
const QString kShm = QStringLiteral("-shm");

// A test hook: TALLIVO_KILL_AT_SWAP_STEP=<step> kills the process right after that step, to
// prove that the next start finishes or undoes the swap from whatever it finds.
void step(int number) {
    static const int killAt = [] {
        const char* v = std::getenv("TALLIVO_KILL_AT_SWAP_STEP");
        return v ? std::atoi(v) : 0;
    }();
    if (killAt == number) std::raise(SIGKILL);
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Makes the directory's entries (renames, creations, removals) durable.
void flushDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool writeFileDurably(const QString& path, const QByteArray& content, QString* error) {
    const QString tmp = path + QStringLiteral(".tmp");
    const int fd =
        ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ok = ::fsync(fd) == 0 && ok;
    int err = errno;
    ::close(fd);
    // Replaced in one step, so a journal is never read half written.
    if (ok && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        *error = path + QStringLiteral(": ") + errnoText(err);
        ::unlink(QFile::encodeName(tmp).constData());
    }
    return ok;
}

// The device and inode of a file: a rename keeps them, so they follow a database through the
// swap whatever name it is under.
QString fileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

// A short check value of a key (HMAC under the key of a fixed label): it tells two keys apart
// without revealing either, so the journal can name keys without holding them.
QString keyCheck(const QString& keyHex) {
    crypto::SecretBytes key(QByteArray::fromHex(keyHex.toLatin1()));
    return QString::fromLatin1(
        crypto::hmacSha256(key.bytes(), QByteArrayLiteral("tallivo restore swap key check"))
            .left(16)
            .toHex());
}

// What the swap wrote down before its first rename.
struct Journal {
    QString replaced;     ///< where the database in use goes (empty: there was none)
    QString restoredKey;  ///< check value of the restored database's key
    QString oldKey;       ///< check value of the master key at the start (empty: none)
    QString restoredId;   ///< file identity of the staged database

    QByteArray text() const {
        return QByteArray("replaced=") + replaced.toUtf8() + "\nrestored-key=" +
               restoredKey.toLatin1() + "\nold-key=" + oldKey.toLatin1() +
               "\nrestored-file=" + restoredId.toLatin1() + '\n';
    }
};

std::optional<Journal> readJournal(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    Journal j;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray name = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (name == "replaced") j.replaced = value;
        else if (name == "restored-key") j.restoredKey = value;
        else if (name == "old-key") j.oldKey = value;
        else if (name == "restored-file") j.restoredId = value;
    }
    return j;
}

QString unchanged(const QString& why) {
    return QStringLiteral("The restore could not be completed: %1. Your data is unchanged.")
        .arg(why);
}

QString tryAgain(const QString& why) {
    return QStringLiteral(
               "The restore could not be completed: %1. Tallivo will try again at the next "
               "start.")
        .arg(why);
}

bool decryptsUnder(const QString& b64, const QByteArray& key) {
    const auto raw = crypto::fromBase64Strict(b64.toLatin1());
    if (!raw || raw->size() < crypto::kGcmIvBytes + crypto::kGcmTagBytes) return false;
    auto plain =
        crypto::aesGcmDecrypt(key, raw->left(crypto::kGcmIvBytes), raw->mid(crypto::kGcmIvBytes));
    if (!plain) return false;
    crypto::wipe(*plain);
    return true;
}

// A database file opened as unchanging: nothing is written beside it, not even a lock.
class ReadOnlyDb {
public:
    explicit ReadOnlyDb(const QString& path) {
        const QByteArray uri =
            QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
        ok_ = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                              nullptr) == SQLITE_OK;
    }
    ~ReadOnlyDb() { sqlite3_close_v2(db_); }
    ReadOnlyDb(const ReadOnlyDb&) = delete;
    ReadOnlyDb& operator=(const ReadOnlyDb&) = delete;
    bool ok() const { return ok_; }
    // The first column of the first row; an empty text when there is no row; nullopt on error.
    std::optional<QString> single(const char* sql) const {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;
        }
        std::optional<QString> out;
        const int r = sqlite3_step(st);
        if (r == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            out = text ? QString::fromUtf8(text) : QString();
        } else if (r == SQLITE_DONE) {
            out = QString();
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

enum class Opens { Yes, No, NoNumbers };

// Whether `keyHex` opens the first stored account number of the database at `path`.
Opens numbersOpenWith(const QString& path, const QString& keyHex) {
    ReadOnlyDb db(path);
    if (!db.ok()) return Opens::NoNumbers;
    const auto number =
        db.single("SELECT account_number_enc FROM accounts WHERE account_number_enc IS NOT NULL "
                  "AND account_number_enc<>'' ORDER BY id LIMIT 1");
    if (!number || number->isEmpty()) return Opens::NoNumbers;
    if (keyHex.size() != 64) return Opens::No;
    crypto::SecretBytes key(QByteArray::fromHex(keyHex.toLatin1()));
    return decryptsUnder(*number, key.bytes()) ? Opens::Yes : Opens::No;
}

// Folds a database's write-ahead log into it, so it can move without a companion. Failures
// leave the log where it is (it then moves with its database).
void checkpoint(const QString& path) {
    if (!QFileInfo::exists(path + kWal)) return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK)
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close_v2(db);  // the last connection removes an emptied log
}

enum class Where { None, Current, Staged, Replaced };

struct Swap {
    const QDir dir;
    CredentialStore& store;
    const SwapFileOps& ops;
    Journal journal;
    Where restored = Where::None;  // where the database of the backup is
    Where old = Where::None;       // where the database from before the restore is

    QString path(const QString& name) const { return dir.filePath(name); }
    QString journalPath() const { return path(QString::fromLatin1(kSwapJournalName)); }
    QString nameOf(Where w) const {
        switch (w) {
            case Where::Current:
                return kCurrent;
            case Where::Staged:
                return kStaged;
            case Where::Replaced:
                return journal.replaced;
            case Where::None:
                break;
        }
        return QString();
    }
    QString pathOf(Where w) const { return path(nameOf(w)); }
    bool exists(const QString& name) const {
        return !name.isEmpty() && QFileInfo::exists(path(name));
    }
    int rename(const QString& from, const QString& to) const {
        return ops.rename(path(from), path(to));
    }

    // Moves a database with its write-ahead log. The log goes first: a log left behind would be
    // replayed into whatever database next takes the name. A log already at the target with
    // none at the source went ahead of this database on an earlier, interrupted move. The
    // index files are rebuilt by SQLite when needed.
    int moveDb(const QString& from, const QString& to, int stepAfterLog = 0) const {
        QFile::remove(path(from + kShm));
        QFile::remove(path(to + kShm));
        bool movedLog = false;
        if (exists(from + kWal)) {
            if (exists(to + kWal)) rename(to + kWal, to + kWal + QStringLiteral(".stale"));
            if (const int err = rename(from + kWal, to + kWal)) return err;
            movedLog = true;
        }
        if (stepAfterLog) step(stepAfterLog);
        if (const int err = rename(from, to)) {
            if (movedLog) rename(to + kWal, from + kWal);
            return err;
        }
        return 0;
    }

    void removeDbFiles(const QString& name) const {
        for (const QString& suffix : {QString(), kWal, kShm}) QFile::remove(path(name + suffix));
    }

    bool saveJournal(QString* error) const {
        if (!writeFileDurably(journalPath(), journal.text(), error)) return false;
        flushDirectory(dir.path());
        return true;
    }
    void dropJournal() const {
        QFile::remove(journalPath());
        flushDirectory(dir.path());
    }

    // Finds the two databases by their files, whatever names an interrupted swap left them
    // under.
    void locate() {
        const QString id = journal.restoredId;
        if (!id.isEmpty()) {
            if (exists(kStaged) && fileIdentity(path(kStaged)) == id)
                restored = Where::Staged;
            else if (exists(kCurrent) && fileIdentity(path(kCurrent)) == id)
                restored = Where::Current;
        }
        if (restored != Where::None) {
            // found by its identity
        } else if (exists(kStaged)) {
            restored = Where::Staged;
        } else if (exists(kCurrent) && (journal.replaced.isEmpty() || exists(journal.replaced))) {
            restored = Where::Current;
        }
        if (exists(kCurrent) && restored != Where::Current)
            old = Where::Current;
        else if (exists(journal.replaced))
            old = Where::Replaced;
    }

    // A log that went ahead of the database in use rejoins it.
    void reunite() const {
        if (journal.replaced.isEmpty()) return;
        const QString r = journal.replaced;
        if (old == Where::Current && !exists(kCurrent + kWal) && !exists(r) && exists(r + kWal))
            rename(r + kWal, kCurrent + kWal);
        if (old == Where::Replaced && !exists(r + kWal) && !exists(kCurrent) &&
            exists(kCurrent + kWal))
            rename(kCurrent + kWal, r + kWal);
    }

    SwapResult stopped(const QString& first, int err1, const QString& second, int err2) const {
        return {SwapOutcome::Stopped,
                QStringLiteral(
                    "Tallivo cannot open your data. While finishing a restore it could not move "
                    "%1 to %2 (%3), nor move %4 back to %2 (%5). Both files are kept as they "
                    "are. Rename one of them to %2 (the first holds the restored backup, the "
                    "second your data from before the restore), then start Tallivo again.")
                    .arg(path(first), path(kCurrent), errnoText(err1), path(second),
                         errnoText(err2)),
                QString()};
    }

    // The keychain cannot be asked which key it holds, so nothing that depends on the key
    // happens. Only a missing tallivo.db is mended, from files alone: it is missing only between
    // the two renames, and the key is never installed before the second.
    SwapResult deferred(const QString& reason) {
        if (!exists(kCurrent)) {
            if (old == Where::Replaced) {
                if (const int err = moveDb(journal.replaced, kCurrent)) {
                    if (restored == Where::Staged) {
                        const int err2 = moveDb(kStaged, kCurrent);
                        if (err2) return stopped(kStaged, err2, journal.replaced, err);
                    } else {
                        return stopped(kStaged, ENOENT, journal.replaced, err);
                    }
                }
            } else if (restored == Where::Staged) {
                checkpoint(pathOf(Where::Staged));
                if (const int err = moveDb(kStaged, kCurrent))
                    return stopped(kStaged, err, journal.replaced, ENOENT);
            }
            flushDirectory(dir.path());
        }
        return {SwapOutcome::Deferred, QString::fromLatin1(kSwapWaitsForKeychain), reason};
    }

    // Puts the database from before the restore back under tallivo.db and the restored one back
    // as the staged file. Only ever called while the stored master key is not the restored
    // database's key. Gives 0, or the result to return when it could not.
    std::optional<SwapResult> putBack() {
        if (restored == Where::Current) {
            checkpoint(path(kCurrent));
            if (exists(kStaged)) rename(kStaged, kStaged + QStringLiteral(".stale"));
            if (const int err = moveDb(kCurrent, kStaged))
                return SwapResult{SwapOutcome::Failed, tryAgain(errnoText(err)), QString()};
            restored = Where::Staged;
        }
        if (old == Where::Replaced) {
            if (const int err = moveDb(journal.replaced, kCurrent)) {
                if (exists(kCurrent)) return SwapResult{SwapOutcome::Failed, tryAgain(errnoText(err)), QString()};
                // Neither database can take the name: opening anything now would make an empty
                // one. A second try of the restored one comes first.
                if (restored == Where::Staged && moveDb(kStaged, kCurrent) == 0) {
                    flushDirectory(dir.path());
                    return SwapResult{SwapOutcome::Failed, tryAgain(errnoText(err)), QString()};
                }
                return stopped(kStaged, err, journal.replaced, err);
            }
            old = Where::Current;
        }
        flushDirectory(dir.path());
        return std::nullopt;
    }

    // The restore cannot go on now; the staged pair stays for the next start.
    SwapResult failAndUndo(const QString& why) {
        if (auto r = putBack()) return *r;
        dropJournal();
        return {SwapOutcome::Failed, unchanged(why), QString()};
    }

    // The restore can never finish: the old data goes back and the staged pair is removed.
    SwapResult abandon(const QString& why) {
        if (auto r = putBack()) return *r;
        removeDbFiles(kStaged);
        try {
            store.remove(QString::fromLatin1(kPendingMasterKeyAccount));
        } catch (const CredentialError&) {
        }
        dropJournal();
        return {SwapOutcome::Discarded, unchanged(why), QString()};
    }

    // Moves the old database aside and the restored one into its place, then makes the
    // restored database's key the master key (unless it already is).
    SwapResult finish(const QString& newKey, bool keyInstalled, qint64 seconds) {
        if (old == Where::Current) {
            if (journal.replaced.isEmpty() || exists(journal.replaced)) {
                journal.replaced = replacedDatabaseName(dir.path(), seconds);
                QString error;
                if (!saveJournal(&error)) return {SwapOutcome::Failed, unchanged(error), QString()};
            }
            if (const int err = moveDb(kCurrent, journal.replaced, 2)) {
                if (keyInstalled) return {SwapOutcome::Failed, tryAgain(errnoText(err)), QString()};
                return failAndUndo(errnoText(err));
            }
            old = Where::Replaced;
            step(3);
        }
        if (restored == Where::Staged) {
            checkpoint(path(kStaged));
            if (exists(kCurrent + kWal) && old != Where::Current)
                rename(kCurrent + kWal, kCurrent + kWal + QStringLiteral(".stale"));
            if (const int err = moveDb(kStaged, kCurrent)) {
                if (!keyInstalled) return failAndUndo(errnoText(err));
                if (exists(kCurrent)) return {SwapOutcome::Failed, tryAgain(errnoText(err)), QString()};
                return stopped(kStaged, err, journal.replaced, EEXIST);
            }
            restored = Where::Current;
        }
        flushDirectory(dir.path());
        step(4);
        if (!keyInstalled) {
            try {
                store.write(QString::fromLatin1(kMasterKeyAccount), newKey);
            } catch (const CredentialError& e) {
                // The write may have landed before the failure was reported: ask again.
                const CredentialAnswer now =
                    readCredential(store, QString::fromLatin1(kMasterKeyAccount));
                if (now.unknown()) return deferred(e.reason());
                if (!now.hasValue() || now.value != newKey) return failAndUndo(e.reason());
            }
            step(5);
        }
        try {
            store.remove(QString::fromLatin1(kPendingMasterKeyAccount));
        } catch (const CredentialError&) {
            // The master item already holds the key; a leftover pending copy is harmless.
        }
        step(6);
        dropJournal();
        // The staged name is free again; nothing of it may wait to join the next restore.
        if (!exists(kStaged)) {
            QFile::remove(path(kStaged + kWal));
            QFile::remove(path(kStaged + kShm));
        }
        step(7);
        return {SwapOutcome::Swapped, QString(), QString()};
    }

    // Whether the stored master key is the restored database's key, decided first by which
    // database's account numbers it opens, and only where neither has any by the journal.
    bool masterIsRestoredKey(const CredentialAnswer& master, const QString& newKey) const {
        if (!master.hasValue()) return false;
        if (!newKey.isEmpty() && master.value == newKey) return true;
        const Opens restoredOpens =
            restored != Where::None ? numbersOpenWith(pathOf(restored), master.value) : Opens::NoNumbers;
        if (restoredOpens == Opens::Yes) return true;
        const Opens oldOpens =
            old != Where::None ? numbersOpenWith(pathOf(old), master.value) : Opens::NoNumbers;
        if (oldOpens == Opens::Yes) return false;
        if (restoredOpens == Opens::No) return false;
        return !journal.restoredKey.isEmpty() && keyCheck(master.value) == journal.restoredKey;
    }

    // A swap an earlier start began and did not finish.
    SwapResult recover(qint64 seconds) {
        locate();
        reunite();
        const CredentialAnswer master =
            readCredential(store, QString::fromLatin1(kMasterKeyAccount));
        const CredentialAnswer pending =
            readCredential(store, QString::fromLatin1(kPendingMasterKeyAccount));
        if (master.unknown()) return deferred(master.reason);
        if (pending.unknown()) return deferred(pending.reason);
        const QString newKey =
            pending.hasValue() && isValidKeyHex(pending.value) ? pending.value : QString();

        if (masterIsRestoredKey(master, newKey)) {
            if (restored == Where::None) {
                // The key is installed but its database is gone: keep what is in use.
                dropJournal();
                return {SwapOutcome::Failed,
                        QStringLiteral("The restore could not be completed: the restored "
                                       "database is no longer there."),
                        QString()};
            }
            return finish(master.value, true, seconds);
        }
        if (newKey.isEmpty())
            return abandon(QStringLiteral("the key that came with the restored data is missing"));
        if (restored == Where::None)
            return abandon(QStringLiteral("the restored database is no longer there"));
        if (numbersOpenWith(pathOf(restored), newKey) == Opens::No)
            return abandon(QStringLiteral(
                "the key that came with the restored data does not open its account numbers"));
        return finish(newKey, false, seconds);
    }
};

}  // namespace

SwapFileOps systemSwapFileOps() {
    SwapFileOps ops;
    ops.rename = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0
                   ? 0
                   : errno;
    };
    return ops;
}

QString replacedDatabaseName(const QString& configDir, qint64 secondsSinceEpoch) {
    const QDir dir(configDir);
    const QString base = QStringLiteral("tallivo.replaced-%1").arg(secondsSinceEpoch);
    QString name = base + QStringLiteral(".db");
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) ||
                    QFileInfo::exists(dir.filePath(name + QStringLiteral("-wal")));
         ++n)
        name = base + QStringLiteral("-%1.db").arg(n);
    return name;
}

QString tallivoDataProblem(const QString& path) {
    ReadOnlyDb db(path);
    if (!db.ok()) return QString::fromLatin1(kNotTallivoData);
    // The migrations record, and the tables every version of the schema has had from the first.
    const auto tables = db.single(
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
        "('_schema_migrations','settings','accounts','transactions','audit_log')");
    if (!tables || *tables != QLatin1String("5")) return QString::fromLatin1(kNotTallivoData);
    const auto applied =
        db.single("SELECT count(*) FROM _schema_migrations WHERE version=1 AND success");
    if (!applied || *applied == QLatin1String("0")) return QString::fromLatin1(kNotTallivoData);
    return QString();
}

QString stagedDatabaseProblem(const QString& path, const QString& keyHex) {
    {
        ReadOnlyDb db(path);
        if (!db.ok()) return QStringLiteral("the restored file cannot be opened");
        const auto check = db.single("PRAGMA quick_check");
        if (!check || *check != QLatin1String("ok"))
            return QStringLiteral("the restored file is not an intact Tallivo database");
    }
    if (const QString problem = tallivoDataProblem(path); !problem.isEmpty()) return problem;
    if (numbersOpenWith(path, keyHex) == Opens::No)
        return QStringLiteral(
            "the key that came with the restored data does not open its account numbers");
    return QString();
}

SwapResult runRestoreSwap(const AppPaths& paths, CredentialStore& store, const Clock& clock,
                          const SwapFileOps& ops) {
    QString configDir;
    try {
        configDir = paths.configDir();
    } catch (...) {
        return {SwapOutcome::NoConfigDir, QString(), QString()};
    }
    if (configDir.isEmpty()) return {SwapOutcome::NoConfigDir, QString(), QString()};
    Swap swap{QDir(configDir), store, ops, {}};
    const qint64 seconds = std::max<qint64>(0, clock.nowUtc().toSecsSinceEpoch());

    // A journal means an earlier start was stopped part-way: finish or undo what it began.
    if (std::optional<Journal> journal = readJournal(swap.journalPath())) {
        swap.journal = *journal;
        return swap.recover(seconds);
    }
    if (!swap.exists(kStaged)) {
        // A log or index of a staged file that is gone belongs to nothing: no journal means no
        // move is part-way, and a log left here would be replayed into the next staged file.
        QFile::remove(swap.path(kStaged + kWal));
        QFile::remove(swap.path(kStaged + kShm));
        return {SwapOutcome::NothingStaged, QString(), QString()};
    }
    // The staged copy is complete in itself; companions beside it belong to something else.
    QFile::remove(swap.path(kStaged + kWal));
    QFile::remove(swap.path(kStaged + kShm));

    const CredentialAnswer pending =
        readCredential(store, QString::fromLatin1(kPendingMasterKeyAccount));
    // Locked or unreachable is not "missing": the staged pair waits for the next start.
    if (pending.unknown())
        return {SwapOutcome::Deferred, QString::fromLatin1(kSwapWaitsForKeychain), pending.reason};
    auto discard = [&](const QString& message) {
        swap.removeDbFiles(kStaged);
        try {
            store.remove(QString::fromLatin1(kPendingMasterKeyAccount));
        } catch (const CredentialError&) {
        }
        flushDirectory(configDir);
        return SwapResult{SwapOutcome::Discarded, message, QString()};
    };
    if (!pending.hasValue() || !isValidKeyHex(pending.value))
        return discard(unchanged(QStringLiteral("the key that came with the restored data is missing")));
    if (const QString problem = stagedDatabaseProblem(swap.path(kStaged), pending.value);
        !problem.isEmpty())
        return discard(problem == QLatin1String(kNotTallivoData) ? problem : unchanged(problem));

    const CredentialAnswer master = readCredential(store, QString::fromLatin1(kMasterKeyAccount));
    if (master.unknown())
        return {SwapOutcome::Deferred, QString::fromLatin1(kSwapWaitsForKeychain), master.reason};

    swap.old = swap.exists(kCurrent) ? Where::Current : Where::None;
    swap.restored = Where::Staged;
    swap.journal.replaced = swap.old == Where::Current ? replacedDatabaseName(configDir, seconds)
                                                       : QString();
    swap.journal.restoredKey = keyCheck(pending.value);
    swap.journal.oldKey = master.hasValue() ? keyCheck(master.value) : QString();
    swap.journal.restoredId = fileIdentity(swap.path(kStaged));
    QString error;
    if (!swap.saveJournal(&error)) return {SwapOutcome::Failed, unchanged(error), QString()};
    step(1);
    return swap.finish(pending.value, master.hasValue() && master.value == pending.value, seconds);
}

QString swapOutcomeText(SwapOutcome outcome) {
    switch (outcome) {
        case SwapOutcome::NoConfigDir:
            return QStringLiteral("no configuration directory");
        case SwapOutcome::NothingStaged:
            return QStringLiteral("nothing staged");
        case SwapOutcome::Discarded:
            return QStringLiteral("staged database discarded");
        case SwapOutcome::Swapped:
            return QStringLiteral("staged database swapped in");
        case SwapOutcome::Failed:
            return QStringLiteral("swap failed; the data in use is unchanged");
        case SwapOutcome::Deferred:
            return QStringLiteral("swap waits for the keychain; journal and staged files kept");
        case SwapOutcome::Stopped:
            return QStringLiteral("swap stuck: no database can be put in place");
    }
    return QString();
}

}  // namespace tallivo
