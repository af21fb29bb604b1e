// One instance per data folder, with real processes: the test runner plays the running app and
// starts itself again as the second start.
#include "host/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using namespace tallivo;

namespace {

const char* const kChildDir = "TALLIVO_INSTANCE_CHILD_DIR";

// Starts this runner as a child with one test selected; the child exits with its role.
std::unique_ptr<QProcess> startChild(const QString& dir, const QString& test) {
    // GTEST_FILTER runs only the named test in the child, and the offscreen platform lets it run
    // without a display; the child's stderr is forwarded to this runner's, while its stdout stays
    // with the QProcess.
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(kChildDir), dir);
    e.insert(QStringLiteral("GTEST_FILTER"), test);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child->setProcessEnvironment(e);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), QStringList{});
    return child;
}

// Waits for the child while this process keeps answering on its event loop.
bool waitWithEvents(QProcess& child, int ms = 30000) {
    // A blocking waitForFinished would stall this process, and then the SingleInstance held here
    // could not answer the child's start; the loop instead ends on the child's exit or after ms
    // milliseconds. It returns false only if the child is still running at the timeout.
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (child.state() != QProcess::NotRunning) loop.exec();
    return child.state() == QProcess::NotRunning;
}

}  // namespace

// The child records its role in second-start.txt because the exit code does not tell the roles
// apart; any role other than HandedOver or Primary is written as "unavailable".
TEST(InstanceChild, SecondStart) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    SingleInstance instance(dir);
    const SingleInstance::Role role = instance.acquire();
    QFile out(QDir(dir).filePath(QStringLiteral("second-start.txt")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(role == SingleInstance::Role::HandedOver ? "handed over"
              : role == SingleInstance::Role::Primary  ? "primary"
                                                       : "unavailable");
}

// The "holding" file is created only after acquire() has returned Primary, so the parent can poll
// for it to know the lock is taken.
TEST(InstanceChild, HoldTheLock) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    SingleInstance instance(dir);
    ASSERT_EQ(instance.acquire(), SingleInstance::Role::Primary);
    QFile(QDir(dir).filePath(QStringLiteral("holding"))).open(QIODevice::WriteOnly);
    QThread::sleep(60);  // killed by the test long before this ends
}

// A missing file reads as "<missing>", so a failed comparison prints something readable instead of
// an empty value.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SingleInstance, ASecondStartHandsOverAndTheFirstComesToTheFront) {
    if (!qEnvironmentVariable(kChildDir).isEmpty()) GTEST_SKIP();
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.acquire(), SingleInstance::Role::Primary);
    int activations = 0;
    // The callback is set after acquire(); the count checks that one handed-over start produces
    // exactly one activation.
    first.onActivate = [&] { ++activations; };

    auto second = startChild(dir.path(), QStringLiteral("InstanceChild.SecondStart"));
    ASSERT_TRUE(waitWithEvents(*second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("second-start.txt"))), "handed over");
    // The activation can still be queued after the child exits, so pending events run before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, ALockLeftByAKilledInstanceDoesNotBlockTheNextStart) {
    if (!qEnvironmentVariable(kChildDir).isEmpty()) GTEST_SKIP();
    QTemporaryDir dir;
    auto holder = startChild(dir.path(), QStringLiteral("InstanceChild.HoldTheLock"));
    // Polls for up to 300 × 50 ms = 15 s until the child reports that it holds the lock.
    for (int i = 0; i < 300 && !QFileInfo::exists(dir.filePath(QStringLiteral("holding"))); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("holding"))));
    holder->kill();  // SIGKILL: no clean-up of the lock file or the socket
    ASSERT_TRUE(holder->waitForFinished(10000));
    // The lock file must still be there after the kill; otherwise this test would not cover a
    // leftover lock.
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("tallivo.lock"))));

    SingleInstance next(dir.path());
    EXPECT_EQ(next.acquire(), SingleInstance::Role::Primary);
    // And it answers later starts on the socket the killed one left behind.
    int activations = 0;
    next.onActivate = [&] { ++activations; };
    auto second = startChild(dir.path(), QStringLiteral("InstanceChild.SecondStart"));
    ASSERT_TRUE(waitWithEvents(*second));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("second-start.txt"))), "handed over");
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
}

// The first instance is destroyed at the end of the inner scope, and that releases the lock before
// the next acquire().
TEST(SingleInstance, ALockReleasedOnExitLetsTheNextStartBePrimary) {
    if (!qEnvironmentVariable(kChildDir).isEmpty()) GTEST_SKIP();
    QTemporaryDir dir;
    {
        SingleInstance first(dir.path());
        ASSERT_EQ(first.acquire(), SingleInstance::Role::Primary);
    }
    SingleInstance next(dir.path());
    EXPECT_EQ(next.acquire(), SingleInstance::Role::Primary);
}

#ifdef Q_OS_LINUX
// The built app twice on one data folder: the second start hands over and ends; only the first
// keeps running (and owns the database).
TEST(AppProcess, ASecondStartOfTheAppHandsOverAndExits) {
    if (!qEnvironmentVariable(kChildDir).isEmpty()) GTEST_SKIP();
    const QString app = QStringLiteral(TALLIVO_BINARY_DIR "/tallivo");
    if (!QFileInfo::exists(app)) GTEST_SKIP() << "the tallivo executable is not built";
    QTemporaryDir dir;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Points the app at the temporary folder, so both starts share one data folder that belongs to
    // this test only.
    e.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), dir.path());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess first;
    first.setProcessEnvironment(e);
    // Only the second start's stdout is read, so the first's output is discarded.
    first.setStandardOutputFile(QProcess::nullDevice());
    first.start(app, QStringList{});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Running once its lock is taken and its socket listens.
    for (int i = 0; i < 400 && !QFileInfo::exists(dir.filePath(QStringLiteral("tallivo.sock")));
         ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("tallivo.sock"))));

    QProcess second;
    second.setProcessEnvironment(e);
    // With --exit-when-shown, a second start that wrongly became primary would show its window and
    // print "tallivo: shown", which the check below rules out.
    second.start(app, {QStringLiteral("--exit-when-shown")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray out = second.readAllStandardOutput();
    EXPECT_TRUE(out.contains("handed over")) << out.toStdString();
    EXPECT_FALSE(out.contains("tallivo: shown")) << out.toStdString();
    // After the hand-over, the first start must still be running.
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    // If the first start ignores terminate for 10 s, it is killed so that no process outlives the
    // test.
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished();
    }
}
#endif
