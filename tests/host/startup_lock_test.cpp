// Start-up when the data folder's lock cannot simply be taken: a lock file left empty by a crash,
// a folder that takes no writes, a full disk, a tallivo-cli command holding the lock, a window
// that holds it and does not answer. The real start-up runs in this process, the holders are
// real child processes (this runner started again), and the window or message box it shows is
// read as the user reads it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#endif

#include "core/platform/errors.h"
#include "host/data_folder_lock.h"
#include "host/single_instance.h"
#include "host/startup.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

const char* const kHolderDir = "TALLIVO_LOCK_HOLDER_DIR";

bool isChild() { return !qEnvironmentVariable(kHolderDir).isEmpty(); }

/// Starts this runner again with one holder test selected; it holds the lock until the file
/// "release" appears in the folder (or it is killed).
std::unique_ptr<QProcess> startHolder(const QString& dir, const QString& test) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(kHolderDir), dir);
    e.insert(QStringLiteral("GTEST_FILTER"), test);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child->setProcessEnvironment(e);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), QStringList{});
    const QString holding = QDir(dir).filePath(QStringLiteral("holding"));
    for (int i = 0; i < 600 && !QFileInfo::exists(holding); ++i) QThread::msleep(50);
    return child;
}

void waitForRelease(const QString& dir) {
    const QString release = QDir(dir).filePath(QStringLiteral("release"));
    QFile(QDir(dir).filePath(QStringLiteral("holding"))).open(QIODevice::WriteOnly);
    for (int i = 0; i < 1200 && !QFileInfo::exists(release); ++i) QThread::msleep(50);
}

void touch(const QString& path) { QFile(path).open(QIODevice::WriteOnly); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

/// Calls `step` every 50 ms on the event loop until it returns true. A start-up that never gets
/// there ends with code 99 after 30 s instead of hanging the run.
void pollDuringStartup(std::function<bool()> step) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (!step()) return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
    auto* guard = new QTimer(qApp);
    guard->setSingleShot(true);
    QObject::connect(guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        QApplication::exit(99);
    });
    QObject::connect(timer, &QObject::destroyed, guard, &QObject::deleteLater);
    guard->start(30000);
}

QWidget* visibleTopLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == objectName) return w;
    return nullptr;
}

/// Notes when the app's main window is shown, however briefly (a start with exitWhenShown quits
/// right after).
class MainWindowShown final : public QObject {
public:
    MainWindowShown() { qApp->installEventFilter(this); }
    ~MainWindowShown() override { qApp->removeEventFilter(this); }
    bool seen = false;
    std::function<void()> onShown;  ///< runs once, while the window is up
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->inherits("QMainWindow") && !seen) {
            seen = true;
            if (onShown) onShown();
        }
        return false;
    }
};

/// What the start-up's notice window said.
struct NoticeSeen {
    bool shown = false;
    QString heading, problem, note;
    bool retryOffered = false;
};

NoticeSeen readNotice(QWidget* notice) {
    NoticeSeen s;
    s.shown = true;
    s.heading = notice->findChild<QLabel*>(QStringLiteral("startupHeading"))->text();
    s.problem = notice->findChild<QLabel*>(QStringLiteral("startupProblem"))->text();
    s.note = notice->findChild<QLabel*>(QStringLiteral("startupNote"))->text();
    s.retryOffered = notice->findChild<QPushButton*>(QStringLiteral("startupRetry"))->isVisible();
    return s;
}

void shoot(QWidget* w, const QString& name) {
    test::saveScreenshot(w, name + QStringLiteral("-1200"));
    w->resize(960, 640);
    QApplication::processEvents();
    test::saveScreenshot(w, name + QStringLiteral("-960"));
    w->resize(1200, 800);
}

