#include "core/db/database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/db/query.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kStatementCacheLimit = 256;

/// SQLite's text and extended result code of the connection's last failure.
/// A full disk or a read-only folder met while stepping a statement is named in plain words too.
[[noreturn]] void throwLastError(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    const char* file = sqlite3_db_filename(db, "main");
    const QString path = file ? QString::fromUtf8(file) : QString();
    throw DbError(
        QString::fromUtf8(sqlite3_errmsg(db)), code,
        path.isEmpty() ? QString() : storageProblemText(code, sqlite3_system_errno(db), path));
}

bool isBlank(const char* from, const char* to) {
    for (; from < to; ++from)
        if (!std::isspace(static_cast<unsigned char>(*from))) return false;
    return true;
}

/// The parameter number of a placeholder: "$3", "?3", ":3" and "@3" all mean the third value;
/// an anonymous "?" takes its position. Anything else (a named parameter) is refused.
int parameterNumber(sqlite3_stmt* stmt, int index) {
    const char* name = sqlite3_bind_parameter_name(stmt, index);
    if (!name) return index;
    const QByteArray digits = QByteArray(name + 1);
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || n < 1 || digits.startsWith('+') || digits.startsWith('-')) {
        throw DbError(QStringLiteral("unsupported SQL parameter %1: use $1, $2 ...")
                          .arg(QString::fromUtf8(name)));
    }
    return n;
}

void bindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const QVariant& v) {
    int rc = SQLITE_OK;
    if (v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, index, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const qulonglong u = v.toULongLong();
                if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                    throw DbError(QStringLiteral("integer parameter out of range"));
                }
                rc = sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u));
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, index, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob64(stmt, index, bytes.constData(),
                                         static_cast<sqlite3_uint64>(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QString:
            default: {
                if (v.typeId() != QMetaType::QString && !v.canConvert<QString>()) {
                    throw DbError(QStringLiteral("unsupported SQL parameter type %1")
                                      .arg(QString::fromUtf8(v.typeName())));
                }
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, index, text.constData(),
                                         static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
        }
    }
    if (rc != SQLITE_OK) throwLastError(db);
}

/// Binds every placeholder of the statement from the positional parameters.
void bindAll(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params) {
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const int n = parameterNumber(stmt, i);
        if (n > params.size()) {
            throw DbError(QStringLiteral("SQL parameter $%1 has no value (%2 given)")
                              .arg(n)
                              .arg(params.size()));
        }
        bindValue(db, stmt, i, params.at(n - 1));
    }
}

QVariant columnValue(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, col)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, col));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt, col)));
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, col));
            return QVariant(QByteArray(blob, sqlite3_column_bytes(stmt, col)));
        }
        default:
            return QVariant();
    }
}

// A test hook for crash safety: with TALLIVO_KILL_AFTER_STATEMENTS=N in the environment the
// process kills itself, as abruptly as a power cut would stop it, right after its Nth statement
// has run. Counted over every connection of the process, so a fixed run of operations dies at
// the same point every time.
long long killAfterStatements() {
    static const long long n = [] {
        const char* v = std::getenv("TALLIVO_KILL_AFTER_STATEMENTS");
        return v ? std::atoll(v) : 0LL;
    }();
    return n;
}

std::atomic<long long> statementsRun{0};

void countStatement() {
    const long long n = ++statementsRun;
    const long long limit = killAfterStatements();
    if (limit > 0 && n >= limit) std::raise(SIGKILL);
}

}  // namespace

long long statementsRunInProcess() { return statementsRun.load(); }

QString folderProblemText(int systemErrno, const QString& folder) {
    const QString where = QDir::toNativeSeparators(folder);
    switch (systemErrno) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return QStringLiteral("Tallivo cannot write to %1: the disk is full.").arg(where);
        case EROFS:
        case EACCES:
        case EPERM:
            return QStringLiteral("Tallivo cannot write to %1: the folder is read-only.")
                .arg(where);
        default:
            return QString();
    }
}

