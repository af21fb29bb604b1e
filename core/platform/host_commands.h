#pragma once

#include <QByteArray>
#include <QString>

namespace tallivo {

/// The host's five commands. Every failure throws UserError whose text is the command's failure text.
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
};

}  // namespace tallivo
