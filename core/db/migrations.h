#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace tallivo {

class Database;

/// One numbered schema step. Its SQL text never changes once released: the SHA-384 of the text
/// is recorded with the version, and a database whose record disagrees refuses to load.
struct Migration {
    int version = 0;
    QString description;
    QString sql;
};

/// The migrations of this build, in ascending version order.
const std::vector<Migration>& migrations();

/// SHA-384 digest of the migration's SQL text (UTF-8).
QByteArray migrationChecksum(const Migration& migration);

/// The highest version of this build.
int latestSchemaVersion();

/// Brings the database forward through every migration up to maxVersion that it has not
/// recorded, each in its own transaction. Refuses a database with a partially applied
/// migration, with a recorded version that is not among those up to maxVersion, or whose
/// recorded checksum differs. Throws DbError with the runner's message.
void migrateTo(Database& db, int maxVersion);
inline void migrate(Database& db) { migrateTo(db, latestSchemaVersion()); }

/// The highest successfully applied version recorded in this database, or 0 (also when the
/// record table does not exist yet).
int schemaVersionOf(Database& db);

}  // namespace tallivo
