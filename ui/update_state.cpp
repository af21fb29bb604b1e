/*
 * Holds the state of the update flow in UpdateController, the process-wide instance that
 * instance() returns. loadVersion reads the running version. startSchedule runs a background check
 * two seconds later and then once a day. Each check asks the updater, stores its handle and the
 * offered release, and records the time of the check. A background check turns the prompt on
 * unless the version was skipped. requestInstall asks the back-up question when the last backup is
 * older than a day, and installUpdate then downloads with a progress percentage and asks the host
 * to restart. Every state change is followed by emitChanged, and each asynchronous callback holds
 * a QPointer so it does nothing once the controller is gone.
 */
#include "ui/update_state.h"

#include <QDateTime>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/db/db.h"
#include "core/platform/services.h"
#include "ui/error_guard.h"

namespace tallivo {

namespace {

// Points to the most recently constructed controller; only that same controller's destructor
// clears it.
UpdateController* g_instance = nullptr;

// 2,000 ms is two seconds after the schedule starts; 86,400,000 ms is 24 hours, used both as the
// check interval and as the longest age a backup may have.
constexpr int kFirstCheckDelayMs = 2000;
constexpr int kCheckIntervalMs = 86400000;
constexpr qint64 kBackupMaxAgeMs = 86400000;

// The per-user store of the two update preferences (beside, never inside, the database).
QSettings preferences() {
    // Each call opens a fresh native-format, per-user settings object named by the build's bundle
    // id and "Tallivo".
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral(TALLIVO_BUNDLE_ID), QStringLiteral("Tallivo"));
}

std::optional<QString> readPreference(const char* key) {
    const QString value = preferences().value(QLatin1String(key)).toString();
    // A stored empty string reads the same as no value, so an empty preference counts as unset.
    if (value.isEmpty()) return std::nullopt;
    return value;
}

void writePreference(const char* key, const QString& value) {
    QSettings settings = preferences();
    settings.setValue(QLatin1String(key), value);
    // Syncing writes the value to storage at once instead of waiting for the settings object to be
    // destroyed.
    settings.sync();
}

// Any doubt counts as "not recent": an exception, no backup recorded or an unparsable date all
// return false, which leads to the back-up question. For example, a backup at 09:00 UTC is still
// recent at 08:59 the next day (86,340,000 ms), but not at 09:00:01 (86,401,000 ms).
bool backupIsRecent() {
    std::optional<QString> last;
    try {
        last = getLastBackup();
    } catch (const std::exception&) {
        return false;
    }
    if (!last) return false;
    QDateTime when = QDateTime::fromString(*last, Qt::ISODateWithMs);
    if (!when.isValid()) return false;
    return when.msecsTo(appClock().nowUtc()) <= kBackupMaxAgeMs;
}

}  // namespace

// The order of the tests matters. The self-update text wins, then "signature". Then "404", "not
// found" or "status" all give the missing-file message, so "HTTP status 500" becomes that message
// too. Anything else, such as "timeout", becomes "Could not check for updates. Check your internet
// connection. (timeout)". Install failures pass through here as well.
QString updateErrorMessage(const QString& error) {
    // A copy that may not replace itself says so in words of its own; wrapping that in a
    // connection message would send the user looking at the network.
    if (error.contains(QLatin1String("cannot update itself"), Qt::CaseInsensitive)) return error;
    if (error.contains(QLatin1String("signature"), Qt::CaseInsensitive))
        return QStringLiteral(
            "The update could not be verified, so it was not installed. Nothing was changed.");
    if (error.contains(QLatin1String("404")) ||
        error.contains(QLatin1String("not found"), Qt::CaseInsensitive) ||
        error.contains(QLatin1String("status"), Qt::CaseInsensitive))
        return QStringLiteral("The update server did not have an update file. Try again later.");
    return QStringLiteral("Could not check for updates. Check your internet connection. (") +
           error + QLatin1Char(')');
}

UpdateController::UpdateController(Updater* updater, QObject* parent)
    : QObject(parent), updater_(updater) {
    g_instance = this;
    // Both preferences are loaded before any check, so the skipped version is already known to the
    // first background check.
    state_.lastChecked = readPreference(kLastUpdateCheckKey);
    state_.skipped = readPreference(kSkipVersionKey);
}

UpdateController::~UpdateController() {
    if (g_instance == this) g_instance = nullptr;
}

UpdateController* UpdateController::instance() { return g_instance; }

// With no updater, or when the updater throws, current stays as it was and no change is reported;
// a failure is only logged.
void UpdateController::loadVersion() {
    if (!updater_) return;
    try {
        state_.current = updater_->appVersion();
    } catch (const std::exception& e) {
        logDeveloperError(QStringLiteral("update version"), QString::fromUtf8(e.what()));
        return;
    }
    emitChanged();
}

