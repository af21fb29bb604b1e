#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

namespace tallivo {

/// Positional parameters for $1, $2, ... . A null QVariant binds NULL; integers (int, qlonglong)
/// bind as INTEGER, double as REAL, QString as TEXT, QByteArray as BLOB, bool as 0/1.
using DbParams = QVariantList;

/// A parameter value for an optional: NULL when empty.
template <class T>
QVariant dbOptional(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

/// One result row: values keyed by column name (or alias), in column order. INTEGER comes back
/// as qlonglong, REAL as double, TEXT as QString, BLOB as QByteArray, NULL as a null QVariant.
class DbRow {
public:
    QStringList columns;
    QVariantList values;

    /// The value of a column, or a null QVariant when there is no such column.
    QVariant value(const QString& column) const;
    QVariant operator[](const QString& column) const { return value(column); }
    bool isNull(const QString& column) const { return value(column).isNull(); }
    qint64 integer(const QString& column) const { return value(column).toLongLong(); }
    QString text(const QString& column) const { return value(column).toString(); }
    std::optional<qint64> optInteger(const QString& column) const;
    std::optional<QString> optText(const QString& column) const;
    /// The row as compact JSON text, columns in order, values keeping their stored types
    /// (what audit rows record of a changed or deleted row), without the named columns.
    QString toJson(const QStringList& leaveOut = {}) const;
};

using DbRows = QList<DbRow>;

struct ExecResult {
    qint64 rowsAffected = 0;
    qint64 lastInsertId = 0;
};

class Database;

/// The database of this run: the first call creates the configuration directory and the file
/// when needed and applies missing migrations; every later call shares that one result. A failed
/// load stays failed for the run: this and every dbSelect/dbExecute throw DbError with its text.
std::shared_ptr<Database> openDatabase();

/// Forgets the run's database so the next openDatabase() loads again (tests only).
void resetDatabaseForTesting();

/// One operation's writes, committed together or not at all. Holds the connection for its
/// lifetime, so statements of other threads never fall inside it. Nested scopes become
/// savepoints of the outer transaction. Destroyed without commit() (an exception, an early
/// return) it rolls back everything done since it began.
class DbTransaction {
public:
    DbTransaction();
    explicit DbTransaction(std::shared_ptr<Database> db);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    /// Makes the writes since the start part of the enclosing transaction, or durable when this
    /// is the outermost. Throws DbError when the commit fails; the destructor then rolls back.
    void commit();

private:
    std::shared_ptr<Database> db_;
    std::unique_lock<std::recursive_mutex> hold_;
    int depth_ = 0;
    bool open_ = false;
};

/// Runs `work` inside one DbTransaction and commits when it returns normally.
template <class F>
auto inTransaction(F&& work) -> decltype(work()) {
    DbTransaction tx;
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        tx.commit();
    } else {
        auto result = work();
        tx.commit();
        return result;
    }
}

DbRows dbSelect(const QString& sql, const DbParams& params = {});
ExecResult dbExecute(const QString& sql, const DbParams& params = {});

/// Appends an audit row. Call only after the change it records has succeeded.
void logAudit(const QString& action, std::optional<qint64> accountId, std::optional<qint64> txId,
              const QString& detail = QString());

std::optional<QString> getLastBackup();
std::optional<QString> getLastBackup(Database& db);
void setLastBackup(const QString& iso);

/// Reads a JSON setting by laying the stored object's fields over the defaults; stored fields
/// with no default survive. A missing row gives the defaults. Invalid stored JSON throws DbError.
nlohmann::ordered_json loadJsonSetting(const QString& key, const nlohmann::ordered_json& defaults);
/// Stores a JSON setting (the object serialised as compact JSON text).
void saveJsonSetting(const QString& key, const nlohmann::ordered_json& value);

/// The highest successfully applied migration version, or 0.
int schemaVersion();

}  // namespace tallivo
