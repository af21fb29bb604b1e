/*
 * Opens one write on the shared database connection and holds its lock while the guard lives.
 * commit() releases or commits that write, and the destructor undoes any write that was not
 * committed.
 */
#include "loans/write_guard.h"

#include <sqlite3.h>

#include "core/db/database.h"
#include "core/db/db.h"

namespace tallivo {

LoanWriteGuard::LoanWriteGuard() : db_(openDatabase()), lock_(db_->lock()) {
    // sqlite3_get_autocommit returns 0 while a transaction is open, so a guard made inside one
    // nests as the savepoint loan_write.
    nested_ = sqlite3_get_autocommit(db_->handle()) == 0;
    db_->execute(nested_ ? QStringLiteral("SAVEPOINT loan_write")
                         : QStringLiteral("BEGIN IMMEDIATE"));
}

LoanWriteGuard::~LoanWriteGuard() {
    if (done_) return;
    try {
        if (nested_)
            db_->execute(
                QStringLiteral("ROLLBACK TO SAVEPOINT loan_write; RELEASE SAVEPOINT loan_write"));
        else if (sqlite3_get_autocommit(db_->handle()) == 0)
            db_->execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // SQLite has already rolled back what it could; a destructor must not throw.
    }
}

void LoanWriteGuard::commit() {
    db_->execute(nested_ ? QStringLiteral("RELEASE SAVEPOINT loan_write")
                         : QStringLiteral("COMMIT"));
    done_ = true;
}

}  // namespace tallivo
