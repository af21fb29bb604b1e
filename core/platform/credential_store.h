#pragma once

#include <QString>
#include <map>
#include <optional>
#include <stdexcept>

namespace tallivo {

/// How a store call failed. "No such item" is never a failure: read() answers it with nullopt.
enum class CredentialFailure {
    /// The store cannot be reached or is locked (no session bus, no keyring service, a locked
    /// collection, access refused). Nothing can be said about the items it holds.
    Unavailable,
    /// Any other failure of the store.
    Error,
};

/// The store's own failure text (anything but "no such item").
class CredentialError : public std::runtime_error {
public:
    explicit CredentialError(const QString& m, CredentialFailure kind = CredentialFailure::Error)
        : std::runtime_error(m.toStdString()), kind_(kind) {}
    CredentialFailure kind() const noexcept { return kind_; }
    bool unavailable() const noexcept { return kind_ == CredentialFailure::Unavailable; }
    QString reason() const { return QString::fromUtf8(what()); }

private:
    CredentialFailure kind_;
};

/// Generic passwords under one service name (the OS keychain in the app).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    /// The stored value, or nullopt when the store answered that no such item exists. A store
    /// that is locked or cannot be reached throws CredentialError with kind Unavailable, never
    /// nullopt; other failures throw CredentialError with kind Error.
    virtual std::optional<QString> read(const QString& account) = 0;
    /// Creates or replaces the item. Throws CredentialError.
    virtual void write(const QString& account, const QString& value) = 0;
    /// Deletes the item; a missing item is not an error. Throws CredentialError.
    virtual void remove(const QString& account) = 0;
};

/// One read, as one of the store's four answers.
struct CredentialAnswer {
    enum class Kind { Value, NoItem, Unavailable, Error };
    Kind kind = Kind::NoItem;
    QString value;   ///< Value only
    QString reason;  ///< Unavailable and Error: the store's own text

    bool hasValue() const { return kind == Kind::Value; }
    bool noItem() const { return kind == Kind::NoItem; }
    /// Neither a value nor "no such item": nothing is known about the item.
    bool unknown() const { return kind == Kind::Unavailable || kind == Kind::Error; }
};

/// Reads one item without throwing.
inline CredentialAnswer readCredential(CredentialStore& store, const QString& account) {
    CredentialAnswer a;
    try {
        if (std::optional<QString> v = store.read(account)) {
            a.kind = CredentialAnswer::Kind::Value;
            a.value = std::move(*v);
        } else {
            a.kind = CredentialAnswer::Kind::NoItem;
        }
    } catch (const CredentialError& e) {
        a.kind = e.unavailable() ? CredentialAnswer::Kind::Unavailable
                                 : CredentialAnswer::Kind::Error;
        a.reason = e.reason();
    } catch (const std::exception& e) {
        a.kind = CredentialAnswer::Kind::Error;
        a.reason = QString::fromUtf8(e.what());
    }
    return a;
}

/// Kept in memory only: the store for tests and for a run without a keychain.
class InMemoryCredentialStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& account) override {
        check();
        auto it = items.find(account);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    void write(const QString& account, const QString& value) override {
        check();
        items[account] = value;
    }
    void remove(const QString& account) override {
        check();
        items.erase(account);
    }
    std::map<QString, QString> items;
    /// When set, every call fails with this text as an error of the store.
    std::optional<QString> failWith;
    /// When set, every call fails with this text as a store that is locked or cannot be
    /// reached (a locked collection, no session bus).
    std::optional<QString> unavailableWith;

private:
    void check() const {
        if (unavailableWith) throw CredentialError(*unavailableWith, CredentialFailure::Unavailable);
        if (failWith) throw CredentialError(*failWith);
    }
};

inline constexpr const char* kCredentialService = "com.norvane.tallivo";
inline constexpr const char* kMasterKeyAccount = "account-number-master-key";
inline constexpr const char* kPendingMasterKeyAccount = "pending-master-key";

}  // namespace tallivo