QString storageProblemText(int code, int systemErrno, const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    switch (code & 0xff) {
        case SQLITE_FULL:
            return folderProblemText(ENOSPC, folder);
        case SQLITE_READONLY: {
            const QFileInfo file(path);
            if (file.exists() && !file.isWritable() && QFileInfo(folder).isWritable())
                return QStringLiteral("Tallivo cannot write to %1: the file is read-only.")
                    .arg(QDir::toNativeSeparators(path));
            return folderProblemText(EROFS, folder);
        }
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return QStringLiteral("Tallivo cannot read its database %1: the file is damaged.")
                .arg(QDir::toNativeSeparators(path));
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_PERM: {
            const QString text = folderProblemText(systemErrno, folder);
            if (!text.isEmpty()) return text;
            // The error number is not always kept; a folder that refuses writing says enough.
            const QFileInfo dir(folder);
            if ((code & 0xff) != SQLITE_IOERR && dir.isDir() && !dir.isWritable())
                return folderProblemText(EROFS, folder);
            return QString();
        }
        default:
            return QString();
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Database::Database(const QString& path, OpenMode mode) : path_(path) {
    // Every use of the connection holds this object's own lock (lock(), DbQuery), so SQLite's
    // per-call mutex would only be taken a second time: a 50,000-row read makes a million calls.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case OpenMode::Create:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
    }
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        const int systemErrno = db_ ? sqlite3_system_errno(db_) : 0;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DbError(message, code, storageProblemText(code, systemErrno, path));
    }
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // Constraint failures are told apart by their extended codes (UNIQUE, FOREIGN KEY ...),
        // never by the wording of the message.
        sqlite3_extended_result_codes(db_, 1);
        // Reading the schema first makes a file that is not a database fail here, before any
        // pragma could try to write to it.
        select(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A register of tens of thousands of entries is several megabytes; SQLite's default
        // page cache of 2 MB would read it from the file again on every listing.
        execute(QStringLiteral("PRAGMA cache_size = -32768"));
        if (mode != OpenMode::ReadOnly) {
            select(QStringLiteral("PRAGMA journal_mode = WAL"));
            // A long read holding a snapshot lets the log grow; after the next checkpoint it is
            // cut back to this size rather than keeping its largest size for good.
            select(QStringLiteral("PRAGMA journal_size_limit = 33554432"));
        }
    } catch (...) {
        cache_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    // Every cached statement is finalised before the connection closes.
    cache_.clear();
    if (db_ && sqlite3_db_readonly(db_, "main") == 0) {
        // Keeps the planner's statistics current as the data grows; SQLite analyses only the
        // tables that need it, and the limit bounds the work on a large one. A failure (a
        // read-only file, a busy database) only leaves the statistics as they were.
        sqlite3_exec(db_, "PRAGMA analysis_limit = 1000; PRAGMA optimize;", nullptr, nullptr,
                     nullptr);
    }
    sqlite3_close_v2(db_);
}

void Database::fail() const {
    const int code = sqlite3_extended_errcode(db_);
    throw DbError(QString::fromUtf8(sqlite3_errmsg(db_)), code,
                  storageProblemText(code, sqlite3_system_errno(db_), path_));
}

DbRows Database::select(const QString& sql, const DbParams& params) {
    return run(sql, params, true, nullptr);
}

ExecResult Database::execute(const QString& sql, const DbParams& params) {
    ExecResult result;
    run(sql, params, false, &result);
    return result;
}

void Database::executeScript(const QString& sql) { run(sql, {}, false, nullptr); }

DbRows Database::run(const QString& sql, const DbParams& params, bool keepRows,
                     ExecResult* result) {
    const std::lock_guard<std::recursive_mutex> guard(mutex_);
    const QByteArray utf8 = sql.toUtf8();
    DbRows rows;
    if (cacheStatement(utf8)) {
        DbQuery query(*this, sql, params);
        if (keepRows) {
            // One list of names shared by every row.
            const int count = query.columnCount();
            QStringList columns;
            for (int c = 0; c < count; ++c) columns << query.columnName(c);
            while (query.next()) {
                DbRow row;
                row.columns = columns;
                row.values.reserve(count);
                for (int c = 0; c < count; ++c) row.values << query.value(c);
                rows << std::move(row);
            }
        } else {
            const ExecResult r = query.exec();
            if (result) *result = r;
        }
        return rows;
    }
    runScript(utf8, params, keepRows ? &rows : nullptr, result);
    return rows;
}

bool Database::cacheStatement(const QByteArray& sql) {
    const std::string key(sql.constData(), std::size_t(sql.size()));
    if (cache_.find(key) != cache_.end()) return true;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &raw, &tail) != SQLITE_OK) fail();
    Statement stmt(raw);
    // Only a text that is exactly one statement is kept; a script runs statement by statement,
    // since a later statement may need what an earlier one creates.
    if (!stmt || !isBlank(tail, sql.constData() + sql.size())) return false;
    if (cache_.size() >= kStatementCacheLimit) {
        // Texts built for a varying number of ids would otherwise grow the cache for ever.
        for (auto it = cache_.begin(); it != cache_.end();) {
            if (it->second->inUse)
                ++it;
            else
                it = cache_.erase(it);
        }
    }
    auto entry = std::make_unique<CachedStatement>();
    entry->stmt = std::move(stmt);
    cache_.emplace(key, std::move(entry));
    return true;
}

