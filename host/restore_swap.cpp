#include "host/restore_swap.h"

#include "host/host_commands_impl.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>

namespace tallivo {

QString replacedDatabaseName(qint64 secondsSinceEpoch) {
    return QStringLiteral("tallivo.replaced-%1.db").arg(secondsSinceEpoch);
}

SwapOutcome runRestoreSwap(const AppPaths& paths, CredentialStore& store, const Clock& clock) {
    QString configDir;
    try {
        configDir = paths.configDir();
    } catch (...) {
        return SwapOutcome::NoConfigDir;
    }
    if (configDir.isEmpty()) return SwapOutcome::NoConfigDir;
    const QDir dir(configDir);
    const QString staged = dir.filePath(QStringLiteral("restore-staged.db"));
    const QString current = dir.filePath(QStringLiteral("tallivo.db"));

    if (!QFileInfo::exists(staged)) return SwapOutcome::NothingStaged;

    // The staged database is useless without the key that decrypts its account numbers.
    std::optional<QString> pendingKey;
    try {
        pendingKey = store.read(QString::fromLatin1(kPendingMasterKeyAccount));
    } catch (...) {
        pendingKey.reset();
    }
    if (!pendingKey || !isValidKeyHex(*pendingKey)) {
        QFile::remove(staged);
        return SwapOutcome::Discarded;
    }

    const qint64 seconds = std::max<qint64>(0, clock.nowUtc().toSecsSinceEpoch());

    if (!QFileInfo::exists(staged)) return SwapOutcome::Failed;
    if (QFileInfo::exists(current)) {
        if (!QFile::rename(current, dir.filePath(replacedDatabaseName(seconds))))
            return SwapOutcome::Failed;
    }
    // The companions belong to the database that was just moved aside.
    QFile::remove(current + QStringLiteral("-wal"));
    QFile::remove(current + QStringLiteral("-shm"));
    if (!QFile::rename(staged, current)) return SwapOutcome::Failed;

    // The pending item is the only copy of the restored database's key until the master item
    // holds it, so it is deleted only after that write succeeded.
    try {
        store.write(QString::fromLatin1(kMasterKeyAccount), *pendingKey);
        store.remove(QString::fromLatin1(kPendingMasterKeyAccount));
    } catch (...) {
    }
    return SwapOutcome::Swapped;
}

QString swapOutcomeText(SwapOutcome outcome) {
    switch (outcome) {
        case SwapOutcome::NoConfigDir: return QStringLiteral("no configuration directory");
        case SwapOutcome::NothingStaged: return QStringLiteral("nothing staged");
        case SwapOutcome::Discarded: return QStringLiteral("staged database discarded (no valid key)");
        case SwapOutcome::Swapped: return QStringLiteral("staged database swapped in");
        case SwapOutcome::Failed: return QStringLiteral("swap failed; will retry at the next start");
    }
    return QString();
}

}  // namespace tallivo
