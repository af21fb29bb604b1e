#pragma once

// The typed side of the data layer: one run of a cached prepared statement, read row by row with
// typed getters over column indexes resolved once, and the mappers that turn rows into records.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/platform/errors.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace tallivo {

using Cents = std::int64_t;

/// One run of one SQL statement on a connection: binds $1, $2 ... once, then steps through the
/// result. The prepared statement comes from the connection's cache and goes back to it, reset
/// and with its bindings cleared, when the query ends. Holds the connection's lock for its
/// lifetime, so keep it short-lived. Every failure throws DbError carrying SQLite's text and its
/// extended result code.
class DbQuery {
public:
    DbQuery(Database& db, const QString& sql, const DbParams& params = {});
    /// On the run's database (openDatabase()).
    explicit DbQuery(const QString& sql, const DbParams& params = {});
    ~DbQuery();
    DbQuery(const DbQuery&) = delete;
    DbQuery& operator=(const DbQuery&) = delete;

    /// Steps to the next row; false when the result is exhausted.
    bool next();
    /// Steps to the end and reports the changes, as Database::execute does.
    ExecResult exec();

    int columnCount() const;
    QString columnName(int column) const;
    /// The index of a result column by its name or alias; a name the query does not return
    /// throws DbError, so a misspelt column can never read as 0 or "".
    int column(const char* name) const;

    bool isNull(int column) const;
    /// INTEGER value; NULL throws DbError (read a nullable column with optInt64).
    qint64 int64(int column) const;
    /// Money: an INTEGER count of cents. NULL or any other storage (a REAL, a text) throws,
    /// because a fractional or textual amount in a money column is corrupt data.
    Cents cents(int column) const;
    double real(int column) const;
    /// TEXT as UTF-8; NULL reads as an empty string (read a nullable column with optText).
    QString text(int column) const;
    std::optional<qint64> optInt64(int column) const;
    std::optional<QString> optText(int column) const;
    /// The raw UTF-8 bytes of a TEXT value, valid until the next step or read of this column;
    /// null for NULL.
    QByteArrayView utf8(int column) const;
    /// As utf8, with none for NULL.
    std::optional<QByteArrayView> optUtf8(int column) const;
    /// The value with its stored type, as a DbRow holds it.
    QVariant value(int column) const;
    /// The current row as a DbRow (what audit copies of a row are written from).
    DbRow row() const;

private:
    DbQuery(std::shared_ptr<Database> owner, const QString& sql, const DbParams& params);
    void check(int column) const {
        if (column < 0 || column >= columns_) outOfRange(column);
    }
    [[noreturn]] void outOfRange(int column) const;
    sqlite3_value* valueOf(int column) const;
    [[noreturn]] void fail() const;

    std::shared_ptr<Database> owner_;
    Database* db_ = nullptr;
    std::unique_lock<std::recursive_mutex> hold_;
    sqlite3_stmt* stmt_ = nullptr;
    Database::CachedStatement* cached_ = nullptr;
    Statement own_;    // used when the cached statement of this text is already running
    int columns_ = 0;  // the statement's result width, fixed once it is prepared
    long long totalBefore_ = 0;
    bool stepped_ = false;
    bool done_ = false;
    bool failed_ = false;
};

/// One text column read row after row, handing out the previous row's string again when the
/// stored bytes are equal. Dates, categories, time stamps and empty memos repeat down a long
/// list; a string shared with the row before costs no allocation and no conversion.
class RepeatedText {
public:
    explicit RepeatedText(int column) : column_(column) {}
    int column() const { return column_; }
    /// As DbQuery::text.
    QString read(const DbQuery& query);
    /// As DbQuery::optText.
    std::optional<QString> readOpt(const DbQuery& query);

private:
    QString share(QByteArrayView bytes);

    int column_;
    std::string lastBytes_;
    QString last_;
    bool have_ = false;
};

/// Reads every row of `query` with a mapper type that resolves its columns in its constructor
/// (`explicit M(const DbQuery&)`) and reads one record with `read(const DbQuery&)`, or fills a
/// default record in place with `readInto(const DbQuery&, Record&)` when it has one. A mapper
/// may keep per-query state (RepeatedText), so it is not const here.
template <class Mapper>
auto readAll(DbQuery& query) {
    Mapper mapper(query);
    using Record = decltype(mapper.read(query));
    QList<Record> out;
    while (query.next()) {
        if constexpr (requires(Record & r) { mapper.readInto(query, r); }) {
            // Filled where it will stay: a long list then moves no record on the way in.
            mapper.readInto(query, out.emplaceBack());
        } else {
            out.append(mapper.read(query));
        }
    }
    return out;
}

/// Reads every row of `query` into lists by the integer column `key` (a loan's rows under its
/// loan id), each list in the query's order.
template <class Mapper, class Key = qint64>
auto readGrouped(DbQuery& query, const char* key) {
    Mapper mapper(query);
    const int keyColumn = query.column(key);
    QHash<Key, QList<decltype(mapper.read(query))>> out;
    decltype(out.begin()) target = out.end();
    while (query.next()) {
        const Key k = query.int64(keyColumn);
        // Rows of one key come together when the query orders by it: one lookup per run.
        if (target == out.end() || target.key() != k) target = out.find(k);
        if (target == out.end()) target = out.insert(k, {});
        target->append(mapper.read(query));
    }
    return out;
}

/// The first record of the query's result, or none.
template <class Mapper>
auto readFirst(DbQuery& query) {
    Mapper mapper(query);
    std::optional<decltype(mapper.read(query))> out;
    if (query.next()) out = mapper.read(query);
    return out;
}

/// SQLite's extended result code of a constraint failure, by kind.
enum class DbConstraint { Unique, PrimaryKey, ForeignKey, Check, NotNull, Trigger, Other };

/// The kind of constraint a DbError reports, or none when it is not a constraint failure.
std::optional<DbConstraint> constraintOf(const DbError& error);
/// True when the error is a UNIQUE constraint clash (a unique index or column).
inline bool isUniqueClash(const DbError& error) {
    return constraintOf(error) == DbConstraint::Unique;
}

}  // namespace tallivo