Database::CachedStatement* Database::cachedStatement(const QByteArray& sql) {
    if (!cacheStatement(sql)) return nullptr;
    return cache_.at(std::string(sql.constData(), std::size_t(sql.size()))).get();
}

std::size_t Database::cachedStatementCount() const {
    const std::lock_guard<std::recursive_mutex> guard(mutex_);
    return cache_.size();
}

void Database::runScript(const QByteArray& utf8, const DbParams& params, DbRows* rows,
                         ExecResult* result) {
    const char* next = utf8.constData();
    const char* const end = next + utf8.size();
    while (next < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) {
            fail();
        }
        Statement stmt(raw);
        next = tail;
        if (!stmt) continue;  // only whitespace or a comment was left

        bindAll(db_, raw, params);
        QStringList columns;
        const int columnCount = sqlite3_column_count(raw);
        if (rows) {
            for (int c = 0; c < columnCount; ++c) {
                columns << QString::fromUtf8(sqlite3_column_name(raw, c));
            }
        }
        const sqlite3_int64 totalBefore = sqlite3_total_changes64(db_);
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail();
            if (!rows) continue;
            DbRow row;
            row.columns = columns;
            row.values.reserve(columnCount);
            for (int c = 0; c < columnCount; ++c) row.values << columnValue(raw, c);
            *rows << std::move(row);
        }
        if (result) {
            // sqlite3_changes64 keeps the count of the last data change, so a statement that
            // changed nothing (DDL, a pragma) must not report an earlier statement's rows.
            if (sqlite3_total_changes64(db_) != totalBefore) {
                result->rowsAffected += sqlite3_changes64(db_);
            }
            result->lastInsertId = sqlite3_last_insert_rowid(db_);
        }
        countStatement();
    }
}

// --- DbQuery ---

DbQuery::DbQuery(const QString& sql, const DbParams& params)
    : DbQuery(openDatabase(), sql, params) {}

DbQuery::DbQuery(Database& db, const QString& sql, const DbParams& params)
    // The caller owns the connection: an empty owner that only points at it.
    : DbQuery(std::shared_ptr<Database>(std::shared_ptr<Database>(), &db), sql, params) {}

