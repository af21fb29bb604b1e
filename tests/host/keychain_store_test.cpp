#include "core/platform/errors.h"
#include "host/host_commands_impl.h"
#include "host/keychain_store.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

using namespace tallivo;

// Each answer of the keychain library, with what the keyring says about itself, is exactly one
// of the store's four answers. A locked or unreachable keyring is never "no such item".
TEST(KeychainStore, EveryLibraryAnswerIsOneOfTheFourAnswers) {
    using K = CredentialAnswer::Kind;
    using S = SecretServiceState;
    struct Case {
        QKeychain::Error error;
        S state;
        K expected;
        const char* reasonHas;
    };
    const Case cases[] = {
        {QKeychain::NoError, S::NotAsked, K::Value, ""},
        {QKeychain::EntryNotFound, S::Unlocked, K::NoItem, ""},
        {QKeychain::EntryNotFound, S::NotAsked, K::NoItem, ""},
        {QKeychain::EntryNotFound, S::Locked, K::Unavailable, "locked"},
        {QKeychain::EntryNotFound, S::NoBus, K::Unavailable, "bus"},
        {QKeychain::EntryNotFound, S::NoService, K::Unavailable, "keyring service"},
        {QKeychain::AccessDenied, S::NotAsked, K::Unavailable, "library text"},
        {QKeychain::AccessDeniedByUser, S::NotAsked, K::Unavailable, "library text"},
        {QKeychain::NoBackendAvailable, S::NotAsked, K::Unavailable, "library text"},
        {QKeychain::NotImplemented, S::NotAsked, K::Unavailable, "library text"},
        {QKeychain::OtherError, S::Locked, K::Unavailable, "locked"},
        {QKeychain::OtherError, S::NoBus, K::Unavailable, "library text"},
        {QKeychain::OtherError, S::Unlocked, K::Error, "library text"},
        {QKeychain::CouldNotDeleteEntry, S::Unlocked, K::Error, "library text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.error) << " / " << int(c.state));
        const KeychainVerdict v =
            classifyKeychainResult(int(c.error), QStringLiteral("library text"), c.state);
        EXPECT_EQ(v.kind, c.expected);
        EXPECT_TRUE(v.reason.contains(QString::fromLatin1(c.reasonHas))) << v.reason.toStdString();
    }
}

#ifdef Q_OS_LINUX
// Without a session bus there is no Secret Service: the store answers "unavailable" with its
// own text rather than hang, fall back to plain text, or pretend the key is missing; master_key
// passes that on as a locked keychain and never makes a key.
TEST(KeychainStore, WithoutASessionBusEveryCallIsUnavailableAndNoKeyIsMade) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool had = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    // A service name of its own, so a developer's real items are never touched.
    KeychainCredentialStore store(QStringLiteral("com.norvane.tallivo.test-only"));
    const CredentialAnswer read = readCredential(store, QString::fromLatin1(kMasterKeyAccount));
    test::TestEnv env;
    HostCommandsImpl host(store, env.paths, nullptr);
    QString commandError;
    bool locked = false;
    try {
        host.masterKey();
    } catch (const KeychainUnavailableError& e) {
        locked = true;
        commandError = e.message();
    } catch (const UserError& e) {
        commandError = e.message();
    }
    bool startRefused = false;
    try {
        host.startNewMasterKey();
    } catch (const KeychainUnavailableError&) {
        startRefused = true;
    }
    CredentialFailure writeKind = CredentialFailure::Error;
    try {
        store.write(QStringLiteral("x"), QStringLiteral("y"));
    } catch (const CredentialError& e) {
        writeKind = e.kind();
    }
    if (had) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    if (hadRuntime) qputenv("XDG_RUNTIME_DIR", savedRuntime);
    EXPECT_EQ(read.kind, CredentialAnswer::Kind::Unavailable) << read.reason.toStdString();
    EXPECT_FALSE(read.reason.isEmpty());
    EXPECT_TRUE(locked) << commandError.toStdString();
    EXPECT_EQ(commandError, read.reason);
    EXPECT_TRUE(startRefused);
    EXPECT_EQ(writeKind, CredentialFailure::Unavailable);
}
#endif

// A store that cannot answer is not asked to make a key, by master_key or by "Start a new key".
TEST(HostKeyCommands, ALockedStoreIsNeverGivenANewKey) {
    test::TestEnv env;
    env.credentials.unavailableWith = QStringLiteral("the keyring is locked");
    EXPECT_THROW(env.host->masterKey(), KeychainUnavailableError);
    EXPECT_THROW(env.host->startNewMasterKey(), KeychainUnavailableError);
    env.credentials.unavailableWith.reset();
    EXPECT_TRUE(env.credentials.items.empty());
}
