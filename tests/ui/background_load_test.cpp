// The background read every data-heavy screen uses: the newest request wins, a failure reaches
// the screen on the window's thread, and a screen left mid-read goes at once. Reads run on a
// real SQLite file in a temporary folder.

#include "ui/background_load.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/platform/errors.h"

namespace tallivo {
namespace {

/// A database file holding one figure, and a record of which reads ran.
class BackgroundLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("figures.db"));
        Database db(path_);
        db.executeScript(
            QStringLiteral("CREATE TABLE figures(v INTEGER); "
                           "INSERT INTO figures VALUES (7);"));
    }
    void TearDown() override {
        // No read outlives the test's file.
        QThreadPool::globalInstance()->waitForDone();
    }

    /// A read that notes its name, waits for `gate` (when given) and returns the stored figure
    /// with the name.
    auto figureRead(const QString& name, std::shared_future<void> gate = {}) {
        return [name, gate, ran = ran_](Database& db) -> QString {
            if (gate.valid()) gate.wait();
            const qint64 v = db.select(QStringLiteral("SELECT v FROM figures"))
                                 .first()
                                 .integer(QStringLiteral("v"));
            QMutexLocker lock(&ran->mutex);
            ran->names << name;
            return name + QLatin1Char('=') + QString::number(v);
        };
    }
    QStringList ran() const {
        QMutexLocker lock(&ran_->mutex);
        return ran_->names;
    }

    QTemporaryDir dir_;
    QString path_;
    struct Ran {
        QMutex mutex;
        QStringList names;
    };
    std::shared_ptr<Ran> ran_ = std::make_shared<Ran>();
};

TEST_F(BackgroundLoadTest, OnlyTheNewestRequestIsShownAndTheOnesBetweenAreNeverRead) {
    QObject owner;
    auto* load = new BackgroundLoad(QStringLiteral("test"), &owner);
    load->setDatabasePath(path_);
    QSignalSpy busy(load, &BackgroundLoad::busyChanged);
    QStringList shown;
    int failures = 0;
    const auto show = [&](const QString& v) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        shown << v;
    };
    const auto fail = [&](const std::exception&) { ++failures; };

    std::promise<void> open;
    load->load(figureRead(QStringLiteral("first"), open.get_future().share()), show, fail);
    load->load(figureRead(QStringLiteral("second")), show, fail);
    load->load(figureRead(QStringLiteral("third")), show, fail);
    EXPECT_TRUE(load->busy());
    open.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !load->busy(); }, 20000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("third=7")});
    EXPECT_EQ(failures, 0);
    // One read at a time: "second" was overtaken before its turn came.
    EXPECT_EQ(ran(), QStringList({QStringLiteral("first"), QStringLiteral("third")}));
    ASSERT_EQ(busy.count(), 2);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());

    // A result never arrives inside the call that asked for it, even from a read already done.
    load->load(figureRead(QStringLiteral("quick")), show, fail);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(shown.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !load->busy(); }, 20000));
    EXPECT_EQ(shown.last(), QStringLiteral("quick=7"));

    // A dropped request is over at once and its rows never come.
    std::promise<void> later;
    load->load(figureRead(QStringLiteral("dropped"), later.get_future().share()), show, fail);
    load->drop();
    EXPECT_FALSE(load->busy());
    later.set_value();
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(failures, 0);
}

TEST_F(BackgroundLoadTest, AFailureReachesTheScreenOnTheWindowThread) {
    struct Case {
        const char* name;
        std::function<int(Database&)> read;
        bool dbError;  // a DbError reaches the screen as it was thrown
        QString path;  // empty: the test's file
    };
    const std::vector<Case> cases = {
        {"missing table",
         [](Database& db) {
             return int(db.select(QStringLiteral("SELECT * FROM nowhere")).size());
         },
         true},
        {"a write on the read-only connection",
         [](Database& db) {
             return int(db.execute(QStringLiteral("DELETE FROM figures")).rowsAffected);
         },
         true},
        {"file not there", [](Database&) { return 0; }, true, QStringLiteral("missing/none.db")},
        {"not a std::exception", [](Database&) -> int { throw 42; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        auto* load = new BackgroundLoad(QStringLiteral("test"), &owner);
        load->setDatabasePath(c.path.isEmpty() ? path_ : dir_.filePath(c.path));
        int shown = 0;
        int failures = 0;
        bool wasDbError = false;
        bool onWindowThread = false;
        load->load(
            c.read, [&](int) { ++shown; },
            [&](const std::exception& e) {
                ++failures;
                wasDbError = dynamic_cast<const DbError*>(&e) != nullptr;
                onWindowThread = QThread::currentThread() == qApp->thread();
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !load->busy(); }, 20000));
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(wasDbError, c.dbError);
        EXPECT_TRUE(onWindowThread);
    }
    // The figure is still there: the failed write changed nothing.
    Database db(path_, Database::OpenMode::ReadOnly);
    EXPECT_EQ(db.select(QStringLiteral("SELECT v FROM figures")).size(), 1);

    // A screen whose own showing throws is left as it was; nothing crosses the event loop.
    QObject owner;
    auto* load = new BackgroundLoad(QStringLiteral("test"), &owner);
    load->setDatabasePath(path_);
    load->load(
        figureRead(QStringLiteral("throws")),
        [](const QString&) { throw UserError("the screen could not show it"); },
        [](const std::exception&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !load->busy(); }, 20000));
}

TEST_F(BackgroundLoadTest, AScreenLeftMidReadGoesAtOnceAndItsRowsNeverCome) {
    // The read waits at a gate the test opens once the screen is gone.
    struct Gate {
        std::promise<void> promise;
        std::once_flag once;
        void open() {
            std::call_once(once, [&] { promise.set_value(); });
        }
    };
    auto gate = std::make_shared<Gate>();
    const std::shared_future<void> opened = gate->promise.get_future().share();
    // Should the deletion wait for the read, this opens the gate so the test fails, not hangs.
    std::thread safety([gate, opened] {
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) gate->open();
    });
    auto done = std::make_shared<std::atomic<bool>>(false);

    int delivered = 0;
    auto* screen = new QWidget;
    auto* load = new BackgroundLoad(QStringLiteral("test"), screen);
    load->setDatabasePath(path_);
    auto read = figureRead(QStringLiteral("slow"), opened);
    load->load(
        [read, done](Database& db) mutable -> QString {
            const QString v = read(db);
            done->store(true);
            return v;
        },
        [&](const QString&) { ++delivered; }, [&](const std::exception&) { ++delivered; });
    QTest::qWait(20);  // the read is under way, waiting at its gate
    delete screen;
    // The screen went while its read still waited: leaving never waits for the worker.
    EXPECT_FALSE(done->load());

    gate->open();
    safety.join();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(done->load());
    QTest::qWait(20);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace tallivo
