// The whole road of a backup, with real processes: data made here is backed up through the
// Backup & Restore screen, and a second instance (another configuration folder and another
// credential store) restores it through its screen, restarts through the real relauncher, swaps
// the staged database in at start-up and reads the same data with readable account numbers.

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "check_road_support.h"
#include "contacts/contacts.h"
#include "core/backup/backup_workflow.h"
#include "core/crypto/account_crypto.h"
#include "core/crypto/master_key.h"
#include "host/desktop_services.h"
#include "host/host_commands_impl.h"
#include "host/startup.h"
#include "ui/pages/backup_page.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

// One passphrase seals the backup, unlocks it on the second instance, and later opens the safety
// backup, which is written with the same passphrase.
const QString kPass = QStringLiteral("moving day passphrase");
// Each instance's account number appears decrypted in `describeData`, so seeing the right number
// proves the right key is in use.
const QString kNumberA = QStringLiteral("123456789");
const QString kNumberB = QStringLiteral("5550001234");

// The credential store of the second computer: a file of its own, so it survives the restart
// the way a keychain does (a test must not touch the user's real keychain).
class FileCredentialStore final : public CredentialStore {
public:
    // Every call reloads and rewrites the whole JSON file at `path_`, so a value written by one
    // process is seen by the next process that uses the same file.
    explicit FileCredentialStore(QString path) : path_(std::move(path)) {}
    // An absent account gives `nullopt`. A present entry that is not a string reads as an empty
    // string through `toString`.
    std::optional<QString> read(const QString& account) override {
        const QJsonObject o = load();
        if (!o.contains(account)) return std::nullopt;
        return o.value(account).toString();
    }
    void write(const QString& account, const QString& value) override {
        QJsonObject o = load();
        o.insert(account, value);
        save(o);
    }
    void remove(const QString& account) override {
        QJsonObject o = load();
        o.remove(account);
        save(o);
    }

private:
    // A missing or unreadable file gives an empty object, so the first run in a new folder finds
    // nothing. Text that does not parse as JSON also yields an empty object.
    QJsonObject load() const {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // `QSaveFile` writes to a temporary file and replaces the target only on `commit`, so a failed
    // write leaves the old contents. Both open and commit failures surface as `CredentialError`.
    void save(const QJsonObject& o) {
        QSaveFile f(path_);
        if (!f.open(QIODevice::WriteOnly)) throw CredentialError(f.errorString());
        f.write(QJsonDocument(o).toJson());
        if (!f.commit()) throw CredentialError(f.errorString());
    }
    QString path_;
};

// If the file cannot be opened, nothing is written and nothing is reported. The parent then sees a
// missing or empty file.
void writeText(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
}

// Gives a plain-text snapshot that two processes can compare line by line: one counts line, one
// line per listed account with its decrypted number, then one line per contact. A decryption
// failure becomes an "error: " line instead of an exception, so a wrong key shows up as a text
// mismatch.
QString describeData() {
    const DataCounts c = dataCounts();
    QStringList lines;
    lines << QStringLiteral("counts=%1,%2,%3,%4")
                 .arg(c.accounts)
                 .arg(c.checks)
                 .arg(c.transactions)
                 .arg(c.contacts);
    for (const Account& a : listAccounts(true)) {
        QString number;
        try {
            number = decryptAccountNumber(a.account_number_enc);
        } catch (const std::exception& e) {
            number = QStringLiteral("error: ") + QString::fromUtf8(e.what());
        }
        lines << QStringLiteral("account=") + a.name + QLatin1Char('|') + number;
    }
    for (const Contact& c : listContacts()) lines << QStringLiteral("contact=") + c.name;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Runs only in the second instance, started by the road test below. Generation 1 has data of its
// own, restores the backup through the screen and restarts; generation 2 is the new instance.
TEST(BackupRoadChild, Instance) {
    // The road-folder variable is set only by the parent test, so an ordinary run of the suite
    // skips this test.
    const QString work = qEnvironmentVariable("TALLIVO_ROAD_DIR");
    if (work.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    const QDir dir(work);

    // Both generations use the same credentials file, so anything generation 1 leaves in the
    // store, such as a pending master key, is still there for generation 2.
    FileCredentialStore store(dir.filePath(QStringLiteral("credentials-b.json")));
    SystemAppPaths paths;
    ProcessRelauncher relauncher;
    HostCommandsImpl host(store, paths, &relauncher);
    SystemClock clock;
    test::ScriptedDialogs dialogs;
    // The only queued open answer is the backup path handed down by the parent.
    dialogs.openAnswers.push_back(qEnvironmentVariable("TALLIVO_ROAD_BACKUP"));
    Services s;
    s.clock = &clock;
    s.credentials = &store;
    s.paths = &paths;
    s.dialogs = &dialogs;
    s.relauncher = &relauncher;
    s.host = &host;
    installServices(s);

    // The marker file tells the two generations apart. Generation 1 writes it, and the relaunched
    // process finds it and takes only the start-up branch.
    const QString marker = dir.filePath(QStringLiteral("generation-1-ran"));
    if (QFileInfo::exists(marker)) {
        // `runStartup` does the start-up work, which includes swapping in the staged database, and
        // returns once the window is shown. The report records its exit code, the data snapshot,
        // the master key, and whether a pending key is left.
        const int code = runStartup(StartupOptions{.exitWhenShown = true});
        QString report = QStringLiteral("exit=%1\n").arg(code);
        try {
            report += describeData();
            report += QStringLiteral("master=") + getMasterKeyHex() + QLatin1Char('\n');
        } catch (const std::exception& e) {
            report += QStringLiteral("error=") + QString::fromUtf8(e.what()) + QLatin1Char('\n');
        }
        report += QStringLiteral("pending=") +
                  (store.read(QString::fromLatin1(kPendingMasterKeyAccount)) ? "yes" : "no") +
                  QLatin1Char('\n');
        // Services are reset before returning, so none stay installed that point at this
        // function's local objects.
        installServices(Services{});
        writeText(dir.filePath(QStringLiteral("after-restart.txt")), report);
        return;
    }
    // The marker is written before anything else, so any relaunch that follows lands in the
    // generation-2 branch.
    writeText(marker, QStringLiteral("1"));

    // This computer's own data, under its own key.
    test::makeAccount({.name = QStringLiteral("B household"), .number = kNumberB});
    Contact c = newContact();
    c.name = QStringLiteral("B neighbour");
    saveContact(c);
    writeText(dir.filePath(QStringLiteral("before-restore.txt")), describeData());

    MainWindow window;
    window.resize(1200, 800);
    window.show();
    window.start(QStringLiteral("/backup"));
    auto* page = qobject_cast<BackupPage*>(window.currentScreen());
    ASSERT_NE(page, nullptr);
    // Choosing the file uses up the queued open answer, and the passphrase and two clicks follow
    // in the same order the page requires.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("chooseBackupFile")),
                      Qt::LeftButton);
    QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("restorePassphrase")), kPass);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("restoreButton")),
                      Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    // The page restarts through the real relauncher, which quits this loop; a failure shows in
    // the error line instead and ends the wait.
    auto* error = window.findChild<MessageArea*>(QStringLiteral("backupError"));
    // The loop ends in one of three ways: the relauncher quits it, an error shows up (checked
    // every 50 ms), or the 120000 ms cap is reached. The error text is then written out, and the
    // parent expects it to be empty.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (error->hasText()) QCoreApplication::quit();
    });
    poll.start(50);
    QTimer::singleShot(120000, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    writeText(dir.filePath(QStringLiteral("generation-1.txt")),
              QStringLiteral("error=") + error->text() + QLatin1Char('\n'));
    installServices(Services{});
}

