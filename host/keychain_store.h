#pragma once

#include "core/platform/credential_store.h"

namespace tallivo {

/// What the Secret Service (the Linux keyring) says about itself, asked over the session bus
/// when a keychain answer alone cannot tell "no such item" from "locked".
enum class SecretServiceState {
    NotAsked,     ///< not a Linux desktop, or not needed
    NoBus,        ///< no session bus to reach it on
    NoService,    ///< the bus has no Secret Service
    Locked,       ///< its default collection is locked
    Unlocked,     ///< its default collection is open
};

/// The answer of one keychain job, as the store's four answers: the keychain library's error
/// code (QKeychain::Error as int) and text, and the Secret Service's state. A locked collection
/// or an unreachable store is never "no such item": the library reports some of those as
/// EntryNotFound or as OtherError.
struct KeychainVerdict {
    CredentialAnswer::Kind kind = CredentialAnswer::Kind::Error;
    QString reason;
};
KeychainVerdict classifyKeychainResult(int keychainError, const QString& errorText,
                                       SecretServiceState state);

/// Asks the session bus about the Secret Service (Linux); NotAsked elsewhere.
SecretServiceState probeSecretService();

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
