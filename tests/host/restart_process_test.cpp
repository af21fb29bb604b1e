// Start-up in real processes: the test runner relaunches itself through the real relauncher and
// the new instance runs the real start-up, and the built `tallivo` executable is started against a
// prepared configuration directory.
#include "core/platform/errors.h"
#include "host/desktop_services.h"
#include "host/host_commands_impl.h"
#include "host/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tallivo;

namespace {

const QString kNewKey = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);

// A real SQLite file with one marker row, standing for a database a restore staged.
void makeMarkedDatabase(const QString& path, const char* marker) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Shaped like Tallivo's data (its migrations record and its first tables), which a staged
    // restore must be before the swap takes it.
    const std::string sql =
        std::string("CREATE TABLE marker(v TEXT); INSERT INTO marker VALUES('") + marker + "');"
        "CREATE TABLE _schema_migrations(version BIGINT PRIMARY KEY, description TEXT NOT NULL,"
        " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,"
        " checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);"
        "INSERT INTO _schema_migrations(version, description, success, checksum, execution_time)"
        " VALUES(1, 'initial', 1, x'00', 0);"
        "CREATE TABLE settings(key TEXT); CREATE TABLE accounts(id INTEGER);"
        "CREATE TABLE transactions(id INTEGER); CREATE TABLE audit_log(id INTEGER);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QString readMarker(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("<cannot open>");
    }
    QString out = QStringLiteral("<no marker>");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT v FROM marker", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Runs only inside the child processes started by RestartApp.RelaunchedInstanceSwapsTheStagedRestore.
