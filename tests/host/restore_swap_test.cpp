#include "core/platform/errors.h"
#include "host/restore_swap.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tallivo;

namespace {

const QString kMaster = QString::fromLatin1(kMasterKeyAccount);
const QString kPending = QString::fromLatin1(kPendingMasterKeyAccount);
const QString kOldKey = QString(64, QLatin1Char('1'));
const QString kNewKey = QStringLiteral("0123456789abcdef").repeated(4);

class SwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(env.configDir());
        env.clock.now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);  // 2026-01-01
    }
    QString file(const QString& name) const { return QDir(env.configDir()).filePath(name); }
    void write(const QString& name, const QByteArray& content) const {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray read(const QString& name) const {
        QFile f(file(name));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(file(name)); }
    SwapOutcome swap() { return runRestoreSwap(env.paths, env.credentials, env.clock); }

    test::TestEnv env;
};

}  // namespace

TEST_F(SwapTest, StagedFileAndValidKeyReplaceTheDatabaseAndTheMasterKey) {
    write(QStringLiteral("tallivo.db"), "current");
    write(QStringLiteral("tallivo.db-wal"), "wal");
    write(QStringLiteral("tallivo.db-shm"), "shm");
    write(QStringLiteral("restore-staged.db"), "staged");
    env.credentials.items[kMaster] = kOldKey;
    env.credentials.items[kPending] = kNewKey;

    EXPECT_EQ(swap(), SwapOutcome::Swapped);

    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "staged");
    EXPECT_EQ(read(QStringLiteral("tallivo.replaced-1767225600.db")), "current");
    EXPECT_FALSE(exists(QStringLiteral("tallivo.db-wal")));
    EXPECT_FALSE(exists(QStringLiteral("tallivo.db-shm")));
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
    EXPECT_EQ(env.host->masterKey(), kNewKey);
    EXPECT_EQ(env.credentials.items.count(kPending), 0u);
}

TEST_F(SwapTest, StagedFileWithoutAUsableKeyIsDeletedAndNothingElseChanges) {
    const std::optional<QString> pendings[] = {
        std::nullopt,
        kNewKey.toUpper(),
        kNewKey.left(63),
        QString(),
    };
    for (const auto& pending : pendings) {
        write(QStringLiteral("tallivo.db"), "current");
        write(QStringLiteral("tallivo.db-wal"), "wal");
        write(QStringLiteral("restore-staged.db"), "staged");
        env.credentials.items.clear();
        env.credentials.items[kMaster] = kOldKey;
        if (pending) env.credentials.items[kPending] = *pending;

        EXPECT_EQ(swap(), SwapOutcome::Discarded);
        EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
        EXPECT_EQ(read(QStringLiteral("tallivo.db")), "current");
        EXPECT_EQ(read(QStringLiteral("tallivo.db-wal")), "wal");
        EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
        EXPECT_EQ(QDir(env.configDir()).entryList({QStringLiteral("tallivo.replaced-*")}).size(), 0);
    }
}

TEST_F(SwapTest, UnreadablePendingKeyDiscardsTheStagedFile) {
    write(QStringLiteral("tallivo.db"), "current");
    write(QStringLiteral("restore-staged.db"), "staged");
    env.credentials.failWith = QStringLiteral("keychain locked");
    EXPECT_EQ(swap(), SwapOutcome::Discarded);
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "current");
}

TEST_F(SwapTest, WithNoCurrentDatabaseTheStagedFileBecomesItAndNothingIsReplaced) {
    write(QStringLiteral("restore-staged.db"), "staged");
    env.credentials.items[kPending] = kNewKey;
    EXPECT_EQ(swap(), SwapOutcome::Swapped);
    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "staged");
    EXPECT_EQ(QDir(env.configDir()).entryList({QStringLiteral("tallivo.replaced-*")}).size(), 0);
    EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
}

TEST_F(SwapTest, NothingStagedLeavesEverythingAlone) {
    write(QStringLiteral("tallivo.db"), "current");
    env.credentials.items[kPending] = kNewKey;
    env.credentials.items[kMaster] = kOldKey;
    EXPECT_EQ(swap(), SwapOutcome::NothingStaged);
    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "current");
    EXPECT_EQ(env.credentials.items.at(kPending), kNewKey);
    EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
}

TEST_F(SwapTest, ClockBefore1970CountsAsZeroSeconds) {
    env.clock.now = QDateTime(QDate(1960, 5, 1), QTime(0, 0), Qt::UTC);
    write(QStringLiteral("tallivo.db"), "current");
    write(QStringLiteral("restore-staged.db"), "staged");
    env.credentials.items[kPending] = kNewKey;
    EXPECT_EQ(swap(), SwapOutcome::Swapped);
    EXPECT_EQ(read(QStringLiteral("tallivo.replaced-0.db")), "current");
}

TEST_F(SwapTest, AFailedRenameKeepsTheStagedPairForTheNextStart) {
    write(QStringLiteral("tallivo.db"), "current");
    write(QStringLiteral("restore-staged.db"), "staged");
    // A replaced file of the same second already exists, so moving the current one aside fails.
    write(QStringLiteral("tallivo.replaced-1767225600.db"), "earlier");
    env.credentials.items[kMaster] = kOldKey;
    env.credentials.items[kPending] = kNewKey;

    EXPECT_EQ(swap(), SwapOutcome::Failed);
    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "current");
    EXPECT_EQ(read(QStringLiteral("restore-staged.db")), "staged");
    EXPECT_EQ(read(QStringLiteral("tallivo.replaced-1767225600.db")), "earlier");
    EXPECT_EQ(env.credentials.items.at(kPending), kNewKey);
    EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);

    // One second later the retry succeeds.
    env.clock.now = env.clock.now.addSecs(1);
    EXPECT_EQ(swap(), SwapOutcome::Swapped);
    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "staged");
    EXPECT_EQ(read(QStringLiteral("tallivo.replaced-1767225601.db")), "current");
}

TEST_F(SwapTest, AnUnresolvableConfigDirSkipsTheSwap) {
    struct NoConfig final : AppPaths {
        QString configDir() const override { throw UserError("No App config path was found!"); }
        QString tempDir() const override { return QString(); }
        QString resourceDir() const override { return QString(); }
    } paths;
    EXPECT_EQ(runRestoreSwap(paths, env.credentials, env.clock), SwapOutcome::NoConfigDir);
}

// The pending item is the only copy of the restored database's key until the master item holds
// it; a store that refuses the write must not lose it.
TEST_F(SwapTest, PendingKeyIsKeptWhenTheMasterKeyCannotBeStored) {
    struct WriteFailingStore final : CredentialStore {
        std::map<QString, QString> items;
        std::optional<QString> read(const QString& a) override {
            auto it = items.find(a);
            if (it == items.end()) return std::nullopt;
            return it->second;
        }
        void write(const QString&, const QString&) override { throw CredentialError(QStringLiteral("read-only")); }
        void remove(const QString& a) override { items.erase(a); }
    } store;
    store.items[kPending] = kNewKey;
    store.items[kMaster] = kOldKey;
    write(QStringLiteral("restore-staged.db"), "staged");
    EXPECT_EQ(runRestoreSwap(env.paths, store, env.clock), SwapOutcome::Swapped);
    EXPECT_EQ(read(QStringLiteral("tallivo.db")), "staged");
    EXPECT_EQ(store.items.at(kPending), kNewKey);
}
