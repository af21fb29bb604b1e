/*
 * Tests HostCommandsImpl against test::TestEnv's in-memory credential store, whose items map can
 * be read and preset and whose failWith makes each store call fail. masterKey creates a
 * 64-character lower-hex key on its first call, then returns whatever is stored. stageRestoreKey
 * checks a key and stores it under the pending item. cancelRestore clears the pending item and the
 * staged database. restartApp asks the relauncher, and micrFont returns the font file's bytes.
 * Failures surface as UserError with the store's or the system's text.
 */
#include "core/platform/errors.h"
#include "host/host_commands_impl.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tallivo;

namespace {

// Item names built from the library's Latin-1 constants, so the tests read and write exactly the
// items the host uses.
const QString kMaster = QString::fromLatin1(kMasterKeyAccount);
const QString kPending = QString::fromLatin1(kPendingMasterKeyAccount);

// Returns the UserError message, or the "<no error>" sentinel so that a missing error shows up as
// a readable mismatch in EXPECT_EQ. Any other exception type propagates and fails the test.
QString userErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(MasterKey, FirstCallCreatesAndStoresALowerHexKeyAndSecondReturnsIt) {
    test::TestEnv env;
    ASSERT_TRUE(env.credentials.items.empty());
    const QString first = env.host->masterKey();
    // 64 lowercase hex characters, so 32 bytes of key.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first).hasMatch()) << first.toStdString();
    ASSERT_EQ(env.credentials.items.count(kMaster), 1u);
    EXPECT_EQ(env.credentials.items.at(kMaster), first);
    EXPECT_EQ(env.host->masterKey(), first);
}

TEST(MasterKey, TwoNewStoresGetDifferentKeys) {
    test::TestEnv a;
    const QString first = a.host->masterKey();
    // Emptying the store makes the next call create a key again, which must differ from the first.
    a.credentials.items.clear();
    EXPECT_NE(a.host->masterKey(), first);
}

TEST(MasterKey, ReturnsAStoredValueExactlyWithoutValidatingIt) {
    test::TestEnv env;
    env.credentials.items[kMaster] = QStringLiteral("NOT-HEX but stored");
    EXPECT_EQ(env.host->masterKey(), QStringLiteral("NOT-HEX but stored"));
}

TEST(MasterKey, StoreFailureIsReportedWithTheStoreText) {
    test::TestEnv env;
    env.credentials.failWith = QStringLiteral("The keychain is locked");
    EXPECT_EQ(userErrorText([&] { env.host->masterKey(); }), QStringLiteral("The keychain is locked"));
}

TEST(StageRestoreKey, StoresAValidKeyAsThePendingItem) {
    test::TestEnv env;
    const QString key = QString(64, QLatin1Char('a'));
    env.host->stageRestoreKey(key);
    EXPECT_EQ(env.credentials.items.at(kPending), key);
    const QString other = QStringLiteral("0123456789abcdef").repeated(4);
    env.host->stageRestoreKey(other);
    EXPECT_EQ(env.credentials.items.at(kPending), other);
}

// Each case gets a fresh environment with a pending key of 'b's already staged, so a refusal is
// shown to leave that key untouched. The cases are one character short, one too long, uppercase, a
// trailing 'A', an inner space, a 'g', empty, and a non-ASCII digit.
TEST(StageRestoreKey, RefusesMalformedKeysAndLeavesThePendingItemAlone) {
    const QString valid = QStringLiteral("0123456789abcdef").repeated(4);
    const QString cases[] = {
        valid.left(63),
        valid + QStringLiteral("0"),
        QStringLiteral("0123456789ABCDEF").repeated(4),
        valid.left(63) + QStringLiteral("A"),
        valid.left(32) + QStringLiteral(" ") + valid.right(31),
        valid.left(63) + QStringLiteral("g"),
        QString(),
        valid.left(63) + QChar(0x0660),  // an Arabic-Indic zero is a digit, but not 0-9
    };
    for (const QString& bad : cases) {
        test::TestEnv env;
        env.credentials.items[kPending] = QString(64, QLatin1Char('b'));
        EXPECT_EQ(userErrorText([&] { env.host->stageRestoreKey(bad); }), QStringLiteral("not a valid key"))
            << bad.toStdString();
        EXPECT_EQ(env.credentials.items.at(kPending), QString(64, QLatin1Char('b')));
    }
}

TEST(StageRestoreKey, StoreFailureIsReportedWithTheStoreText) {
    test::TestEnv env;
    env.credentials.failWith = QStringLiteral("User canceled the operation.");
    EXPECT_EQ(userErrorText([&] { env.host->stageRestoreKey(QString(64, QLatin1Char('c'))); }),
              QStringLiteral("User canceled the operation."));
}

TEST(CancelRestore, WithNothingStagedSucceeds) {
    test::TestEnv env;
    EXPECT_NO_THROW(env.host->cancelRestore());
}

// Only the pending item and restore-staged.db go; the master key is kept.
TEST(CancelRestore, RemovesThePendingItemAndTheStagedFile) {
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    const QString staged = QDir(env.configDir()).filePath(QStringLiteral("restore-staged.db"));
    QFile f(staged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("staged");
    f.close();
    env.credentials.items[kPending] = QString(64, QLatin1Char('d'));
    env.credentials.items[kMaster] = QString(64, QLatin1Char('e'));
    env.host->cancelRestore();
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_EQ(env.credentials.items.count(kPending), 0u);
    EXPECT_EQ(env.credentials.items.at(kMaster), QString(64, QLatin1Char('e')));
}

// Even with every store call failing and configDir throwing, cancelRestore still returns normally.
TEST(CancelRestore, IgnoresStoreFailuresAndAnUnresolvableConfigDir) {
    test::TestEnv env;
    env.credentials.failWith = QStringLiteral("no keychain");
    // configDir throws, so any lookup of the staged file's folder fails.
    struct ThrowingPaths final : AppPaths {
        QString configDir() const override { throw UserError("No App config path was found!"); }
        QString tempDir() const override { return QString(); }
        QString resourceDir() const override { return QString(); }
    } paths;
    HostCommandsImpl host(env.credentials, paths, nullptr);
    EXPECT_NO_THROW(host.cancelRestore());
}

TEST(RestartApp, AsksTheRelauncher) {
    test::TestEnv env;
    env.host->restartApp();
    EXPECT_EQ(env.relauncher.count, 1);
}

TEST(MicrFont, ReturnsTheResourceBytesUnchanged) {
    test::TestEnv env;
    // TALLIVO_SOURCE_DIR is joined to the literal at compile time, so the expected bytes come from
    // the font file in the source tree.
    QFile f(QStringLiteral(TALLIVO_SOURCE_DIR "/resources/fonts/micr-e13b.ttf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected = f.readAll();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(env.host->micrFont(), expected);
}

TEST(MicrFont, MissingFileNamesItsAbsolutePathAndTheSystemText) {
    test::TestEnv env;
    // A relative resource directory must still be reported as an absolute path.
    env.paths.resources = QStringLiteral("no-such-resource-dir");
    // absoluteFilePath resolves the relative folder against the process's current directory; the
    // message is that path, ": " and the system's text.
    const QString expectedPath =
        QDir::current().absoluteFilePath(QStringLiteral("no-such-resource-dir/resources/fonts/micr-e13b.ttf"));
    EXPECT_EQ(userErrorText([&] { env.host->micrFont(); }),
              expectedPath + QStringLiteral(": No such file or directory"));
}

TEST(MicrFont, ResolverFailureIsReportedWithItsText) {
    test::TestEnv env;
    struct NoResources final : AppPaths {
        QString configDir() const override { return QString(); }
        QString tempDir() const override { return QString(); }
        // resourceDir throws, and micrFont must pass that UserError's text through unchanged.
        QString resourceDir() const override { throw UserError("resource directory not found"); }
    } paths;
    HostCommandsImpl host(env.credentials, paths, nullptr);
    EXPECT_EQ(userErrorText([&] { host.micrFont(); }), QStringLiteral("resource directory not found"));
}