/// A folder that refuses new files to this thread, for real. An ordinary user gets that from
/// the folder's mode alone; root writes anywhere, so for root the thread also takes the file
/// identity of "nobody" (setfsuid), which drops root's override for file access only, until
/// lift(). inactive() when neither works here.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const QString& parent, const QString& folder) : folder_(folder) {
        QDir().mkpath(folder);
        root_ = ::geteuid() == 0;
        if (root_) {
#ifdef Q_OS_LINUX
            // Nobody must reach the folder through its parent; only the folder's mode refuses.
            if (::chown(QFile::encodeName(parent).constData(), kNobody, kNobody) != 0 ||
                ::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) != 0)
                return;
            ::chmod(QFile::encodeName(folder).constData(), 0555);
            ::setfsuid(kNobody);
            fsuidChanged_ = true;
#else
            return;
#endif
        } else {
            ::chmod(QFile::encodeName(folder).constData(), 0555);
        }
        const QByteArray probe = QFile::encodeName(QDir(folder).filePath(QStringLiteral("probe")));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
            lift();
            return;
        }
        active_ = true;
    }
    ~ReadOnlyFolder() { lift(); }
    bool active() const { return active_; }
    void lift() {
#ifdef Q_OS_LINUX
        if (fsuidChanged_) ::setfsuid(0);
        fsuidChanged_ = false;
#endif
        ::chmod(QFile::encodeName(folder_).constData(), 0755);
    }

private:
    static constexpr uid_t kNobody = 65534;
    QString folder_;
    bool root_ = false;
    bool fsuidChanged_ = false;
    bool active_ = false;
};

/// Loads fonts and the style before a test narrows what this thread may read.
void warmUpWidgets() {
    QLabel warm(QStringLiteral("Tallivo"));
    warm.grab();
}

}  // namespace

// --- the holders, run as child processes ---

TEST(LockHolderChild, Command) {
    if (!isChild()) GTEST_SKIP() << "runs only as a child process";
    const QString dir = qEnvironmentVariable(kHolderDir);
    DataFolderLock lock(dir);  // as tallivo-cli takes it
    ASSERT_TRUE(lock.tryLock(0));
    waitForRelease(dir);
}

TEST(LockHolderChild, SilentWindow) {
    if (!isChild()) GTEST_SKIP() << "runs only as a child process";
    const QString dir = qEnvironmentVariable(kHolderDir);
    SingleInstance window(dir);
    ASSERT_EQ(window.acquire(), SingleInstance::Role::Primary);
    waitForRelease(dir);  // never runs its event loop, so it never answers a second start
}

// --- the lock itself ---

TEST(DataFolderLockRecord, NamesItsHolderAndKind) {
    if (isChild()) GTEST_SKIP();
    QTemporaryDir dir;
    {
        SingleInstance window(dir.path());
        ASSERT_EQ(window.acquire(), SingleInstance::Role::Primary);
        const LockHolder h = parseLockRecord(readAll(dataFolderLockPath(dir.path())));
        EXPECT_EQ(h.pid, QCoreApplication::applicationPid());
        EXPECT_EQ(h.kind, QStringLiteral("window"));
    }
    EXPECT_FALSE(QFileInfo::exists(dataFolderLockPath(dir.path())));
    DataFolderLock command(dir.path());
    ASSERT_TRUE(command.tryLock(0));
    EXPECT_EQ(parseLockRecord(readAll(dataFolderLockPath(dir.path()))).kind,
              QStringLiteral("cli"));
}

TEST(DataFolderLockRecord, OnlyAWellFormedRecordNamesAHolder) {
    const struct {
        QByteArray record;
        qint64 pid;
        const char* kind;
    } cases[] = {
        {"", 0, ""},
        {"\n\n", 0, ""},
        {"garbage", 0, ""},
        {"-5\nwindow\n", 0, ""},
        {"4242\nsomething else\n", 4242, ""},
        {"4242\ncli\nhost\n", 4242, "cli"},
        {"77\nwindow\nhost\n", 77, "window"},
    };
    for (const auto& c : cases) {
        const LockHolder h = parseLockRecord(c.record);
        EXPECT_EQ(h.pid, c.pid) << c.record.constData();
        EXPECT_EQ(h.kind, QString::fromLatin1(c.kind)) << c.record.constData();
    }
}