DbQuery::DbQuery(std::shared_ptr<Database> owner, const QString& sql, const DbParams& params)
    : owner_(std::move(owner)), db_(owner_.get()), hold_(db_->lock()) {
    Database& db = *db_;
    const QByteArray utf8 = sql.toUtf8();
    cached_ = db.cachedStatement(utf8);
    if (!cached_) throw DbError(QStringLiteral("a query runs exactly one SQL statement"));
    if (cached_->inUse) {
        // The same text is already being stepped further up the stack (a nested read while
        // iterating): resetting it would cut that read short, so this run gets its own.
        cached_ = nullptr;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &raw, nullptr) !=
            SQLITE_OK)
            fail();
        own_ = Statement(raw);
        stmt_ = raw;
    } else {
        cached_->inUse = true;
        stmt_ = cached_->stmt.get();
    }
    try {
        bindAll(db.handle(), stmt_, params);
    } catch (...) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        if (cached_) cached_->inUse = false;
        throw;
    }
    columns_ = sqlite3_column_count(stmt_);
    totalBefore_ = sqlite3_total_changes64(db.handle());
}

DbQuery::~DbQuery() {
    // Reset so the statement holds no read lock and can run again; cleared so no value of this
    // run could leak into the next.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (cached_) cached_->inUse = false;
    // A read left after its first row has still run: it counts as a statement like any other.
    if (stepped_ && !done_ && !failed_) countStatement();
}

void DbQuery::fail() const { throwLastError(db_->handle()); }

bool DbQuery::next() {
    if (done_) return false;
    stepped_ = true;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        // A statement SQLite prepared again after a schema change may return more columns.
        columns_ = sqlite3_column_count(stmt_);
        return true;
    }
    if (rc != SQLITE_DONE) {
        failed_ = true;
        fail();
    }
    done_ = true;
    countStatement();
    return false;
}

ExecResult DbQuery::exec() {
    while (next()) {
    }
    ExecResult r;
    sqlite3* h = db_->handle();
    // sqlite3_changes64 keeps the count of the last data change, so a statement that changed
    // nothing (DDL, a pragma) must not report an earlier statement's rows.
    if (sqlite3_total_changes64(h) != totalBefore_) r.rowsAffected = sqlite3_changes64(h);
    r.lastInsertId = sqlite3_last_insert_rowid(h);
    return r;
}

int DbQuery::columnCount() const { return columns_; }

QString DbQuery::columnName(int column) const {
    check(column);
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

int DbQuery::column(const char* name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int c = 0; c < n; ++c)
        if (std::strcmp(sqlite3_column_name(stmt_, c), name) == 0) return c;
    throw DbError(QStringLiteral("the query has no column \"%1\"").arg(QString::fromUtf8(name)));
}

void DbQuery::outOfRange(int column) const {
    throw DbError(QStringLiteral("column %1 is outside the query's result").arg(column));
}

// The getters read the column's value object once and ask it for its type and contents: one
// library call per column instead of one per question, which a list of 50,000 rows feels. The
// connection's lock (held by this query) keeps the value from being used on two threads.
sqlite3_value* DbQuery::valueOf(int column) const {
    check(column);
    return sqlite3_column_value(stmt_, column);
}

bool DbQuery::isNull(int column) const {
    return sqlite3_value_type(valueOf(column)) == SQLITE_NULL;
}

qint64 DbQuery::int64(int column) const {
    sqlite3_value* v = valueOf(column);
    if (sqlite3_value_type(v) == SQLITE_NULL)
        throw DbError(QStringLiteral("column \"%1\" is NULL").arg(columnName(column)));
    return sqlite3_value_int64(v);
}

Cents DbQuery::cents(int column) const {
    sqlite3_value* v = valueOf(column);
    if (sqlite3_value_type(v) != SQLITE_INTEGER)
        throw DbError(
            QStringLiteral("column \"%1\" holds no whole number of cents").arg(columnName(column)));
    return sqlite3_value_int64(v);
}

double DbQuery::real(int column) const { return sqlite3_value_double(valueOf(column)); }

namespace {

/// The value as UTF-8 text, converted as sqlite3_column_text would; null for NULL.
QByteArrayView utf8Of(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!text) return {};
    return QByteArrayView(text, sqlite3_value_bytes(v));
}

}  // namespace

QString DbQuery::text(int column) const {
    const QByteArrayView bytes = utf8Of(valueOf(column));
    return bytes.isNull() ? QString() : QString::fromUtf8(bytes);
}

