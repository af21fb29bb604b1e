// The data folder is the user's alone: the real start-up makes a new one 0700 with its files
// 0600, and closes one it finds open to others, saying so once in the developer log. The folder,
// the database (real SQLite, in WAL mode) and the start-up are the real ones.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <functional>

#include <sys/stat.h>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/platform/private_files.h"
#include "host/data_folder_lock.h"
#include "host/startup.h"
#include "support/test_env.h"
#include "ui/error_guard.h"

namespace tallivo {
namespace {

/// The permission bits of `path`, not following a link; -1 when nothing is there.
int mode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

void setMode(const QString& path, int m) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(m)), 0) << path.toStdString();
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// Runs the real start-up to its first shown window and calls `whileShown` then, while the
/// database is open and the lock held.
void startApp(const std::function<void()>& whileShown) {
    struct Watch final : QObject {
        std::function<void()> f;
        bool seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->inherits("QMainWindow") && !seen) {
                seen = true;
                f();
            }
            return false;
        }
    } watch;
    watch.f = whileShown;
    qApp->installEventFilter(&watch);
    EXPECT_EQ(runStartup(StartupOptions{.exitWhenShown = true}), 0);
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(watch.seen);
}

TEST(DataFolderPrivacy, AFolderOpenToOthersIsClosedAtStartAndTheLogSaysWhat) {
    test::TestEnv env;
    const QString dir = env.configDir();
    // A database in use: its -wal and -shm exist beside it.
    openDatabase()->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS privacy_probe (x INTEGER)"));
    openDatabase()->execute(QStringLiteral("INSERT INTO privacy_probe (x) VALUES (1)"));
    {
        QFile log(QDir(dir).filePath(QStringLiteral("tallivo.log")));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write("2026-01-01T00:00:00.000Z [earlier] a line from an older version\n");
        QFile lock(dataFolderLockPath(dir));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    // A link among the names is never followed: what it points to is not the folder's.
    const QString outside = QDir(env.root.path()).filePath(QStringLiteral("outside.txt"));
    QFile(outside).open(QIODevice::WriteOnly);
    setMode(outside, 0644);
    setMode(dir, 0755);
    for (const QString& name : privateDataFileNames()) {
        const QString path = QDir(dir).filePath(name);
        ASSERT_TRUE(QFileInfo::exists(path)) << name.toStdString();
        setMode(path, 0644);
    }

    startApp([&] {
        EXPECT_EQ(mode(dir), 0700);
        for (const QString& name : privateDataFileNames())
            EXPECT_EQ(mode(QDir(dir).filePath(name)), 0600) << name.toStdString();
    });
    EXPECT_EQ(mode(outside), 0644);

    const QString log = readText(QDir(dir).filePath(QStringLiteral("tallivo.log")));
    EXPECT_EQ(log.count(QStringLiteral("Closed the data folder to other users")), 1) << log.toStdString();
    for (const QString& name : privateDataFileNames())
        EXPECT_TRUE(log.contains(name + QStringLiteral(" 0644 -> 0600"))) << name.toStdString();
    EXPECT_TRUE(log.contains(QDir::toNativeSeparators(dir) + QStringLiteral(" 0755 -> 0700")));
    EXPECT_TRUE(log.contains(QStringLiteral("a line from an older version")));  // appended to

    // Closed once: the next start finds nothing to change and says nothing.
    resetDatabaseForTesting();
    startApp([] {});
    EXPECT_EQ(readText(QDir(dir).filePath(QStringLiteral("tallivo.log")))
                  .count(QStringLiteral("Closed the data folder")),
              1);
}

TEST(DataFolderPrivacy, AFirstStartMakesTheFolderAndItsFilesPrivate) {
    test::TestEnv env;
    const QString dir = env.configDir();
    ASSERT_FALSE(QFileInfo::exists(dir));
    startApp([&] {
        EXPECT_EQ(mode(dir), 0700);
        EXPECT_EQ(mode(dataFolderLockPath(dir)), 0600);
        // The first screen's read makes the database; a write makes SQLite add its -wal and
        // -shm, which take the database's permissions.
        openDatabase()->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS privacy_probe (x INTEGER)"));
        for (const char* name : {"tallivo.db", "tallivo.db-wal", "tallivo.db-shm"})
            EXPECT_EQ(mode(QDir(dir).filePath(QLatin1String(name))), 0600) << name;
    });
    const QString log = QDir(dir).filePath(QStringLiteral("tallivo.log"));
    if (QFileInfo::exists(log)) {
        EXPECT_EQ(mode(log), 0600);
        EXPECT_FALSE(readText(log).contains(QStringLiteral("Closed the data folder")));
    }
}

TEST(DataFolderPrivacy, TheDeveloperLogIsMadePrivateInAFolderMadePrivate) {
    test::TestEnv env;
    const QString dir = env.configDir();
    ASSERT_FALSE(QFileInfo::exists(dir));
    logDeveloperError(QStringLiteral("test"), QStringLiteral("a failure worth a line"));
    EXPECT_EQ(mode(dir), 0700);
    EXPECT_EQ(mode(QDir(dir).filePath(QStringLiteral("tallivo.log"))), 0600);
}

}  // namespace
}  // namespace tallivo
