/*
 * Tests the process-wide master key: getMasterKeyHex fetches it once, from the credential store or
 * from the host that ScriptedHost replaces, and keeps either the key or the first failure until
 * resetMasterKeyForTesting. Encryption and fingerprint calls share that kept result.
 */
#include "core/crypto/master_key.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/crypto/account_crypto.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Stands in for the host so the number of key requests and their outcome can be controlled.
class ScriptedHost final : public HostCommands {
public:
    std::atomic<int> calls{0};
    QString key =
        QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    std::optional<QString> failWith;
    // Keeps the first request running long enough for the other threads to arrive while it is
    // still in progress.
    std::chrono::milliseconds delay{0};

    QString masterKey() override {
        ++calls;
        std::this_thread::sleep_for(delay);
        if (failWith) throw UserError(*failWith);
        return key;
    }
    void stageRestoreKey(const QString&) override {}
    void cancelRestore() override {}
    void restartApp() override {}
    QByteArray micrFont() override { return {}; }
};

struct MasterKeyTest : ::testing::Test {
    test::TestEnv env;
    ScriptedHost host;
    // Copies the installed services and swaps in the scripted host. It must run before the test
    // fetches any key, since the first result is kept.
    void useScriptedHost() {
        Services s = services();
        s.host = &host;
        installServices(s);
    }
};

TEST_F(MasterKeyTest, ComesFromTheCredentialStoreAndStaysTheSame) {
    const QString first = getMasterKeyHex();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first).hasMatch());
    EXPECT_EQ(env.credentials.items.at(QString::fromLatin1(kMasterKeyAccount)), first);
    EXPECT_EQ(getMasterKeyHex(), first);
}

TEST_F(MasterKeyTest, ConcurrentCallersShareOneHostRequest) {
    useScriptedHost();
    host.delay = std::chrono::milliseconds(100);
    std::vector<std::thread> threads;
    std::vector<QString> results(8);
    // Eight threads call during the 100 ms the first request sleeps. calls stays at one, so the
    // others waited for that request and shared its result.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] { results[i] = getMasterKeyHex(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(host.calls.load(), 1);
    for (const auto& r : results) EXPECT_EQ(r, host.key);
    // Encryption and fingerprinting reuse the kept key without a further host request.
    encryptAccountNumber(QStringLiteral("1"));
    accountFingerprint(QStringLiteral("1"), QStringLiteral("2"));
    EXPECT_EQ(host.calls.load(), 1);
}

TEST_F(MasterKeyTest, AFailureIsKeptForTheRunAndSharedByEveryOperation) {
    useScriptedHost();
    host.failWith = QStringLiteral("The keychain is locked");
    const QString expected = QStringLiteral("The keychain is locked");
    auto messageOf = [](auto&& call) -> QString {
        try {
            call();
        } catch (const UserError& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    };
    EXPECT_EQ(messageOf([] { getMasterKeyHex(); }), expected);
    host.failWith.reset();  // the store recovers, but this run keeps the failure
    EXPECT_EQ(messageOf([] { getMasterKeyHex(); }), expected);
    EXPECT_EQ(messageOf([] { encryptAccountNumber(QStringLiteral("123")); }), expected);
    // AAAA decodes to three bytes, too short to decrypt, yet the key error is what comes back, so
    // the key is fetched before the text is examined.
    EXPECT_EQ(messageOf([] { decryptAccountNumber(QStringLiteral("AAAA")); }), expected);
    EXPECT_EQ(messageOf([] { accountFingerprint(QStringLiteral("1"), QStringLiteral("2")); }),
              expected);
    EXPECT_EQ(host.calls.load(), 1);

    resetMasterKeyForTesting();  // what a restart does
    EXPECT_EQ(getMasterKeyHex(), host.key);
}

TEST_F(MasterKeyTest, AMalformedKeyFromTheHostIsRefused) {
    useScriptedHost();
    // The same key in upper-case hex is refused, both when encryption asks for it and when it is
    // asked for directly.
    host.key = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    EXPECT_THROW(encryptAccountNumber(QStringLiteral("123")), UserError);
    EXPECT_THROW(getMasterKeyHex(), UserError);
}

}  // namespace
}  // namespace tallivo
