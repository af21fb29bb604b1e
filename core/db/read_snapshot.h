#pragma once

namespace tallivo {

class Database;

/// Holds a read transaction on `db` for its lifetime, so several reads see one state of the file
/// even when another connection writes between them. Inside a transaction already open on the
/// connection it adds nothing. The caller holds db.lock() while it lives.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Database& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Database& db_;
    bool open_ = false;
};

}  // namespace tallivo
