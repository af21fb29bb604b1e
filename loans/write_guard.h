#pragma once

// One write of the loan storage: its rows and its audit row commit together or not at all. Inside
// a transaction already open on the connection it nests as a savepoint.

#include <memory>
#include <mutex>

namespace tallivo {

class Database;

class LoanWriteGuard {
public:
    LoanWriteGuard();
    ~LoanWriteGuard();
    LoanWriteGuard(const LoanWriteGuard&) = delete;
    LoanWriteGuard& operator=(const LoanWriteGuard&) = delete;

    /// Makes the writes permanent; without it the destructor undoes them.
    void commit();

private:
    std::shared_ptr<Database> db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool nested_ = false;
    bool done_ = false;
};

}  // namespace tallivo
