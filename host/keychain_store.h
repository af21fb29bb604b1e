#pragma once

#include "core/platform/credential_store.h"

namespace tallivo {

/// Generic passwords in the system's credential store (Keychain on macOS, Secret Service on
/// Linux) under the service "com.norvane.tallivo". Each call waits for its job on a local event
/// loop, so callers see a plain synchronous store. There is no plain-text fallback: when no
/// store is available every call fails with the store's own text.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QString::fromLatin1(kCredentialService));
    std::optional<QString> read(const QString& account) override;
    void write(const QString& account, const QString& value) override;
    void remove(const QString& account) override;

private:
    QString service_;
};

}  // namespace tallivo