TEST(DataFolderLockRecord, ACommandHoldingTheLockIsNamedAndNotAskedToComeForward) {
    if (isChild()) GTEST_SKIP();
    QTemporaryDir dir;
    auto holder = startHolder(dir.path(), QStringLiteral("LockHolderChild.Command"));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("holding"))));
    SingleInstance window(dir.path());
    EXPECT_EQ(window.acquire(), SingleInstance::Role::HeldByCommand);
    EXPECT_EQ(window.holder().pid, holder->processId());
    EXPECT_EQ(window.holder().kind, QStringLiteral("cli"));
    touch(dir.filePath(QStringLiteral("release")));
    ASSERT_TRUE(holder->waitForFinished(30000));
    EXPECT_EQ(holder->exitCode(), 0);
    EXPECT_EQ(window.retry(), SingleInstance::Role::Primary);
}

TEST(DataFolderLockRecord, ACommandOnAReadOnlyFolderIsToldWhy) {
    if (isChild()) GTEST_SKIP();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("config"));
    warmUpWidgets();
    ReadOnlyFolder readOnly(dir.path(), folder);
    if (!readOnly.active()) GTEST_SKIP() << "no way to make a folder read-only here";
    DataFolderLock command(folder);
    try {
        command.tryLock(0);
        ADD_FAILURE() << "locked a read-only folder";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Tallivo cannot write to ") + folder +
                                   QStringLiteral(": the folder is read-only."));
    }
}

// --- start-up ---

TEST(StartupLock, ALockLeftEmptyOrByADeadProcessIsTakenOverAndTheAppOpens) {
    if (isChild()) GTEST_SKIP();
    for (const QByteArray& left :
         {QByteArray(), QByteArray("\n"), QByteArray("\xff\xfe\x01garbage", 10),
          QByteArray("999999999\nwindow\nsomewhere\n")}) {
        SCOPED_TRACE(left.toStdString());
        test::TestEnv env;
        QDir().mkpath(env.configDir());
        {
            QFile f(dataFolderLockPath(env.configDir()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(left);
        }
        QByteArray heldWith;
        MainWindowShown app;
        app.onShown = [&] { heldWith = readAll(dataFolderLockPath(env.configDir())); };
        EXPECT_EQ(runStartup(StartupOptions{.exitWhenShown = true}), 0);
        EXPECT_TRUE(app.seen);
        EXPECT_EQ(parseLockRecord(heldWith).pid, QCoreApplication::applicationPid());
        EXPECT_EQ(parseLockRecord(heldWith).kind, QStringLiteral("window"));
    }
}

TEST(StartupLock, AReadOnlyFolderOpensTheWindowWithTheCauseAndTryAgainOpensTheApp) {
    if (isChild()) GTEST_SKIP();
    test::TestEnv env;
    warmUpWidgets();
    ReadOnlyFolder readOnly(env.root.path(), env.configDir());
    if (!readOnly.active()) GTEST_SKIP() << "no way to make a folder read-only here";

    NoticeSeen seen;
    MainWindowShown app;
    pollDuringStartup([&] {
        QWidget* notice = visibleTopLevel(QStringLiteral("startupNotice"));
        if (!notice) return false;
        seen = readNotice(notice);
        EXPECT_FALSE(app.seen);
        // The user makes the folder writable and tries again.
        readOnly.lift();
        shoot(notice, QStringLiteral("startup-read-only"));
        notice->findChild<QPushButton*>(QStringLiteral("startupRetry"))->click();
        return true;
    });
    EXPECT_EQ(runStartup(StartupOptions{.exitWhenShown = true}), 0);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.heading, QStringLiteral("Tallivo can't open your data"));
    EXPECT_EQ(seen.problem, QStringLiteral("Tallivo cannot write to ") + env.configDir() +
                                QStringLiteral(": the folder is read-only."));
    EXPECT_TRUE(seen.retryOffered);
    EXPECT_TRUE(app.seen);
}

#ifdef Q_OS_LINUX
TEST(StartupLock, AFullDiskOpensTheWindowWithTheCause) {
    if (isChild()) GTEST_SKIP();
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    // The lock file is the system's full device, so writing it meets "no space left" from the
    // kernel, as on a full disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dataFolderLockPath(env.configDir())));

    NoticeSeen seen;
    MainWindowShown app;
    pollDuringStartup([&] {
        QWidget* notice = visibleTopLevel(QStringLiteral("startupNotice"));
        if (!notice) return false;
        seen = readNotice(notice);
        EXPECT_FALSE(app.seen);
        shoot(notice, QStringLiteral("startup-disk-full"));
        notice->findChild<QPushButton*>(QStringLiteral("startupQuit"))->click();
        return true;
    });
    EXPECT_EQ(runStartup(StartupOptions{.exitWhenShown = true}), 1);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.problem, QStringLiteral("Tallivo cannot write to ") + env.configDir() +
                                QStringLiteral(": the disk is full."));
    EXPECT_TRUE(seen.note.contains(QStringLiteral("Free some space"))) << seen.note.toStdString();
    EXPECT_FALSE(QFileInfo::exists(env.dbPath()));
}
#endif

