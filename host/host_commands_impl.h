#pragma once

#include <memory>

#include "core/platform/services.h"

namespace tallivo {

/// The host's commands over the given seams (real keychain in the app, in-memory store in tests).
class HostCommandsImpl final : public HostCommands {
public:
    HostCommandsImpl(CredentialStore& store, const AppPaths& paths, Relauncher* relauncher);
    QString masterKey() override;
    void stageRestoreKey(const QString& keyHex) override;
    void cancelRestore() override;
    void restartApp() override;
    QByteArray micrFont() override;
    QString startNewMasterKey() override;

private:
    QString createKey();

    CredentialStore& store_;
    const AppPaths& paths_;
    Relauncher* relauncher_;
};

/// True when text is exactly 64 characters of 0-9 and a-f.
bool isValidKeyHex(const QString& text);

}  // namespace tallivo