// The file is opened read-only straight through SQLite. The result is -1 when the open, the
// prepare or the step fails, so a bad file fails the comparison instead of throwing.
// `sqlite3_finalize` and `sqlite3_close` accept null handles, so they are always called.
qint64 countInFile(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

TEST(BackupRoad, BackUpHereRestoreOnAnotherComputerAndReadTheSameData) {
    // In the child this test skips itself, so the child never starts yet another process.
    if (!qEnvironmentVariable("TALLIVO_ROAD_DIR").isEmpty()) GTEST_SKIP();
    QTemporaryDir work;
    const QDir dir(work.path());
    const QString backupPath = dir.filePath(QStringLiteral("moving.tvobak"));
    QString expected, keyA;
    {
        // The first computer: data, then a backup through the screen.
        test::TestEnv env;
        const qint64 account =
            test::makeAccount({.name = QStringLiteral("A operating"), .number = kNumberA});
        test::addCheck(account, QStringLiteral("Acme Supply"), 12345);
        test::addCheck(account, QStringLiteral("Bob Jones"), 500);
        Contact c = newContact();
        c.name = QStringLiteral("Acme Supply");
        saveContact(c);
        expected = describeData();
        // `keyA` is the first computer's master key, and the restored instance must report the
        // same key.
        keyA = getMasterKeyHex();

        test::Screen screen(QStringLiteral("/backup"));
        screen.click(QStringLiteral("backupNow"));
        QTest::keyClicks(screen.find<QLineEdit>(QStringLiteral("backupPassphrase")), kPass);
        QTest::keyClicks(screen.find<QLineEdit>(QStringLiteral("backupPassphraseAgain")), kPass);
        env.dialogs.saveAnswers.push_back(backupPath);
        screen.click(QStringLiteral("backupSave"));
        auto* page = screen.page<BackupPage>();
        ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }, 60000));
        ASSERT_EQ(screen.find<MessageArea>(QStringLiteral("backupNotice"))->text(),
                  QStringLiteral("Backup saved to ") + backupPath);
    }
    ASSERT_TRUE(expected.contains(QStringLiteral("account=A operating|") + kNumberA));

    // The second computer, in processes of its own.
    const QString configB = dir.filePath(QStringLiteral("config-b"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLIVO_ROAD_DIR"), work.path());
    env.insert(QStringLiteral("TALLIVO_ROAD_BACKUP"), backupPath);
    // The second instance gets its own config folder and runs on the offscreen platform.
    // `GTEST_FILTER` limits the child to `BackupRoadChild.Instance`, and the session bus address
    // is removed from its environment.
    env.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), configB);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("BackupRoadChild.Instance"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    child.setProcessEnvironment(env);
    // The relaunched instance inherits these channels and outlives the first one.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{});
    // This waits only for generation 1. Generation 2 is a separate process, so its report file is
    // polled for below.
    ASSERT_TRUE(child.waitForFinished(180000));
    ASSERT_EQ(child.exitCode(), 0);
    const QString gen1 = QString::fromUtf8(test::fileBytes(dir.filePath("generation-1.txt")));
    EXPECT_EQ(gen1, QStringLiteral("error=\n"));

    const QString reportPath = dir.filePath(QStringLiteral("after-restart.txt"));
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(reportPath) && t.elapsed() < 120000) QThread::msleep(50);
    QThread::msleep(300);
    ASSERT_TRUE(QFileInfo::exists(reportPath)) << "the restarted instance never reported";
    const QString report = QString::fromUtf8(test::fileBytes(reportPath));

    // Same counts, the same account with its number decrypted under the restored key.
    EXPECT_TRUE(report.startsWith(QStringLiteral("exit=0\n") + expected)) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("master=") + keyA + QLatin1Char('\n')));
    EXPECT_TRUE(report.contains(QStringLiteral("pending=no\n")));
    const QDir cfg(configB);
    // Start-up used up the staged file and kept exactly one `tallivo.replaced-*.db` copy of the
    // database it swapped out.
    EXPECT_FALSE(cfg.exists(QStringLiteral("restore-staged.db")));
    EXPECT_EQ(cfg.entryList({QStringLiteral("tallivo.replaced-*.db")}).size(), 1);

    // The safety backup opens with the restored file's passphrase and holds the old data.
    const QStringList safety =
        QDir(cfg.filePath(QStringLiteral("backups"))).entryList({QStringLiteral("*.tvobak")});
    // There must be exactly one safety backup. It opens with `kPass`, yet its key differs from
    // `keyA` because it holds the second instance's own data.
    ASSERT_EQ(safety.size(), 1);
    const OpenedBackup before = openBackupFile(
        test::fileBytes(cfg.filePath(QStringLiteral("backups/") + safety.first())), kPass);
    EXPECT_NE(before.keyHex, keyA);
    // The database bytes are written to a file so `countInFile` can query them.
    const QString beforeDb = dir.filePath(QStringLiteral("before.db"));
    {
        QFile f(beforeDb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before.database);
    }
    // The safety copy holds the second instance's account and contact and none of the restored
    // account.
    EXPECT_EQ(countInFile(beforeDb, "SELECT COUNT(*) FROM accounts WHERE name = 'B household'"), 1);
    EXPECT_EQ(countInFile(beforeDb, "SELECT COUNT(*) FROM contacts WHERE name = 'B neighbour'"), 1);
    EXPECT_EQ(countInFile(beforeDb, "SELECT COUNT(*) FROM accounts WHERE name = 'A operating'"), 0);
    // Before the restore, the second instance read its own account number under its own key.
    EXPECT_TRUE(QString::fromUtf8(test::fileBytes(dir.filePath("before-restore.txt")))
                    .contains(QStringLiteral("account=B household|") + kNumberB));
}

}  // namespace
}  // namespace tallivo
