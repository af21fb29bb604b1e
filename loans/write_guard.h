#pragma once

// One write of the loan storage: its rows and its audit row commit together or not at all. It is
// the data layer's transaction under the name the loan storage was written against; inside a
// transaction already open on the connection it nests as a savepoint.

#include "core/db/db.h"

namespace tallivo {

class LoanWriteGuard {
public:
    LoanWriteGuard() = default;
    LoanWriteGuard(const LoanWriteGuard&) = delete;
    LoanWriteGuard& operator=(const LoanWriteGuard&) = delete;

    /// Makes the writes permanent; without it the destructor undoes them.
    void commit() { tx_.commit(); }

private:
    DbTransaction tx_;
};

}  // namespace tallivo