TEST(StartupLock, ACommandHoldingTheLockShowsAWaitingWindowThatOpensTheAppWhenItEnds) {
    if (isChild()) GTEST_SKIP();
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    auto holder = startHolder(env.configDir(), QStringLiteral("LockHolderChild.Command"));
    ASSERT_TRUE(QFileInfo::exists(env.configDir() + QStringLiteral("/holding")));

    NoticeSeen seen;
    MainWindowShown app;
    pollDuringStartup([&] {
        QWidget* notice = visibleTopLevel(QStringLiteral("startupNotice"));
        if (!notice) return false;
        seen = readNotice(notice);
        EXPECT_FALSE(app.seen);
        shoot(notice, QStringLiteral("startup-waiting-for-command"));
        touch(QDir(env.configDir()).filePath(QStringLiteral("release")));  // the command ends
        return true;
    });
    EXPECT_EQ(runStartup(StartupOptions{.exitWhenShown = true}), 0);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.heading, QStringLiteral("Waiting for a scheduled command"));
    EXPECT_EQ(seen.problem, QStringLiteral("A scheduled tallivo-cli command is using your data "
                                           "right now. Tallivo opens as soon as it finishes."));
    EXPECT_FALSE(seen.retryOffered);  // it retries by itself
    EXPECT_TRUE(app.seen);
    // The command may have ended while the start-up's event loop ran, and QProcess then
    // answers false to a wait on a process that is already done.
    if (holder->state() != QProcess::NotRunning) ASSERT_TRUE(holder->waitForFinished(30000));
    EXPECT_EQ(holder->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(holder->exitCode(), 0);
}

TEST(StartupLock, AWindowThatHoldsTheLockButDoesNotAnswerEndsWithAMessageBox) {
    if (isChild()) GTEST_SKIP();
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    auto holder = startHolder(env.configDir(), QStringLiteral("LockHolderChild.SilentWindow"));
    ASSERT_TRUE(QFileInfo::exists(env.configDir() + QStringLiteral("/holding")));

    QString boxText;
    MainWindowShown app;
    pollDuringStartup([&] {
        auto* box = qobject_cast<QMessageBox*>(visibleTopLevel(QStringLiteral("startupFailure")));
        if (!box) return false;
        boxText = box->text();
        box->accept();
        return true;
    });
    EXPECT_EQ(runStartup(StartupOptions{.exitWhenShown = true}), 1);
    EXPECT_EQ(boxText, QStringLiteral("Tallivo is already running for this data folder but does "
                                      "not answer."));
    EXPECT_FALSE(app.seen);
    touch(QDir(env.configDir()).filePath(QStringLiteral("release")));
    ASSERT_TRUE(holder->waitForFinished(30000));
}

}  // namespace tallivo
