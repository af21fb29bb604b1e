#pragma once

#include <QLockFile>
#include <QString>

namespace tallivo {

/// The lock file that makes one writer per data folder: the window holds it for its whole run,
/// and a command-line run that writes holds it while it works.
QString dataFolderLockPath(const QString& configDir);

/// The data folder's lock without the window's hand-over socket, for short runs that write
/// (tallivo-cli). Released when destroyed.
class DataFolderLock {
public:
    explicit DataFolderLock(const QString& configDir);
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    /// Takes the lock, waiting up to `waitMs` for whoever holds it; a lock left by a process that
    /// no longer runs is taken over. False when another process still holds it.
    bool tryLock(int waitMs);

private:
    QLockFile lock_;
};

}  // namespace tallivo
