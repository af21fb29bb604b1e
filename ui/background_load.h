#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tallivo {

class Database;

/// Reads a screen's data off the window's thread, so a register of tens of thousands of rows or
/// hundreds of loans never holds the window:
/// - `read` runs on a worker over a read-only connection of its own to the database file, so the
///   window's connection is never held and only committed data is read (a read of several
///   statements that must agree opens a ReadSnapshot on it);
/// - its result reaches `show` on the window's thread, through the event loop (never inside the
///   call that asked), and only while it is the newest request: a request overtaken by a newer
///   one is dropped;
/// - a failure, whatever was thrown, reaches `fail` on the window's thread as a std::exception,
///   for the screen's own failure path (`showLoadFailure`); nothing crosses the event loop;
/// - one read runs at a time: a request made while one runs waits, and only the newest of those
///   is read when it ends;
/// - the helper goes with its owner: a screen left mid-read is deleted at once, and the read
///   under way runs to its end on the worker and is forgotten.
///
///     load_ = new BackgroundLoad(QStringLiteral("Register"), this);
///     load_->setDatabasePath(openDatabase()->path());
///     load_->load([f](Database& db) { return readRegisterRows(db, f); },
///                 [this](RegisterRows rows) { showRows(std::move(rows)); },
///                 [this](const std::exception& e) { showLoadFailure(e, "The register"); });
///
/// `read` runs on another thread: it takes what it needs by value and never touches a widget;
/// it returns its result by value, as a named type (not a string expression).
class BackgroundLoad : public QObject {
    Q_OBJECT
public:
    /// `where` names the screen in the developer log; the helper is deleted with `owner`.
    BackgroundLoad(const QString& where, QObject* owner);
    ~BackgroundLoad() override;

    /// The database file every read opens (read-only).
    void setDatabasePath(const QString& path) { path_ = path; }
    QString databasePath() const { return path_; }
    bool hasDatabase() const { return !path_.isEmpty(); }

    /// Asks for a read: `read(Database&)` on a worker, then `show(result)` or
    /// `fail(const std::exception&)` on the window's thread, unless a newer request (or drop())
    /// came first.
    template <class Read, class Show, class Fail>
    void load(Read read, Show show, Fail fail);

    /// True from a request until its result or failure has been handed over, or drop().
    bool busy() const { return settled_ != wanted_; }
    /// Forgets every request made so far: a read under way runs to its end unseen.
    void drop();

Q_SIGNALS:
    /// busy() changed; the change to false comes just before the result is handed over.
    void busyChanged(bool busy);

private:
    struct Outcome {
        std::shared_ptr<void> value;
        std::exception_ptr error;
    };
    using Work = std::function<std::shared_ptr<void>(Database&)>;
    using Deliver = std::function<void(Outcome&)>;
    struct Request {
        quint64 generation = 0;
        Work work;
        Deliver deliver;
    };

    void request(Work work, Deliver deliver);
    void launch();
    void finish(quint64 generation, Outcome& outcome, const Deliver& deliver);
    static Outcome runRead(const QString& path, const Work& work) noexcept;
    void handOver(const std::function<void()>& body) const;
    /// Hands the failure in `error` to `fail` as a std::exception.
    static void failWith(const std::exception_ptr& error,
                         const std::function<void(const std::exception&)>& fail);

    QString where_;
    QString path_;
    quint64 wanted_ = 0;   ///< the newest request
    quint64 settled_ = 0;  ///< the newest request handed over or dropped
    bool running_ = false;
    std::unique_ptr<Request> next_;  ///< the newest request not yet started
};

template <class Read, class Show, class Fail>
void BackgroundLoad::load(Read read, Show show, Fail fail) {
    using Result = std::decay_t<std::invoke_result_t<Read&, Database&>>;
    request(
        [read = std::move(read)](Database& db) mutable -> std::shared_ptr<void> {
            return std::make_shared<Result>(read(db));
        },
        [show = std::move(show), fail = std::move(fail)](Outcome& o) mutable {
            if (o.error)
                failWith(o.error, fail);
            else
                show(std::move(*std::static_pointer_cast<Result>(o.value)));
        });
}

}  // namespace tallivo
