#pragma once

#include <QByteArray>
#include <QString>

#include "core/platform/errors.h"

namespace tallivo {

/// The credential store holds no master key, but the database holds account numbers encrypted
/// under one: a new key would leave them unreadable, so none is made without the user's word.
class MasterKeyMissingError : public UserError {
public:
    using UserError::UserError;
};

/// The credential store is locked or cannot be reached, so nothing is known about the key: it is
/// neither missing nor replaceable. message() is the store's own reason.
class KeychainUnavailableError : public UserError {
public:
    using UserError::UserError;
};

/// The host's five commands. Every failure throws UserError whose text is the command's failure
/// text.
class HostCommands {
public:
    virtual ~HostCommands() = default;
    /// 64 lower-case hex characters; created and stored on first use.
    virtual QString masterKey() = 0;
    virtual void stageRestoreKey(const QString& keyHex) = 0;
    /// Never fails.
    virtual void cancelRestore() = 0;
    /// Does not return in the app (the process is replaced).
    virtual void restartApp() = 0;
    /// The raw bytes of the MICR font resource.
    virtual QByteArray micrFont() = 0;
    /// Creates and stores a new master key in place of a missing one, after the user agreed that
    /// the account numbers stored under the lost key must be entered again. Gives the new key.
    virtual QString startNewMasterKey() { throw UserError("A new key cannot be started here."); }
};

}  // namespace tallivo
