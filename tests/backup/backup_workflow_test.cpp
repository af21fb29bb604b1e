// The backup and restore workflow over a real database file, real files and real OpenSSL; only
// the credential store, dialogs, clock and relaunch are stand-ins.
#include "core/backup/backup_workflow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>

#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "support/account_fixtures.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

const QString kPass = QStringLiteral("correct horse battery");

QString messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Counts rows of a table in a database held as bytes (written to a file and opened read-only).
qint64 countIn(const QByteArray& database, const char* table) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.db"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return -1;
    f.write(database);
    f.close();
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

void addContact(const QString& name) {
    dbExecute(QStringLiteral("INSERT INTO contacts (name) VALUES ($1)"), {name});
}

// Working files of a backup or restore, where earlier versions left them and in the work folder.
QStringList leftovers(const QString& configDir) {
    QStringList found = QDir(configDir).entryList({QStringLiteral("backup-tmp-*")});
    for (const QString& n : QDir(QDir(configDir).filePath(QString::fromLatin1(kBackupWorkFolder)))
                                .entryList(QDir::Files | QDir::Hidden | QDir::System))
        found << QString::fromLatin1(kBackupWorkFolder) + QLatin1Char('/') + n;
    return found;
}

void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

TEST(BackupWorkflow, MakesAFileOfTheLiveDataAndRemovesTheSnapshot) {
    test::TestEnv env;
    test::makeAccount({});
    addContact(QStringLiteral("Acme Supply"));
    addContact(QStringLiteral("Bob Jones"));

    const QByteArray file = makeBackupBytes(kPass);
    const OpenedBackup opened = openBackupFile(file, kPass);
    EXPECT_EQ(opened.keyHex, getMasterKeyHex());
    EXPECT_EQ(opened.header.schemaVersion, schemaVersion());
    EXPECT_EQ(opened.header.appVersion, QStringLiteral("2.0.2"));
    EXPECT_EQ(opened.header.created, QStringLiteral("2025-03-01T14:05:09.123Z"));
    EXPECT_EQ(countIn(opened.database, "contacts"), 2);
    EXPECT_EQ(countIn(opened.database, "accounts"), 1);
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());

    const DataCounts c = dataCounts();
    EXPECT_EQ(c.accounts, 1);
    EXPECT_EQ(c.contacts, 2);
    EXPECT_EQ(c.transactions, 0);
}

TEST(BackupWorkflow, AConfigFolderWithQuotesInItsNameIsSnapshotSafely) {
    test::TestEnv env;
    env.paths.config = env.root.filePath(QStringLiteral("it's a 'folder'; DROP TABLE x"));
    addContact(QStringLiteral("Quoted"));
    const OpenedBackup opened = openBackupFile(makeBackupBytes(kPass), kPass);
    EXPECT_EQ(countIn(opened.database, "contacts"), 1);
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());
}

TEST(BackupWorkflow, TheSnapshotIsRemovedWhenMakingTheFileFails) {
    test::TestEnv env;
    addContact(QStringLiteral("Someone"));
    EXPECT_EQ(messageOf([] { makeBackupBytes(QString()); }),
              QStringLiteral("A passphrase is required"));
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());
}

TEST(BackupWorkflow, CancelledSaveWritesNothingAndAChosenFileSetsTheLastBackup) {
    test::TestEnv env;
    addContact(QStringLiteral("Someone"));
    env.dialogs.saveAnswers.push_back(std::nullopt);
    EXPECT_EQ(backupToFile(kPass), std::nullopt);
    EXPECT_EQ(getLastBackup(), std::nullopt);

    const QString target = env.root.filePath(QStringLiteral("chosen.tvobak"));
    writeFile(target, "an older file of that name");
    env.dialogs.saveAnswers.push_back(target);
    EXPECT_EQ(backupToFile(kPass), std::optional<QString>(target));
    EXPECT_EQ(countIn(openBackupFile(readFile(target), kPass).database, "contacts"), 1);
    EXPECT_EQ(getLastBackup(), std::optional<QString>(QStringLiteral("2025-03-01T14:05:09.123Z")));
    EXPECT_EQ(env.dialogs.asked.count(QStringLiteral("Tallivo-backup-2025-03-01.tvobak")), 2);
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());
}