std::optional<qint64> DbQuery::optInt64(int column) const {
    sqlite3_value* v = valueOf(column);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return sqlite3_value_int64(v);
}

std::optional<QString> DbQuery::optText(int column) const {
    sqlite3_value* v = valueOf(column);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    const QByteArrayView bytes = utf8Of(v);
    return bytes.isNull() ? QString() : QString::fromUtf8(bytes);
}

QByteArrayView DbQuery::utf8(int column) const { return utf8Of(valueOf(column)); }

std::optional<QByteArrayView> DbQuery::optUtf8(int column) const {
    sqlite3_value* v = valueOf(column);
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return utf8Of(v);
}

QString RepeatedText::read(const DbQuery& query) { return share(query.utf8(column_)); }

QString RepeatedText::share(QByteArrayView bytes) {
    if (bytes.isNull()) return QString();
    if (have_ && bytes == QByteArrayView(lastBytes_)) return last_;
    // The byte buffer keeps its capacity, so a changing column costs one conversion only.
    lastBytes_.assign(bytes.data(), std::size_t(bytes.size()));
    last_ = QString::fromUtf8(bytes);
    have_ = true;
    return last_;
}

std::optional<QString> RepeatedText::readOpt(const DbQuery& query) {
    const std::optional<QByteArrayView> bytes = query.optUtf8(column_);
    if (!bytes) return std::nullopt;
    return share(*bytes);
}

QVariant DbQuery::value(int column) const {
    check(column);
    return columnValue(stmt_, column);
}

DbRow DbQuery::row() const {
    DbRow r;
    const int n = sqlite3_column_count(stmt_);
    r.columns.reserve(n);
    r.values.reserve(n);
    for (int c = 0; c < n; ++c) {
        r.columns << QString::fromUtf8(sqlite3_column_name(stmt_, c));
        r.values << columnValue(stmt_, c);
    }
    return r;
}

std::optional<DbConstraint> constraintOf(const DbError& error) {
    if ((error.code() & 0xff) != SQLITE_CONSTRAINT) return std::nullopt;
    switch (error.code()) {
        case SQLITE_CONSTRAINT_UNIQUE:
            return DbConstraint::Unique;
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return DbConstraint::PrimaryKey;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return DbConstraint::ForeignKey;
        case SQLITE_CONSTRAINT_CHECK:
            return DbConstraint::Check;
        case SQLITE_CONSTRAINT_NOTNULL:
            return DbConstraint::NotNull;
        case SQLITE_CONSTRAINT_TRIGGER:
            return DbConstraint::Trigger;
        default:
            return DbConstraint::Other;
    }
}

int Database::beginTransaction() {
    const std::lock_guard<std::recursive_mutex> guard(mutex_);
    const int depth = transactionDepth_ + 1;
    // IMMEDIATE takes the write lock at once, so a read-then-write operation never finds the
    // data changed under it by another connection.
    executeScript(depth == 1 ? QStringLiteral("BEGIN IMMEDIATE")
                             : QStringLiteral("SAVEPOINT tallivo_%1").arg(depth));
    transactionDepth_ = depth;
    return depth;
}

void Database::endTransaction(int depth, bool commit) {
    const std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (depth > transactionDepth_) return;  // already ended
    if (commit) {
        executeScript(depth == 1 ? QStringLiteral("COMMIT")
                                 : QStringLiteral("RELEASE tallivo_%1").arg(depth));
        transactionDepth_ = depth - 1;
        return;
    }
    try {
        if (depth == 1) {
            // SQLite may have ended the transaction itself after an I/O error or a full disk.
            if (!sqlite3_get_autocommit(db_)) executeScript(QStringLiteral("ROLLBACK"));
        } else if (!sqlite3_get_autocommit(db_)) {
            executeScript(QStringLiteral("ROLLBACK TO tallivo_%1; RELEASE tallivo_%1").arg(depth));
        }
    } catch (...) {
        // Nothing more can be undone; the connection stays usable for the next operation.
    }
    transactionDepth_ = depth - 1;
}

}  // namespace tallivo
