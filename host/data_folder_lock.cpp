#include "host/data_folder_lock.h"

#include <QDir>
#include <QFileInfo>

namespace tallivo {

QString dataFolderLockPath(const QString& configDir) {
    return QDir(configDir).filePath(QStringLiteral("tallivo.lock"));
}

DataFolderLock::DataFolderLock(const QString& configDir) : lock_(dataFolderLockPath(configDir)) {
    // Only a lock whose process is gone counts as stale; a long-running window keeps its lock.
    lock_.setStaleLockTime(0);
}

bool DataFolderLock::tryLock(int waitMs) {
    QDir().mkpath(QFileInfo(lock_.fileName()).absolutePath());
    return lock_.tryLock(waitMs);
}

}  // namespace tallivo
