#include "ui/background_load.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

#include "core/db/database.h"
#include "core/platform/errors.h"
#include "ui/error_guard.h"

namespace tallivo {

BackgroundLoad::BackgroundLoad(const QString& where, QObject* owner)
    : QObject(owner), where_(where) {}

// The watchers of reads under way go with their children; a watcher lets go of its read
// without waiting for it, so leaving a screen never waits for the worker.
BackgroundLoad::~BackgroundLoad() = default;

void BackgroundLoad::drop() {
    const bool was = busy();
    next_.reset();
    ++wanted_;
    settled_ = wanted_;
    if (was) Q_EMIT busyChanged(false);
}

void BackgroundLoad::request(Work work, Deliver deliver) {
    const bool was = busy();
    ++wanted_;
    next_ = std::make_unique<Request>(Request{wanted_, std::move(work), std::move(deliver)});
    if (!was) Q_EMIT busyChanged(true);
    // One read at a time: the read under way starts the newest request when it ends.
    if (!running_) launch();
}

void BackgroundLoad::launch() {
    if (!next_) return;
    const std::unique_ptr<Request> r = std::move(next_);
    running_ = true;
    // A watcher reports through the event loop even when the worker is done before it is
    // watched, so a result never arrives inside the call that asked for it.
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation = r->generation, deliver = std::move(r->deliver)] {
                watcher->deleteLater();
                Outcome o = watcher->result();
                finish(generation, o, deliver);
            });
    watcher->setFuture(QtConcurrent::run(
        [path = path_, work = std::move(r->work)] { return runRead(path, work); }));
}

BackgroundLoad::Outcome BackgroundLoad::runRead(const QString& path, const Work& work) noexcept {
    Outcome o;
    try {
        if (path.isEmpty()) throw DbError(QStringLiteral("no database file to read"));
        // A connection of its own: the window's is never held while the read runs, and only
        // committed data is seen.
        Database db(path, Database::OpenMode::ReadOnly);
        o.value = work(db);
    } catch (...) {
        o.error = std::current_exception();
    }
    return o;
}

void BackgroundLoad::finish(quint64 generation, Outcome& outcome, const Deliver& deliver) {
    running_ = false;
    if (generation != wanted_) {
        // Overtaken while it was read (or dropped): read the newest request instead, if any.
        launch();
        return;
    }
    settled_ = generation;
    Q_EMIT busyChanged(false);
    handOver([&] { deliver(outcome); });
}

void BackgroundLoad::handOver(const std::function<void()>& body) const {
    runGuarded(where_ + QStringLiteral(": show"), body);
}

void BackgroundLoad::failWith(const std::exception_ptr& error,
                              const std::function<void(const std::exception&)>& fail) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        fail(e);
    } catch (...) {
        // Something that is not a std::exception still reaches the screen as a failure.
        fail(std::runtime_error("the read failed with an exception of an unknown type"));
    }
}

}  // namespace tallivo
