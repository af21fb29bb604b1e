#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "host/data_folder_lock.h"

namespace tallivo {

/// One running Tallivo per configuration directory: a lock file there, plus a local socket over
/// which a second start asks the running one to come to the front.
class SingleInstance final : public QObject {
public:
    enum class Role {
        Primary,        ///< this process holds the lock and answers later starts
        HandedOver,     ///< another instance runs and was asked to come to the front
        Unavailable,    ///< another window holds the lock but did not answer
        HeldByCommand,  ///< a tallivo-cli command holds the lock while it writes
        ReadOnly,       ///< the data folder takes no writes
        DiskFull,       ///< the lock could not be written for want of space
        Failed,         ///< the lock could not be written for another reason
    };

    explicit SingleInstance(const QString& configDir);
    ~SingleInstance() override;

    /// Takes the lock, waiting up to `waitMs` for an instance that is on its way out (a restart);
    /// a lock left by a process that no longer runs (or an empty lock file) is taken over. When
    /// another window holds it, asks that one to come to the front.
    Role acquire(int waitMs = 0);
    /// One more attempt at the lock alone, without asking anyone to come forward: for a start
    /// that waits for a command to finish or for the folder to be fixed.
    Role retry();

    /// For ReadOnly, DiskFull and Failed: the cause in plain words, naming the folder.
    QString problem() const;
    /// Who held the lock when it was last found taken.
    LockHolder holder() const { return lock_.holder(); }

    /// Called (on this thread's event loop) each time a later start hands over to this one.
    std::function<void()> onActivate;

    /// The lock file's and the socket's paths (for tests and the log).
    QString lockPath() const { return lock_.fileName(); }
    QString serverName() const { return serverName_; }

private:
    Role fromStatus(LockStatus status);
    bool listen();
    bool handOver();

    QString serverName_;
    DataFolderLock lock_;
    LockStatus last_ = LockStatus::Held;
    std::unique_ptr<QLocalServer> server_;
};

/// Set in the environment of a process started by a restart, so it waits for the instance that
/// started it to finish instead of handing over to it.
inline constexpr const char* kRelaunchedVariable = "TALLIVO_RELAUNCHED";

}  // namespace tallivo
