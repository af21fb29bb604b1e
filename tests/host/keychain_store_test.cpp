#include "core/platform/errors.h"
#include "host/host_commands_impl.h"
#include "host/keychain_store.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace tallivo;

#ifdef Q_OS_LINUX
// Without a session bus there is no Secret Service: the store must fail with its own text rather
// than hang or fall back to plain text, and master_key must pass that text on.
TEST(KeychainStore, WithoutASessionBusEveryCallFailsWithTheStoreText) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool had = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A service name of its own, so a developer's real items are never touched.
    KeychainCredentialStore store(QStringLiteral("com.norvane.tallivo.test-only"));
    QString readError;
    try {
        store.read(QString::fromLatin1(kMasterKeyAccount));
    } catch (const CredentialError& e) {
        readError = QString::fromUtf8(e.what());
    }
    test::TestEnv env;
    HostCommandsImpl host(store, env.paths, nullptr);
    QString commandError;
    try {
        host.masterKey();
    } catch (const UserError& e) {
        commandError = e.message();
    }
    if (had) qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    EXPECT_FALSE(readError.isEmpty());
    EXPECT_EQ(commandError, readError);
    EXPECT_THROW(store.write(QStringLiteral("x"), QStringLiteral("y")), CredentialError);
}
#endif
