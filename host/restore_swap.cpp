#include "host/restore_swap.h"

#include <fcntl.h>
#include <sqlite3.h>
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

bool writeJournal(const QString& path, const QByteArray& content, QString* error) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + QStringLiteral(": ") + errnoText(errno);
        return false;
    }
    bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ok = ::fsync(fd) == 0 && ok;
    const int err = errno;
    ::close(fd);
    if (!ok) {
        *error = path + QStringLiteral(": ") + errnoText(err);
        ::unlink(QFile::encodeName(path).constData());
    }
    return ok;
}

// The journal names the file the replaced database went to (empty: there was none).
std::optional<QString> readJournal(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = f.readAll();
    const QByteArray prefix = "replaced=";
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(prefix)) return QString::fromUtf8(line.mid(prefix.size()));
    return QString();
}

QByteArray journalText(const QString& replaced) {
    return QByteArray("replaced=") + replaced.toUtf8() + '\n';
}

QString unchanged(const QString& why) {
    return QStringLiteral("The restore could not be completed: %1. Your data is unchanged.")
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

struct Swap {
    const QDir dir;
    CredentialStore& store;
    const SwapFileOps& ops;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString journal() const { return path(QString::fromLatin1(kSwapJournalName)); }

    int rename(const QString& from, const QString& to) const {
        return ops.rename(path(from), path(to));
    }

    // Puts the database that was in use back under its name, so it keeps matching the master
    // key that is still stored. The restored one becomes the staged file again.
    bool undo(const QString& replaced) const {
        if (QFileInfo::exists(path(kCurrent))) {
            if (QFileInfo::exists(path(kStaged)) || rename(kCurrent, kStaged) != 0) return false;
        }
        if (!replaced.isEmpty()) {
            const QString wal = replaced + QStringLiteral("-wal");
            if (QFileInfo::exists(path(wal)) && rename(wal, kCurrent + QStringLiteral("-wal")) != 0)
                return false;
            if (QFileInfo::exists(path(replaced)) && rename(replaced, kCurrent) != 0) return false;
        }
        flushDirectory(dir.path());
        QFile::remove(journal());
        flushDirectory(dir.path());
        return true;
    }

    // The restored database is in place: its key becomes the master key, then the pending item
    // and the journal go. Anything that stops this puts the old database back.
    SwapResult installKey(const QString& replaced) const {
        std::optional<QString> pending;
        try {
            pending = store.read(QString::fromLatin1(kPendingMasterKeyAccount));
        } catch (const CredentialError& e) {
            return failAndUndo(replaced, QString::fromUtf8(e.what()));
        }
        if (pending) {
            if (!isValidKeyHex(*pending))
                return failAndUndo(replaced, QStringLiteral("the key of the restored data is "
                                                            "not valid"));
            try {
                store.write(QString::fromLatin1(kMasterKeyAccount), *pending);
            } catch (const CredentialError& e) {
                return failAndUndo(replaced, QString::fromUtf8(e.what()));
            }
            step(5);
            try {
                store.remove(QString::fromLatin1(kPendingMasterKeyAccount));
            } catch (const CredentialError&) {
                // The master item already holds the key; a leftover pending copy is harmless.
            }
            step(6);
        }
        // No pending item here means an earlier start installed it and stopped just before
        // removing the journal.
        QFile::remove(journal());
        flushDirectory(dir.path());
        step(7);
        return {SwapOutcome::Swapped, QString()};
    }

    SwapResult failAndUndo(const QString& replaced, const QString& why) const {
        if (!undo(replaced)) {
            return {SwapOutcome::Failed,
                    QStringLiteral("The restore could not be completed: %1. Tallivo will try "
                                   "again at the next start.")
                        .arg(why)};
        }
        return {SwapOutcome::Failed,
                QStringLiteral("The restore could not be completed: %1. Your data is unchanged.")
                    .arg(why)};
    }

    // Discards a staged restore that can never be used: the file and its pending key.
    SwapResult discard(const QString& why) const {
        QFile::remove(path(kStaged));
        try {
            store.remove(QString::fromLatin1(kPendingMasterKeyAccount));
        } catch (const CredentialError&) {
        }
        flushDirectory(dir.path());
        return {SwapOutcome::Discarded,
                QStringLiteral("The restore could not be completed: %1. Your data is unchanged.")
                    .arg(why)};
    }

    // Moves the current database aside (if any) and the staged one into its place. Committed
    // changes may still sit in the write-ahead log of a database that was not closed cleanly, so
    // the log travels with its database, ahead of it: a log left behind would be replayed into
    // the restored database. The index file is rebuilt by SQLite when needed.
    SwapResult renames(const QString& replaced) const {
        const QString wal = kCurrent + QStringLiteral("-wal");
        const bool current = QFileInfo::exists(path(kCurrent));
        if (QFileInfo::exists(path(wal))) {
            if (!replaced.isEmpty() &&
                !QFileInfo::exists(path(replaced + QStringLiteral("-wal")))) {
                if (const int err = rename(wal, replaced + QStringLiteral("-wal"))) {
                    QFile::remove(journal());
                    return {SwapOutcome::Failed, unchanged(errnoText(err))};
                }
            } else if (!current) {
                QFile::remove(path(wal));  // a log without its database belongs to nobody
            }
        }
        QFile::remove(path(kCurrent + QStringLiteral("-shm")));
        step(2);
        if (current) {
            if (const int err = rename(kCurrent, replaced)) {
                const QString movedWal = replaced + QStringLiteral("-wal");
                if (QFileInfo::exists(path(movedWal))) rename(movedWal, wal);
                QFile::remove(journal());
                flushDirectory(dir.path());
                return {SwapOutcome::Failed, unchanged(errnoText(err))};
            }
            step(3);
        }
        if (const int err = rename(kStaged, kCurrent)) {
            return failAndUndo(QFileInfo::exists(path(replaced)) ? replaced : QString(),
                               errnoText(err));
        }
        flushDirectory(dir.path());
        step(4);
        return installKey(QFileInfo::exists(path(replaced)) ? replaced : QString());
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

QString stagedDatabaseProblem(const QString& path, const QString& keyHex) {
    // Opened as an unchanging file: nothing is written beside it, not even a lock or an index.
    const QByteArray uri =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (rc != SQLITE_OK) return QStringLiteral("the restored file cannot be opened");
    auto single = [&](const char* sql, QString* out) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
        bool ok = true;
        const int r = sqlite3_step(st);
        if (r == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            *out = text ? QString::fromUtf8(text) : QString();
        } else if (r == SQLITE_DONE) {
            out->clear();
        } else {
            ok = false;
        }
        sqlite3_finalize(st);
        return ok;
    };
    QString result;
    if (!single("PRAGMA quick_check", &result) || result != QLatin1String("ok"))
        return QStringLiteral("the restored file is not an intact Tallivo database");
    if (!single("SELECT count(*) FROM sqlite_master WHERE type='table'", &result) ||
        result == QLatin1String("0"))
        return QStringLiteral("the restored file holds no data");
    if (!single("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='accounts'",
                &result))
        return QStringLiteral("the restored file is not an intact Tallivo database");
    if (result == QLatin1String("0")) return QString();  // no account numbers to check
    if (!single("SELECT account_number_enc FROM accounts WHERE account_number_enc IS NOT NULL "
                "AND account_number_enc<>'' ORDER BY id LIMIT 1",
                &result))
        return QStringLiteral("the restored file is not an intact Tallivo database");
    if (!result.isEmpty()) {
        crypto::SecretBytes key(QByteArray::fromHex(keyHex.toLatin1()));
        if (!decryptsUnder(result, key.bytes()))
            return QStringLiteral(
                "the key that came with the restored data does not open its "
                "account numbers");
    }
    return QString();
}

SwapResult runRestoreSwap(const AppPaths& paths, CredentialStore& store, const Clock& clock,
                          const SwapFileOps& ops) {
    QString configDir;
    try {
        configDir = paths.configDir();
    } catch (...) {
        return {SwapOutcome::NoConfigDir, QString()};
    }
    if (configDir.isEmpty()) return {SwapOutcome::NoConfigDir, QString()};
    const Swap swap{QDir(configDir), store, ops};
    const bool staged = QFileInfo::exists(swap.path(kStaged));

    const qint64 seconds = std::max<qint64>(0, clock.nowUtc().toSecsSinceEpoch());
    const bool current = QFileInfo::exists(swap.path(kCurrent));

    // A journal means an earlier start was stopped part-way: finish what it began.
    if (const std::optional<QString> journal = readJournal(swap.journal())) {
        QString replaced = *journal;
        if (!staged)
            return swap.installKey(QFileInfo::exists(swap.path(replaced)) ? replaced : QString());
        if (current && (replaced.isEmpty() || QFileInfo::exists(swap.path(replaced)))) {
            // The database in use was not moved yet, and the name meant for it is taken.
            replaced = replacedDatabaseName(configDir, seconds);
            QString error;
            if (!writeJournal(swap.journal(), journalText(replaced), &error))
                return {SwapOutcome::Failed, unchanged(error)};
        }
        return swap.renames(replaced);
    }
    if (!staged) return {SwapOutcome::NothingStaged, QString()};

    std::optional<QString> pendingKey;
    try {
        pendingKey = store.read(QString::fromLatin1(kPendingMasterKeyAccount));
    } catch (const CredentialError& e) {
        // Without its key the staged database is useless.
        return swap.discard(QStringLiteral("the key that came with the restored data cannot be "
                                           "read (%1)")
                                .arg(QString::fromUtf8(e.what())));
    }
    if (!pendingKey || !isValidKeyHex(*pendingKey))
        return swap.discard(QStringLiteral("the key that came with the restored data is missing"));
    if (const QString problem = stagedDatabaseProblem(swap.path(kStaged), *pendingKey);
        !problem.isEmpty())
        return swap.discard(problem);

    const QString replaced = current ? replacedDatabaseName(configDir, seconds) : QString();
    QString error;
    if (!writeJournal(swap.journal(), journalText(replaced), &error))
        return {SwapOutcome::Failed,
                QStringLiteral("The restore could not be completed: %1. Your data is unchanged.")
                    .arg(error)};
    flushDirectory(configDir);
    step(1);
    return swap.renames(replaced);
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
    }
    return QString();
}

}  // namespace tallivo
