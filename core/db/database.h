#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/db/db.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tallivo {

/// How many statements have run to completion in this process, over every connection (the
/// crash test picks its kill points from it).
long long statementsRunInProcess();

/// Plain words for a failure of the database file at `path` whose cause the user can act on,
/// from SQLite's extended result code and the operating system's error number: "Tallivo cannot
/// write to <folder>: the disk is full." (or "...: the folder is read-only.") and "Tallivo
/// cannot read its database <file>: the file is damaged."; empty for any other failure.
QString storageProblemText(int code, int systemErrno, const QString& path);

/// The same words for a folder that could not be written, from an error number (ENOSPC,
/// EROFS, EACCES ...); empty when the number names no such cause.
QString folderProblemText(int systemErrno, const QString& folder);

/// Owns one prepared statement; finalised when it goes out of scope.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;

    sqlite3_stmt* get() const noexcept { return stmt_; }
    explicit operator bool() const noexcept { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class DbQuery;

/// One SQLite connection. Every statement it runs takes the connection's lock, so it may be
/// shared between threads; foreign keys are enforced and a locked database is waited for.
/// Statements are prepared once per connection and SQL text, kept, and finalised when the
/// connection closes.
class Database {
public:
    enum class OpenMode {
        Create,     ///< read-write, the file is created when missing, write-ahead logging
        ReadWrite,  ///< read-write, the file must exist, write-ahead logging
        ReadOnly,   ///< read-only, the file must exist, the journal mode is left as it is
    };

    /// Opens the file; throws DbError with SQLite's text when it cannot be opened or is not a
    /// database. Nothing is written to a file that is not a database.
    explicit Database(const QString& path, OpenMode mode = OpenMode::Create);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs SQL with $1, $2 ... (a repeated $n binds the same value) and returns every row.
    /// Several statements separated by ';' run in order with the same parameters.
    DbRows select(const QString& sql, const DbParams& params = {});
    /// As select, but reports the changes of the last statement instead of rows.
    ExecResult execute(const QString& sql, const DbParams& params = {});
    /// Runs a script of statements without parameters (migrations).
    void executeScript(const QString& sql);

    /// Holds the connection for several statements that must not interleave with another
    /// thread's (a transaction, a VACUUM INTO).
    std::unique_lock<std::recursive_mutex> lock() {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

    /// Opens a transaction on this connection (BEGIN IMMEDIATE), or a savepoint inside the one
    /// already open; the caller holds lock() until it ends. Gives the nesting depth it opened.
    int beginTransaction();
    /// Ends the level opened at `depth`: commit (COMMIT or RELEASE) or roll back (ROLLBACK, or
    /// ROLLBACK TO and RELEASE). A commit that fails throws and leaves the level open, so the
    /// caller can still roll it back; a rollback never throws.
    void endTransaction(int depth, bool commit);

    QString path() const { return path_; }
    /// The raw connection, for the few SQLite calls the wrapper does not cover; hold lock().
    sqlite3* handle() const noexcept { return db_; }

    /// How many prepared statements the connection keeps.
    std::size_t cachedStatementCount() const;

private:
    friend class DbQuery;
    struct CachedStatement {
        Statement stmt;
        bool inUse = false;  // a DbQuery is stepping it
    };

    DbRows run(const QString& sql, const DbParams& params, bool keepRows, ExecResult* result);
    void runScript(const QByteArray& utf8, const DbParams& params, DbRows* rows,
                   ExecResult* result);
    /// Prepares and keeps a text that is exactly one statement; false for a script (nothing is
    /// kept then). Hold the lock.
    bool cacheStatement(const QByteArray& sql);
    /// The kept statement of a one-statement text, or null for a script. Hold the lock.
    CachedStatement* cachedStatement(const QByteArray& sql);
    [[noreturn]] void fail() const;

    sqlite3* db_ = nullptr;
    QString path_;
    int transactionDepth_ = 0;  // guarded by mutex_
    mutable std::recursive_mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> cache_;  // guarded by mutex_
};

}  // namespace tallivo