// The first generation plays the running app that calls restart_app; the second is the new instance.
// The credential store of both is the in-memory one, seeded from the environment, because a
// test must not touch the user's real keychain.
TEST(RestartChild, Generation) {
    const QString dir = qEnvironmentVariable("TALLIVO_TEST_CHILD_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    const QString marker = QDir(dir).filePath(QStringLiteral("generation-1-ran"));

    InMemoryCredentialStore store;
    store.items[QString::fromLatin1(kPendingMasterKeyAccount)] = qEnvironmentVariable("TALLIVO_TEST_PENDING_KEY");
    SystemAppPaths paths;
    ProcessRelauncher relauncher;
    HostCommandsImpl host(store, paths, &relauncher);
    SystemClock clock;
    Services s;
    s.clock = &clock;
    s.credentials = &store;
    s.paths = &paths;
    s.relauncher = &relauncher;
    s.host = &host;
    installServices(s);

    if (!QFileInfo::exists(marker)) {
        writeFile(marker, "1");
        QTimer::singleShot(0, qApp, [&] { host.restartApp(); });
        QCoreApplication::exec();
        installServices(Services{});
        return;
    }

    const int code = runStartup(StartupOptions{.exitWhenShown = true});
    QString master;
    try {
        master = host.masterKey();
    } catch (const UserError& e) {
        master = QStringLiteral("error: ") + e.message();
    }
    const bool pendingLeft = store.items.count(QString::fromLatin1(kPendingMasterKeyAccount)) > 0;
    installServices(Services{});
    writeFile(QDir(dir).filePath(QStringLiteral("child-result.txt")),
              QStringLiteral("exit=%1\nmaster=%2\npending=%3\n")
                  .arg(code)
                  .arg(master, pendingLeft ? QStringLiteral("yes") : QStringLiteral("no"))
                  .toUtf8());
}

TEST(RestartApp, RelaunchedInstanceSwapsTheStagedRestore) {
    if (!qEnvironmentVariable("TALLIVO_TEST_CHILD_DIR").isEmpty()) GTEST_SKIP();
    QTemporaryDir work;
    const QString config = work.filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    const QDir cfg(config);
    makeMarkedDatabase(cfg.filePath(QStringLiteral("tallivo.db")), "current");
    writeFile(cfg.filePath(QStringLiteral("tallivo.db-wal")), "");
    writeFile(cfg.filePath(QStringLiteral("tallivo.db-shm")), "");
    makeMarkedDatabase(cfg.filePath(QStringLiteral("restore-staged.db")), "staged");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLIVO_TEST_CHILD_DIR"), work.path());
    env.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), config);
    env.insert(QStringLiteral("TALLIVO_TEST_PENDING_KEY"), kNewKey);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The relaunched instance inherits these channels and outlives the first one, so they must
    // not be pipes that close under it.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The filter travels in the environment: the runner strips --gtest_* options from its own
    // arguments, and the relaunch must repeat the first generation's arguments unchanged.
    env.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("RestartChild.Generation"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(work.filePath(QStringLiteral("generation-1-ran"))));

    // The relaunched instance is detached from us; wait for its report.
    const QString result = work.filePath(QStringLiteral("child-result.txt"));
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(result) && t.elapsed() < 60000) QThread::msleep(50);
    QThread::msleep(200);
    ASSERT_TRUE(QFileInfo::exists(result)) << "the relaunched instance never reported";

    const QString report = QString::fromUtf8(readAll(result));
    EXPECT_TRUE(report.contains(QStringLiteral("exit=0\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("master=") + kNewKey + QLatin1Char('\n'))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("pending=no\n"))) << report.toStdString();

    EXPECT_EQ(readMarker(cfg.filePath(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
    EXPECT_FALSE(cfg.exists(QStringLiteral("restore-staged.db")));
    const QStringList replaced = cfg.entryList({QStringLiteral("tallivo.replaced-*.db")});
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tallivo\\.replaced-[1-9][0-9]*\\.db$")).match(replaced.first()).hasMatch());
    EXPECT_EQ(readMarker(cfg.filePath(replaced.first())), QStringLiteral("current"));
}

#ifdef Q_OS_LINUX
namespace {

QString appBinary() { return QStringLiteral(TALLIVO_BINARY_DIR "/tallivo"); }

// Runs the built app once with --exit-when-shown. Without a session bus the system keychain is
// unreachable, which keeps the test away from a developer's real keychain.
struct AppRun {
    int exitCode = -1;
    QByteArray out, err;
};
AppRun runApp(const QString& configDir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), configDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    p.setProcessEnvironment(env);
    p.start(appBinary(), {QStringLiteral("--exit-when-shown")});
    AppRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

// Without a keychain the swap cannot know the restored data's key is safe to make the master
// key: it keeps the staged files for the next start instead of throwing the restore away.
TEST(AppProcess, StagedRestoreWithoutAReachableKeychainIsKeptAndTheAppStarts) {
    if (!QFileInfo::exists(appBinary())) GTEST_SKIP() << "the tallivo executable is not built";
    QTemporaryDir work;
    const QDir cfg(work.path());
    makeMarkedDatabase(cfg.filePath(QStringLiteral("tallivo.db")), "current");
    makeMarkedDatabase(cfg.filePath(QStringLiteral("restore-staged.db")), "staged");

    const AppRun run = runApp(work.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("tallivo: shown")) << run.out.toStdString();
    EXPECT_TRUE(cfg.exists(QStringLiteral("restore-staged.db")));
    EXPECT_EQ(readMarker(cfg.filePath(QStringLiteral("restore-staged.db"))), QStringLiteral("staged"));
    EXPECT_EQ(readMarker(cfg.filePath(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
    EXPECT_TRUE(cfg.entryList({QStringLiteral("tallivo.replaced-*")}).isEmpty());
    EXPECT_TRUE(readAll(cfg.filePath(QStringLiteral("tallivo.log"))).contains("waits for the keychain"));
}

TEST(AppProcess, AGarbageDatabaseIsLeftAloneAndTheAppStillStarts) {
    if (!QFileInfo::exists(appBinary())) GTEST_SKIP() << "the tallivo executable is not built";
    QTemporaryDir work;
    const QString db = QDir(work.path()).filePath(QStringLiteral("tallivo.db"));
    const QByteArray garbage = QByteArray("this is not a database at all ").repeated(200);
    writeFile(db, garbage);
    const AppRun run = runApp(work.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("tallivo: shown"));
    EXPECT_EQ(readAll(db), garbage);
}
TEST(AppProcess, AnInstalledCopyFindsItsFontUnderShare) {
    if (!QFileInfo::exists(appBinary())) GTEST_SKIP() << "the tallivo executable is not built";
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(TALLIVO_BINARY_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/applications/tallivo.desktop"))));

    QProcess app;
    app.setWorkingDirectory(QDir::rootPath());  // the resource directory must not depend on it
    app.start(prefix.filePath(QStringLiteral("bin/tallivo")), {QStringLiteral("--print-paths")});
    ASSERT_TRUE(app.waitForFinished(30000));
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    const qint64 fontSize = QFileInfo(QStringLiteral(TALLIVO_SOURCE_DIR "/resources/fonts/micr-e13b.ttf")).size();
    EXPECT_TRUE(out.contains(QStringLiteral("resources: ") + QDir(prefix.path()).absoluteFilePath(QStringLiteral("share/tallivo"))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("micr font: %1 bytes").arg(fontSize))) << out.toStdString();
    EXPECT_EQ(app.exitCode(), 0);
}
#endif