TEST(BackupWorkflow, TheProposedNameCarriesTheUtcDate) {
    struct Case {
        const char* zone;
        QDate localDate;
        QTime localTime;
        const char* expected;
    };
    const Case cases[] = {
        // Evening in New York is already the next day in UTC.
        {"America/New_York", QDate(2025, 3, 1), QTime(20, 30), "Tallivo-backup-2025-03-02.tvobak"},
        // Just after local midnight west of UTC: the UTC date is the same day, hours later.
        {"America/Los_Angeles", QDate(2025, 3, 2), QTime(0, 5), "Tallivo-backup-2025-03-02.tvobak"},
        // Just after local midnight east of UTC is still the day before in UTC.
        {"Pacific/Auckland", QDate(2025, 3, 2), QTime(0, 10), "Tallivo-backup-2025-03-01.tvobak"},
    };
    for (const Case& c : cases) {
        test::TestEnv env;
        addContact(QStringLiteral("Someone"));
        env.clock.now = QDateTime(c.localDate, c.localTime, QTimeZone(c.zone));
        env.dialogs.saveAnswers.push_back(std::nullopt);
        backupToFile(kPass);
        ASSERT_EQ(env.dialogs.asked.size(), 2);
        EXPECT_EQ(env.dialogs.asked[1], QString::fromLatin1(c.expected)) << c.zone;
    }
}

TEST(BackupWorkflow, PeekReadsTheHeaderWithoutThePassphrase) {
    test::TestEnv env;
    addContact(QStringLiteral("Someone"));
    const QString path = env.root.filePath(QStringLiteral("b.tvobak"));
    writeFile(path, makeBackupBytes(kPass));
    const BackupHeader h = peekBackup(path);
    EXPECT_EQ(h.created, QStringLiteral("2025-03-01T14:05:09.123Z"));
    EXPECT_GT(h.dbBytes, 0);

    const QString junk = env.root.filePath(QStringLiteral("junk.tvobak"));
    writeFile(junk, "hello");
    EXPECT_EQ(messageOf([&] { peekBackup(junk); }),
              QStringLiteral("This is not a Tallivo backup file"));
    EXPECT_TRUE(messageOf([&] {
                    peekBackup(env.root.filePath(QStringLiteral("gone")));
                }).startsWith(env.root.filePath(QStringLiteral("gone")) + QStringLiteral(": ")));
}

