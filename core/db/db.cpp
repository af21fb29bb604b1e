/*
 * Opens the run's one database on first use and shares it. openDatabase runs load once under a
 * mutex and keeps either the Database or the DbError, so every later caller gets the same object
 * or the same failure. load finds the config folder, creates it and the database file privately,
 * opens the Database and runs migrate, turning each failure into text a user can read. DbRow reads
 * values by column name and renders rows as JSON. The audit and settings helpers all reach the
 * database through openDatabase, and DbTransaction keeps the Database lock until it commits or
 * rolls back.
 */
#include "core/db/db.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <mutex>
#include <optional>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/platform/errors.h"
#include "core/platform/private_files.h"
#include "core/platform/services.h"

namespace tallivo {

// Linear search by name, so with duplicate column names the first one wins. An unknown column
// gives a null QVariant, which optInteger and optText then report as nullopt, exactly like a
// stored NULL.
QVariant DbRow::value(const QString& column) const {
    const auto i = columns.indexOf(column);
    return i < 0 ? QVariant() : values.at(i);
}

std::optional<qint64> DbRow::optInteger(const QString& column) const {
    const QVariant v = value(column);
    if (v.isNull()) return std::nullopt;
    return v.toLongLong();
}

std::optional<QString> DbRow::optText(const QString& column) const {
    const QVariant v = value(column);
    if (v.isNull()) return std::nullopt;
    return v.toString();
}

// The JSON type follows the QVariant's type id: null becomes JSON null, Int or LongLong an
// integer, Double a number, and anything else, QByteArray included, goes through toString. For
// example, columns {id, name, note} with values {7, "Bob", null} and leaveOut {"name"} give
// {"id":7,"note":null}.
QString DbRow::toJson(const QStringList& leaveOut) const {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (int i = 0; i < columns.size(); ++i) {
        if (leaveOut.contains(columns[i])) continue;
        // values.value(i) rather than at(i): a row with fewer values than columns yields null here
        // instead of reading out of range.
        const QVariant v = values.value(i);
        const std::string key = columns[i].toStdString();
        if (v.isNull())
            o[key] = nullptr;
        else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            o[key] = v.toLongLong();
        else if (v.typeId() == QMetaType::Double)
            o[key] = v.toDouble();
        else
            o[key] = v.toString().toStdString();
    }
    // An indent of -1 gives compact output, and the replace handler substitutes U+FFFD for invalid
    // UTF-8 instead of throwing from dump.
    return QString::fromStdString(
        o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

namespace {

/// The one load of this run: its database or the text of its failure.
struct LoadState {
    // Guards the three fields below; they are read and written only while it is held.
    std::mutex mutex;
    // Set once an attempt has finished, whether it succeeded or failed; db or error then tells
    // which.
    bool loaded = false;
    std::shared_ptr<Database> db;
    std::optional<DbError> error;
};

// A function-local static, built on the first call; C++ makes that first construction thread-safe.
LoadState& loadState() {
    static LoadState state;
    return state;
}

// Every way the folder can be unavailable becomes the same DbError: no AppPaths service, configDir
// throwing, or an empty path.
QString resolveConfigDir() {
    const QString missing = QStringLiteral("No App config path was found!");
    const AppPaths* paths = services().paths;
    if (!paths) throw DbError(missing);
    QString dir;
    try {
        dir = paths->configDir();
    } catch (...) {
        throw DbError(missing);
    }
    if (dir.isEmpty()) throw DbError(missing);
    return dir;
}

/// Why a folder could not be created, in the user's words: the nearest folder that exists
/// and refuses the write, or the error number of the failed attempt.
QString mkpathProblem(const QString& dir, int systemErrno) {
    QFileInfo probe(dir);
    // Climbs to the nearest existing ancestor. The last test stops the climb once a folder is its
    // own parent. Example: for /a/b/c where only /a exists and is read-only, probe ends at /a and
    // the EROFS text names /a.
    while (!probe.exists() && !probe.isRoot() && probe.absolutePath() != probe.absoluteFilePath())
        probe = QFileInfo(probe.absolutePath());
    if (probe.isDir() && !probe.isWritable())
        return folderProblemText(EROFS, probe.absoluteFilePath());
    // Otherwise the failed attempt's error number is reported against the nearest existing folder,
    // or against dir itself when no folder was found.
    return folderProblemText(systemErrno, probe.isDir() ? probe.absoluteFilePath() : dir);
}

std::shared_ptr<Database> load() {
    const QString dir = resolveConfigDir();
    // Cleared so the value read after a failure is not left over from an earlier call.
    errno = 0;
    // The folder and the database are the user's alone from their first moment; SQLite gives
    // the -wal and -shm it makes the database's own permissions.
    if (!makePrivateDir(dir)) {
        // Copied at once, because the file queries inside mkpathProblem may change errno.
        const int systemErrno = errno;
        throw DbError(QStringLiteral("Couldn't create app config dir"), 0,
                      mkpathProblem(dir, systemErrno));
    }
    const QString path = QDir(dir).filePath(QStringLiteral("tallivo.db"));
    const QString file = QDir::toNativeSeparators(path);
    createPrivateFile(path);
    std::shared_ptr<Database> db;
    try {
        db = std::make_shared<Database>(path, Database::OpenMode::Create);
    } catch (const DbError& e) {
        // An error that already carries user text passes through unchanged; any other gets the
        // native-separator path and its message.
        if (!e.userMessage().isEmpty()) throw;
        throw DbError(e.message(), e.code(),
                      QStringLiteral("Tallivo cannot open its database %1: %2")
                          .arg(file, e.message()));
    }
    try {
        migrate(*db);
    } catch (const DbError& e) {
        // A full disk or a damaged file says so in its own words already.
        if (!e.userMessage().isEmpty()) throw;
        // Stays 0 when the recorded version cannot be read either, which leads to the generic text
        // below.
        int version = 0;
        try {
            version = schemaVersionOf(*db);
        } catch (const std::exception&) {
        }
        // Example: a file recording version 12 while this build's latest is 10 makes migrateTo
        // refuse version 12 as unknown, and this branch then asks the user to update.
        if (version > latestSchemaVersion())
            throw DbError(e.message(), e.code(),
                          QStringLiteral("Tallivo cannot open its database %1: it was written by "
                                         "a newer version of Tallivo (%2). Update Tallivo to "
                                         "open it.")
                              .arg(file, e.message()));
        throw DbError(e.message(), e.code(),
                      QStringLiteral("Tallivo cannot open its database %1: %2")
                          .arg(file, e.message()));
    }
    return db;
}

}  // namespace

std::shared_ptr<Database> openDatabase() {
    LoadState& state = loadState();
    // Callers that arrive while the load runs wait here for the same result.
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.loaded) {
        try {
            state.db = load();
        } catch (const DbError& e) {
            // Cleared so no half-finished result survives a failed load.
            state.db.reset();
            // Every later query fails with this load's text; the screens show it as it is.
            state.error = e.userMessage().isEmpty() ? DbError(e.message(), e.code(), e.message())
                                                    : e;
        } catch (const std::exception& e) {
            state.db.reset();
            const QString text = QString::fromUtf8(e.what());
            // Exceptions other than DbError use their what() text as both the message and the user
            // text.
            state.error = DbError(text, 0, text);
        }
        // Set on both outcomes, so a failed load is never retried until resetDatabaseForTesting
        // runs.
        state.loaded = true;
    }
    if (!state.db) throw state.error.value_or(DbError(QString()));
    return state.db;
}

// Takes the same mutex, so it cannot interleave with a load. A Database already handed out stays
// alive through the shared_ptr copies its callers hold.
void resetDatabaseForTesting() {
    LoadState& state = loadState();
    const std::lock_guard<std::mutex> guard(state.mutex);
    state.db.reset();
    state.error.reset();
    state.loaded = false;
}

DbTransaction::DbTransaction() : DbTransaction(openDatabase()) {}

// db_ is declared before hold_, so db_ is filled before lock() is called on it. The lock is taken
// before beginTransaction, and the depth it returns is handed back to endTransaction.
DbTransaction::DbTransaction(std::shared_ptr<Database> db)
    : db_(std::move(db)), hold_(db_->lock()) {
    depth_ = db_->beginTransaction();
    open_ = true;
}

// Rolls back whenever commit did not finish, including when endTransaction threw inside commit.
// Members are destroyed after this body, hold_ before db_, so the lock is released only after the
// rollback.
DbTransaction::~DbTransaction() {
    if (open_) db_->endTransaction(depth_, false);
}

void DbTransaction::commit() {
    if (!open_) return;
    db_->endTransaction(depth_, true);
    open_ = false;
}

DbRows dbSelect(const QString& sql, const DbParams& params) {
    return openDatabase()->select(sql, params);
}

ExecResult dbExecute(const QString& sql, const DbParams& params) {
    return openDatabase()->execute(sql, params);
}

// A null detail is bound as an empty string, because audit_log.detail is NOT NULL and an explicit
// NULL would be rejected despite the column default.
void logAudit(const QString& action, std::optional<qint64> accountId, std::optional<qint64> txId,
              const QString& detail) {
    dbExecute(
        QStringLiteral("INSERT INTO audit_log(action,account_id,tx_id,detail) VALUES($1,$2,$3,$4)"),
        {action, dbOptional(accountId), dbOptional(txId),
         detail.isNull() ? QStringLiteral("") : detail});
}

std::optional<QString> getLastBackup() { return getLastBackup(*openDatabase()); }

// Takes a Database directly, so it can run on a given connection without going through
// openDatabase. A missing row or a NULL value gives nullopt.
std::optional<QString> getLastBackup(Database& db) {
    const DbRows rows =
        db.select(QStringLiteral("SELECT value FROM settings WHERE key='last_backup'"));
    if (rows.isEmpty() || rows.first().isNull(QStringLiteral("value"))) return std::nullopt;
    return rows.first().text(QStringLiteral("value"));
}

// An upsert on the settings primary key: the single last_backup row is created or overwritten.
void setLastBackup(const QString& iso) {
    dbExecute(QStringLiteral("INSERT INTO settings(key,value) VALUES('last_backup',$1) ON "
                             "CONFLICT(key) DO UPDATE SET value=excluded.value"),
              {iso});
}

// Example: defaults {"a":1,"b":2} with stored {"b":5,"c":9} give {"a":1,"b":5,"c":9}. The
// defaults' key order is kept and new keys are appended after it.
nlohmann::ordered_json loadJsonSetting(const QString& key, const nlohmann::ordered_json& defaults) {
    const DbRows rows = dbSelect(QStringLiteral("SELECT value FROM settings WHERE key=$1"), {key});
    if (rows.isEmpty()) return defaults;
    const std::string text = rows.first().text(QStringLiteral("value")).toStdString();
    nlohmann::ordered_json stored;
    try {
        stored = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw DbError(QStringLiteral("the saved setting \"%1\" is not valid JSON").arg(key));
    }
    if (!stored.is_object()) {
        throw DbError(QStringLiteral("the saved setting \"%1\" is not a JSON object").arg(key));
    }
    nlohmann::ordered_json result =
        defaults.is_object() ? defaults : nlohmann::ordered_json::object();
    for (const auto& [field, value] : stored.items()) result[field] = value;
    return result;
}

// Any JSON value is stored, but loadJsonSetting accepts only an object when reading it back.
void saveJsonSetting(const QString& key, const nlohmann::ordered_json& value) {
    dbExecute(QStringLiteral("INSERT INTO settings(key,value) VALUES($1,$2) ON CONFLICT(key) DO "
                             "UPDATE SET value=excluded.value"),
              {key, QString::fromStdString(value.dump())});
}

int schemaVersion() { return schemaVersionOf(*openDatabase()); }

}  // namespace tallivo
