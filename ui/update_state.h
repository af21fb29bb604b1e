#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/platform/updater.h"

class QTimer;

namespace tallivo {

class Updater;

/// A newer release on offer.
struct AvailableUpdate {
    QString version;
    QString notes;
    QString date;
};

/// The shared update state the shell, the prompt and the updates screen read.
struct UpdateState {
    QString current;  ///< the running version, empty until known
    std::optional<AvailableUpdate> available;
    bool checking = false;
    bool installing = false;
    std::optional<int> progress;  ///< percent; none when the size was not announced
    QString error;
    std::optional<QString> lastChecked;  ///< ISO 8601 UTC with milliseconds
    bool prompt = false;
    bool askBackup = false;
    std::optional<QString> skipped;
};

/// Per-user preference keys, kept in QSettings outside the database (so not in backups).
inline constexpr const char* kLastUpdateCheckKey = "tallivo_last_update_check";
inline constexpr const char* kSkipVersionKey = "tallivo_skip_version";

/// The text shown for an update failure.
QString updateErrorMessage(const QString& error);

/// The update flows over the host's update facility: checks (the background schedule and the
/// ones the user asks for), the prompt, the back-up-first rule and the install. One instance
/// serves the whole window; it emits changed() after every change of state().
class UpdateController : public QObject {
    Q_OBJECT
public:
    /// Reads the two preferences. `updater` may be null (no update facility: checks fail).
    explicit UpdateController(Updater* updater, QObject* parent = nullptr);
    ~UpdateController() override;

    /// The controller of the running window, or nullptr.
    static UpdateController* instance();

    const UpdateState& state() const { return state_; }

    void loadVersion();
    /// One check; `done` (optional) gets true exactly when an update is available.
    void checkForUpdate(std::function<void(bool)> done = {});
    /// A check that leaves no message and opens the prompt for an update not skipped.
    void backgroundCheck();
    /// The background check 2 seconds from now, then every 24 hours.
    void startSchedule();
    void remindLater();
    void skipVersion();
    /// Closes the prompt; asks for a backup first when none was made in the last 24 hours.
    void requestInstall();
    /// Downloads, installs and restarts.
    void installUpdate();
    /// The back-up-first question was answered with Cancel (the caller then shows "/backup").
    void declineBackupQuestion();
    /// The back-up-first question was answered with "Install anyway".
    void acceptBackupQuestion();

    /// Shows the prompt (for the updates flow and tests).
    void setPromptOpen(bool open);
    /// Clears the available update (and closes the prompt).
    void clearAvailable();

Q_SIGNALS:
    void changed();
    /// An install has started (the shell shows its progress on the updates screen).
    void installStarted();

private:
    void emitChanged() { Q_EMIT changed(); }

    Updater* updater_;
    UpdateState state_;
    std::optional<UpdateHandle> handle_;
    QTimer* daily_ = nullptr;
    qint64 total_ = 0;
    qint64 received_ = 0;
};

}  // namespace tallivo