TEST(BackupWorkflow, WorkingFilesStayInAFolderOnlyTheOwnerCanOpen) {
    test::TestEnv env;
    addContact(QStringLiteral("Someone"));
    // A folder an earlier run made with looser permissions is closed again before use.
    const QString work = QDir(env.configDir()).filePath(QString::fromLatin1(kBackupWorkFolder));
    QDir().mkpath(work);
    QFile::setPermissions(work, QFileDevice::Permissions(0x7755));
    const std::shared_ptr<PreparedBackup> backup = makeBackup(kPass);
    EXPECT_EQ(QFileInfo(backup->path()).path(), work);
    EXPECT_EQ(QFileInfo(work).permissions() & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(countIn(openBackupFile(readFile(backup->path()), kPass).database, "contacts"), 1);
    // Nothing but the finished file: the snapshot it was made from is gone.
    EXPECT_EQ(leftovers(env.configDir()),
              QStringList{QString::fromLatin1(kBackupWorkFolder) + QLatin1Char('/') +
                          QFileInfo(backup->path()).fileName()});
}

// What a run killed part-way through a backup or restore left is removed by the next start;
// the data, staged restores and every backup stay.
TEST(BackupWorkflow, LeftoversOfAStoppedRunAreRemovedAtTheNextStart) {
    test::TestEnv env;
    addContact(QStringLiteral("Someone"));
    const QDir cfg(env.configDir());
    const QString work = QString::fromLatin1(kBackupWorkFolder) + QLatin1Char('/');
    const QStringList debris{QStringLiteral("backup-tmp-1740837909123.db"),
                             QStringLiteral("backup-tmp-1740837909123.db-journal"),
                             work + QStringLiteral("backup-tmp-1740837909555.db"),
                             work + QStringLiteral("backup-1740837909555-1.tvobak"),
                             work + QStringLiteral("restore-1740837909777-2.db")};
    const QStringList kept{QStringLiteral("restore-staged.db"),
                           QStringLiteral("backup-tmp-notes.txt"),
                           QStringLiteral("backups/before-restore-2025-02-01T10-00-00.tvobak"),
                           QStringLiteral("backups/Tallivo-backup-2025-01-01.tvobak")};
    for (const QString& n : debris + kept) touch(cfg.filePath(n));

    removeBackupLeftovers(env.configDir());
    for (const QString& n : debris) EXPECT_FALSE(cfg.exists(n)) << n.toStdString();
    for (const QString& n : kept) EXPECT_TRUE(cfg.exists(n)) << n.toStdString();
    EXPECT_TRUE(QFileInfo(cfg.filePath(QStringLiteral("tallivo.db"))).size() > 0);
    EXPECT_EQ(dataCounts().contacts, 1);
    // A backup after the clean-up makes its folder again.
    EXPECT_EQ(countIn(openBackupFile(makeBackupBytes(kPass), kPass).database, "contacts"), 1);
}

// Saving over a link writes the file it points to, through the copy that also serves a target
// on another file system; the name holds the whole new file.
TEST(BackupWorkflow, SavingOverALinkWritesTheFileItPointsTo) {
    test::TestEnv env;
    addContact(QStringLiteral("Someone"));
    const QString real = env.root.filePath(QStringLiteral("real.tvobak"));
    const QString link = env.root.filePath(QStringLiteral("link.tvobak"));
    writeFile(real, "an older backup");
    ASSERT_TRUE(QFile::link(real, link));
    env.dialogs.saveAnswers.push_back(link);
    EXPECT_EQ(backupToFile(kPass), std::optional<QString>(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(countIn(openBackupFile(readFile(real), kPass).database, "contacts"), 1);
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());
}

class StageRestore : public ::testing::Test {
protected:
    // A backup made in another configuration with its own key: one contact "From backup".
    void SetUp() override {
        test::TestEnv other;
        addContact(QStringLiteral("From backup"));
        otherKey = getMasterKeyHex();
        backupPath = shared.filePath(QStringLiteral("other.tvobak"));
        writeFile(backupPath, makeBackupBytes(kPass));
        otherDb = openBackupFile(readFile(backupPath), kPass).database;
    }

    QString staged(const test::TestEnv& env) const {
        return QDir(env.configDir()).filePath(QStringLiteral("restore-staged.db"));
    }
    QStringList safetyFiles(const test::TestEnv& env) const {
        return QDir(QDir(env.configDir()).filePath(QStringLiteral("backups")))
            .entryList(QDir::Files);
    }
    bool pendingKey(const test::TestEnv& env) const {
        return env.credentials.items.count(QString::fromLatin1(kPendingMasterKeyAccount)) > 0;
    }

    QTemporaryDir shared;
    QString backupPath, otherKey;
    QByteArray otherDb;
};

TEST_F(StageRestore, StagesTheDatabaseAndKeyAfterASafetyBackupOfTheCurrentData) {
    test::TestEnv env;
    addContact(QStringLiteral("Mine 1"));
    addContact(QStringLiteral("Mine 2"));
    const QString ownKey = getMasterKeyHex();

    const QString safety = stageRestore(backupPath, kPass);
    EXPECT_EQ(safety,
              QDir(env.configDir())
                  .filePath(QStringLiteral("backups/before-restore-2025-03-01T14-05-09.tvobak")));
    EXPECT_EQ(readFile(staged(env)), otherDb);
    EXPECT_EQ(env.credentials.items[QString::fromLatin1(kPendingMasterKeyAccount)], otherKey);
    EXPECT_EQ(env.credentials.items[QString::fromLatin1(kMasterKeyAccount)], ownKey);

    // The safety backup opens with the restored backup's passphrase and holds the data before.
    const OpenedBackup before = openBackupFile(readFile(safety), kPass);
    EXPECT_EQ(before.keyHex, ownKey);
    EXPECT_EQ(countIn(before.database, "contacts"), 2);
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());
    // The live database is untouched until the restart.
    EXPECT_EQ(dataCounts().contacts, 2);
}

TEST_F(StageRestore, AWrongPassphraseWritesNeitherSafetyBackupNorStagedFile) {
    test::TestEnv env;
    addContact(QStringLiteral("Mine"));
    EXPECT_EQ(messageOf([&] { stageRestore(backupPath, QStringLiteral("not the passphrase")); }),
              QStringLiteral("Wrong passphrase, or the backup file has been changed or damaged"));
    EXPECT_TRUE(safetyFiles(env).isEmpty());
    EXPECT_FALSE(QFile::exists(staged(env)));
    EXPECT_FALSE(pendingKey(env));
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());
}

