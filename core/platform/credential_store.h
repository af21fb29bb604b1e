#pragma once

#include <QString>
#include <map>
#include <optional>
#include <stdexcept>

namespace tallivo {

/// The store's own failure text (anything but "no such item").
class CredentialError : public std::runtime_error {
public:
    explicit CredentialError(const QString& m) : std::runtime_error(m.toStdString()) {}
};

/// Generic passwords under one service name (the OS keychain in the app).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// The stored value, or nullopt when no such item exists. Other failures throw CredentialError.
    virtual std::optional<QString> read(const QString& account) = 0;
    /// Creates or replaces the item. Throws CredentialError.
    virtual void write(const QString& account, const QString& value) = 0;
    /// Deletes the item; a missing item is not an error. Throws CredentialError.
    virtual void remove(const QString& account) = 0;
};

/// Kept in memory only: the store for tests and for a run without a keychain.
class InMemoryCredentialStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& account) override {
        if (failWith) throw CredentialError(*failWith);
        auto it = items.find(account);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    void write(const QString& account, const QString& value) override {
        if (failWith) throw CredentialError(*failWith);
        items[account] = value;
    }
    void remove(const QString& account) override {
        if (failWith) throw CredentialError(*failWith);
        items.erase(account);
    }
    std::map<QString, QString> items;
    /// When set, every call fails with this text (a locked or missing keychain).
    std::optional<QString> failWith;
};

inline constexpr const char* kCredentialService = "com.norvane.tallivo";
inline constexpr const char* kMasterKeyAccount = "account-number-master-key";
inline constexpr const char* kPendingMasterKeyAccount = "pending-master-key";

}  // namespace tallivo
