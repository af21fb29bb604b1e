#include "core/db/db.h"

#include "core/platform/errors.h"

namespace tallivo {

// Placeholder until the real bridge lands.
QVariant DbRow::value(const QString& column) const {
    const auto i = columns.indexOf(column);
    return i < 0 ? QVariant() : values.at(i);
}
std::optional<qint64> DbRow::optInteger(const QString& column) const {
    const QVariant v = value(column);
    if (v.isNull()) return std::nullopt;
    return v.toLongLong();
}
std::shared_ptr<Database> openDatabase() { throw DbError("database not available"); }
void resetDatabaseForTesting() {}
DbRows dbSelect(const QString&, const DbParams&) { throw DbError("database not available"); }
ExecResult dbExecute(const QString&, const DbParams&) { throw DbError("database not available"); }
void logAudit(const QString&, std::optional<qint64>, std::optional<qint64>, const QString&) {}
std::optional<QString> getLastBackup() { return std::nullopt; }
void setLastBackup(const QString&) {}
nlohmann::ordered_json loadJsonSetting(const QString&, const nlohmann::ordered_json& d) { return d; }
void saveJsonSetting(const QString&, const nlohmann::ordered_json&) {}
int schemaVersion() { return 0; }

}  // namespace tallivo