TEST_F(StageRestore, ABackupOfANewerSchemaIsRefusedWithNothingWritten) {
    test::TestEnv env;
    addContact(QStringLiteral("Mine"));
    const int current = schemaVersion();
    const QString newer = shared.filePath(QStringLiteral("newer.tvobak"));
    writeFile(newer,
              makeBackupFile(otherDb, otherKey, kPass, current + 1, QStringLiteral("3.0.0")));
    EXPECT_EQ(messageOf([&] { stageRestore(newer, kPass); }),
              QStringLiteral("This backup was made by a newer version of Tallivo (database version "
                             "%1; this app understands up to %2). Update the app first.")
                  .arg(current + 1)
                  .arg(current));
    EXPECT_TRUE(safetyFiles(env).isEmpty());
    EXPECT_FALSE(QFile::exists(staged(env)));
    EXPECT_FALSE(pendingKey(env));
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty());

    // An older schema is accepted: the migrations bring it forward after the restart.
    const QString older = shared.filePath(QStringLiteral("older.tvobak"));
    writeFile(older,
              makeBackupFile(otherDb, otherKey, kPass, current - 1, QStringLiteral("2.0.0")));
    stageRestore(older, kPass);
    EXPECT_TRUE(QFile::exists(staged(env)));
}

TEST_F(StageRestore, AFailureWhileStagingLeavesNothingStagedAfterCancel) {
    test::TestEnv env;
    addContact(QStringLiteral("Mine"));
    getMasterKeyHex();  // the key of this run is known before the store stops answering
    env.credentials.failWith = QStringLiteral("The keychain is locked");
    EXPECT_EQ(messageOf([&] { stageRestore(backupPath, kPass); }),
              QStringLiteral("The keychain is locked"));
    cancelRestore();
    env.credentials.failWith.reset();
    EXPECT_FALSE(QFile::exists(staged(env)));
    EXPECT_FALSE(pendingKey(env));
    // The safety backup was already written; it stays, as a backup should.
    EXPECT_EQ(safetyFiles(env).size(), 1);
}

