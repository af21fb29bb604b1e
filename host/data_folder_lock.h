#pragma once

#include <QString>
#include <QtGlobal>

namespace tallivo {

/// The lock file that makes one writer per data folder: the window holds it for its whole run,
/// and a command-line run that writes holds it while it works.
QString dataFolderLockPath(const QString& configDir);

/// What the lock file says about the process that holds it.
struct LockHolder {
    qint64 pid = 0;  ///< 0 when the file does not say
    QString kind;    ///< "window" or "cli"; empty when the file does not say
};

inline constexpr const char* kLockKindWindow = "window";
inline constexpr const char* kLockKindCli = "cli";

enum class LockStatus {
    Taken,     ///< this process holds the lock now
    Held,      ///< a running process holds it (see holder())
    ReadOnly,  ///< the folder cannot be written to
    DiskFull,  ///< the lock could not be written: no space left
    Failed,    ///< any other system error (see errorText())
};

/// The data folder's lock. The holder keeps an advisory lock (flock) on the file and writes its
/// process id and kind into it, so a lock whose process has gone (killed, power cut, an empty or
/// unreadable file) is free to the next taker, and a live one can be named to the user.
/// Released when destroyed.
class DataFolderLock {
public:
    /// `kind` is recorded for whoever finds the folder locked: "cli" for command-line runs,
    /// "window" for the app.
    explicit DataFolderLock(const QString& configDir,
                            const QString& kind = QString::fromLatin1(kLockKindCli));
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    /// Takes the lock, waiting up to `waitMs` while another process holds it. False when one
    /// still does. A folder that cannot be written throws UserError with the cause in plain
    /// words (lockProblemText), since waiting would not help.
    bool tryLock(int waitMs);

    /// Takes the lock, waiting up to `waitMs` while another process holds it.
    LockStatus lock(int waitMs);
    /// Lets the lock go (and removes the file); nothing when not held.
    void unlock();
    bool isLocked() const { return fd_ >= 0; }

    /// Who held the lock at the last Held result.
    LockHolder holder() const { return holder_; }
    /// The system's own text for the last ReadOnly, DiskFull or Failed result.
    QString errorText() const { return error_; }
    QString folder() const { return folder_; }
    QString fileName() const { return path_; }

private:
    LockStatus attempt();
    LockStatus failure(int error);

    QString folder_;
    QString path_;
    QString kind_;
    int fd_ = -1;
    LockHolder holder_;
    QString error_;
};

/// What the user reads when the lock could not be written: "Tallivo cannot write to <folder>:
/// the folder is read-only." / "...: the disk is full." / "...: <system text>."
QString lockProblemText(LockStatus status, const QString& folder, const QString& systemText);

/// Reads a lock file's record; an empty, unreadable or foreign file gives an empty holder.
LockHolder parseLockRecord(const QByteArray& record);

}  // namespace tallivo
