#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tallivo {

/// One running Tallivo per configuration directory: a lock file there, plus a local socket over
/// which a second start asks the running one to come to the front.
class SingleInstance final : public QObject {
public:
    enum class Role {
        Primary,      ///< this process holds the lock and answers later starts
        HandedOver,   ///< another instance runs and was asked to come to the front
        Unavailable,  ///< another instance holds the lock but did not answer
    };

    explicit SingleInstance(const QString& configDir);
    ~SingleInstance() override;

    /// Takes the lock, waiting up to `waitMs` for an instance that is on its way out (a restart);
    /// a lock left by a process that no longer runs is taken over. When another instance holds
    /// it, asks that one to come to the front.
    Role acquire(int waitMs = 0);

    /// Called (on this thread's event loop) each time a later start hands over to this one.
    std::function<void()> onActivate;

    /// The lock file's and the socket's paths (for tests and the log).
    QString lockPath() const { return lockPath_; }
    QString serverName() const { return serverName_; }

private:
    bool listen();
    bool handOver();

    QString lockPath_;
    QString serverName_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

/// Set in the environment of a process started by a restart, so it waits for the instance that
/// started it to finish instead of handing over to it.
inline constexpr const char* kRelaunchedVariable = "TALLIVO_RELAUNCHED";

}  // namespace tallivo