// Each restore writes a safety backup of the whole database; only the newest few are kept,
// the one just written always among them, and no file of another name is touched.
TEST_F(StageRestore, OnlyTheNewestSafetyBackupsAreKept) {
    struct Case {
        const char* what;
        QStringList before;  // safety backups already there
        QStringList left;    // safety backups after the restore, the new one included
    } cases[] = {
        {"four older ones",
         {QStringLiteral("before-restore-2025-01-01T09-00-00.tvobak"),
          QStringLiteral("before-restore-2025-02-27T09-00-00.tvobak"),
          QStringLiteral("before-restore-2024-12-31T23-59-59.tvobak"),
          QStringLiteral("before-restore-2025-02-28T23-59-59.tvobak")},
         {QStringLiteral("before-restore-2025-02-27T09-00-00.tvobak"),
          QStringLiteral("before-restore-2025-02-28T23-59-59.tvobak"),
          QStringLiteral("before-restore-2025-03-01T14-05-09.tvobak")}},
        // A clock that was set back: the new file is older by its name, and still kept.
        {"names later than now",
         {QStringLiteral("before-restore-2026-01-01T00-00-00.tvobak"),
          QStringLiteral("before-restore-2026-01-02T00-00-00.tvobak"),
          QStringLiteral("before-restore-2026-01-03T00-00-00.tvobak")},
         {QStringLiteral("before-restore-2025-03-01T14-05-09.tvobak"),
          QStringLiteral("before-restore-2026-01-02T00-00-00.tvobak"),
          QStringLiteral("before-restore-2026-01-03T00-00-00.tvobak")}},
        {"fewer than the limit",
         {QStringLiteral("before-restore-2025-01-01T09-00-00.tvobak")},
         {QStringLiteral("before-restore-2025-01-01T09-00-00.tvobak"),
          QStringLiteral("before-restore-2025-03-01T14-05-09.tvobak")}},
    };
    const QStringList users{QStringLiteral("Tallivo-backup-2020-01-01.tvobak"),
                            QStringLiteral("before-restore-2019-01-01T00-00-00.tvobak.bak"),
                            QStringLiteral("before-restore-mine.tvobak"),
                            QStringLiteral("notes.txt")};
    for (const Case& c : cases) {
        test::TestEnv env;
        addContact(QStringLiteral("Mine"));
        const QDir backups(QDir(env.configDir()).filePath(QStringLiteral("backups")));
        for (const QString& n : c.before + users) touch(backups.filePath(n), "older");
        const QString safety = stageRestore(backupPath, kPass);

        QStringList want = c.left + users;
        want.sort();
        EXPECT_EQ(backups.entryList(QDir::Files, QDir::Name), want) << c.what;
        EXPECT_EQ(countIn(openBackupFile(readFile(safety), kPass).database, "contacts"), 1)
            << c.what;
        for (const QString& n : users) EXPECT_EQ(readFile(backups.filePath(n)), "older") << c.what;
    }
}

// A backup whose body was changed is refused after it has been decrypted to the end: nothing it
// gave is kept, and no safety backup is made for a restore that will not happen.
TEST_F(StageRestore, AChangedBackupLeavesNoDecryptedData) {
    test::TestEnv env;
    addContact(QStringLiteral("Mine"));
    QByteArray changed = readFile(backupPath);
    changed[changed.size() - 40] = char(changed[changed.size() - 40] ^ 1);
    const QString path = shared.filePath(QStringLiteral("changed.tvobak"));
    writeFile(path, changed);
    EXPECT_EQ(messageOf([&] { stageRestore(path, kPass); }),
              QStringLiteral("Wrong passphrase, or the backup file has been changed or damaged"));
    EXPECT_FALSE(QFile::exists(staged(env)));
    EXPECT_TRUE(leftovers(env.configDir()).isEmpty())
        << leftovers(env.configDir()).join(' ').toStdString();
    EXPECT_TRUE(safetyFiles(env).isEmpty());
    EXPECT_FALSE(pendingKey(env));
}

TEST(BackupAge, WholeDaysOnTheScreenAndThirtyTimesTwentyFourHoursForTheReminder) {
    const QDateTime now(QDate(2025, 4, 30), QTime(12, 0), Qt::UTC);
    auto ago = [&](qint64 ms) {
        return std::optional<QString>(now.addMSecs(-ms).toString(Qt::ISODateWithMs));
    };
    constexpr qint64 day = 24LL * 3600 * 1000;
    struct Case {
        const char* what;
        std::optional<QString> last;
        bool old, overdue;
    };
    const Case cases[] = {
        {"never", std::nullopt, true, true},
        {"not a time", std::optional<QString>(QStringLiteral("yesterday")), true, true},
        {"a minute ago", ago(60000), false, false},
        {"exactly 30 days", ago(30 * day), false, false},
        {"30 days and an hour", ago(30 * day + 3600000), false, true},
        {"31 days", ago(31 * day), true, true},
        {"in the future", ago(-day), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastBackupIsOld(c.last, now), c.old) << c.what;
        EXPECT_EQ(backupOverdue(c.last, now), c.overdue) << c.what;
    }
}

TEST(BackupNames, SafetyBackupStampIsUtcWithDashes) {
    const QDateTime t(QDate(2025, 3, 1), QTime(20, 5, 9, 999), QTimeZone("America/New_York"));
    EXPECT_EQ(safetyBackupName(t), QStringLiteral("before-restore-2025-03-02T01-05-09.tvobak"));
}

}  // namespace
}  // namespace tallivo