// done receives true only when the updater offered an update, and false both when there is none
// and when the check failed.
void UpdateController::checkForUpdate(std::function<void(bool)> done) {
    state_.checking = true;
    state_.error.clear();
    emitChanged();
    QPointer<UpdateController> self(this);
    auto failed = [self, done](const QString& error) {
        if (!self) return;
        self->state_.error = updateErrorMessage(error);
        self->state_.checking = false;
        self->emitChanged();
        if (done) done(false);
    };
    // With no updater, the failure path runs at once, before this call returns.
    if (!updater_) return failed(QStringLiteral("no update facility"));
    updater_->check(
        [self, done](std::optional<UpdateHandle> handle) {
            if (!self) return;
            UpdateState& s = self->state_;
            // The handle is replaced on every answer, so a "no update" answer clears both the
            // handle and the offered release. A missing body or date becomes an empty string.
            self->handle_ = handle;
            if (handle)
                s.available = AvailableUpdate{handle->version, handle->body.value_or(QString()),
                                              handle->date.value_or(QString())};
            else
                s.available.reset();
            // The check time is recorded only when the updater answers, never after a failure.
            s.lastChecked = appClock().nowUtc().toUTC().toString(Qt::ISODateWithMs);
            writePreference(kLastUpdateCheckKey, *s.lastChecked);
            s.checking = false;
            self->emitChanged();
            if (done) done(handle.has_value());
        },
        failed);
}

void UpdateController::backgroundCheck() {
    QPointer<UpdateController> self(this);
    checkForUpdate([self](bool found) {
        if (!self) return;
        // Clearing the error after the check means a background failure leaves no error in the
        // state, even though the failure path set one and reported it first.
        self->state_.error.clear();
        const UpdateState& s = self->state_;
        // With no skipped version, the offered version is compared against an empty string, so any
        // found release turns the prompt on.
        if (found && s.available && s.available->version != s.skipped.value_or(QString()))
            self->state_.prompt = true;
        self->emitChanged();
    });
}

void UpdateController::startSchedule() {
    QTimer::singleShot(kFirstCheckDelayMs, this, [this] {
        runGuarded(QStringLiteral("update check"), [this] { backgroundCheck(); });
        // The guard keeps a single daily timer even if startSchedule is called more than once,
        // though each call still runs its own first check.
        if (!daily_) {
            daily_ = new QTimer(this);
            daily_->setInterval(kCheckIntervalMs);
            connect(daily_, &QTimer::timeout, this, [this] {
                runGuarded(QStringLiteral("update check"), [this] { backgroundCheck(); });
            });
            daily_->start();
        }
    });
}

void UpdateController::remindLater() {
    state_.prompt = false;
    emitChanged();
}

// With nothing available, only the prompt closes and the stored skipped version is left unchanged.
void UpdateController::skipVersion() {
    if (state_.available) {
        state_.skipped = state_.available->version;
        writePreference(kSkipVersionKey, *state_.skipped);
    }
    state_.prompt = false;
    emitChanged();
}

// The prompt turns off in both branches. When the backup is old, only askBackup is set; the
// install waits for acceptBackupQuestion or stops at declineBackupQuestion.
void UpdateController::requestInstall() {
    state_.prompt = false;
    if (!backupIsRecent()) {
        state_.askBackup = true;
        emitChanged();
        return;
    }
    emitChanged();
    installUpdate();
}

void UpdateController::declineBackupQuestion() {
    state_.askBackup = false;
    emitChanged();
}

void UpdateController::acceptBackupQuestion() {
    state_.askBackup = false;
    emitChanged();
    installUpdate();
}

void UpdateController::installUpdate() {
    // installing stays true after a successful download because the app restarts. Only the error
    // callback resets it, which allows another try.
    if (state_.installing) return;
    if (!handle_ || !updater_) {
        state_.error = QStringLiteral("No update to install");
        emitChanged();
        return;
    }
    state_.installing = true;
    state_.progress = 0;
    state_.error.clear();
    total_ = 0;
    received_ = 0;
    emitChanged();
    Q_EMIT installStarted();

    QPointer<UpdateController> self(this);
    updater_->downloadAndInstall(
        *handle_,
        [self](const DownloadEvent& e) {
            if (!self) return;
            switch (e.kind) {
                case DownloadEvent::Kind::Started:
                    self->total_ = e.contentLength.value_or(0);
                    break;
                case DownloadEvent::Kind::Progress:
                    self->received_ += e.chunkLength;
                    if (self->total_ > 0)
                        self->state_.progress =
                            int(std::min<qint64>(100, std::llround(double(self->received_) * 100.0 /
                                                                   double(self->total_))));
                    else
                        self->state_.progress.reset();
                    break;
                case DownloadEvent::Kind::Finished:
                    break;
            }
            self->emitChanged();
        },
        [self] {
            if (!self) return;
            // The new version is in place; the host starts it and this instance ends.
            runGuarded(QStringLiteral("restart after update"), [] {
                // Without a host service, nothing happens after the install finishes.
                if (services().host) services().host->restartApp();
            });
        },
        [self](const QString& error) {
            if (!self) return;
            self->state_.error = updateErrorMessage(error);
            self->state_.installing = false;
            self->state_.progress.reset();
            self->emitChanged();
        });
}

// This only sets the flag. The prompt still stays closed unless an update is also available.
void UpdateController::setPromptOpen(bool open) {
    state_.prompt = open;
    emitChanged();
}

void UpdateController::clearAvailable() {
    state_.available.reset();
    // Dropping the handle as well makes a later installUpdate report "No update to install".
    handle_.reset();
    state_.prompt = false;
    emitChanged();
}

}  // namespace tallivo
