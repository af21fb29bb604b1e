#include "core/db/read_snapshot.h"

#include <sqlite3.h>

#include "core/db/database.h"

namespace tallivo {

ReadSnapshot::ReadSnapshot(Database& db) : db_(db) {
    if (sqlite3_get_autocommit(db_.handle()) == 0) return;
    db_.execute(QStringLiteral("BEGIN"));
    open_ = true;
}

ReadSnapshot::~ReadSnapshot() {
    if (!open_) return;
    try {
        db_.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // Nothing was written; a failed end of a read changes nothing.
    }
}

}  // namespace tallivo
