/*
 * Holds this build's numbered schema scripts and applies the missing ones to a database.
 * migrations() lists them in ascending order, and migrationChecksum gives each one's SHA-384
 * digest. migrateTo first creates the _schema_migrations record table, reads what it holds and
 * refuses the whole run on a failed record, an unknown version or a changed checksum. Only after
 * those checks does it run each unrecorded script, together with its record row, in one
 * transaction, then stores how long the script took. All of this happens under the Database lock.
 * schemaVersionOf reads the highest successful version back, and load in db.cpp uses it to
 * recognise a file written by a newer build.
 */
#include "core/db/migrations.h"

#include <openssl/evp.h>

#include <QSet>
#include <chrono>

#include "core/db/database.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

// The texts below are part of every database that has applied them (their digests are recorded
// in _schema_migrations). Never edit one: add a migration with the next number instead.

const char* const kMigration1 = R"sql(CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    holder_name TEXT NOT NULL,
    holder_address1 TEXT NOT NULL DEFAULT '',
    holder_address2 TEXT NOT NULL DEFAULT '',
    holder_city TEXT NOT NULL DEFAULT '',
    holder_state TEXT NOT NULL DEFAULT '',
    holder_zip TEXT NOT NULL DEFAULT '',
    holder_phone TEXT NOT NULL DEFAULT '',
    bank_name TEXT NOT NULL,
    bank_address1 TEXT NOT NULL DEFAULT '',
    bank_city TEXT NOT NULL DEFAULT '',
    bank_state TEXT NOT NULL DEFAULT '',
    bank_zip TEXT NOT NULL DEFAULT '',
    routing_number TEXT NOT NULL CHECK (length(routing_number) = 9),
    account_number_enc TEXT NOT NULL,
    account_last4 TEXT NOT NULL,
    fractional_routing TEXT NOT NULL DEFAULT '',
    account_type TEXT NOT NULL DEFAULT 'checking' CHECK (account_type IN ('checking', 'savings')),
    next_check_number INTEGER NOT NULL DEFAULT 1001,
    opening_balance_cents INTEGER NOT NULL DEFAULT 0,
    signature_data_url TEXT,
    is_default INTEGER NOT NULL DEFAULT 0,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    type TEXT NOT NULL CHECK (type IN ('check', 'deposit', 'withdrawal', 'ach', 'transfer', 'interest', 'adjustment')),
    check_number INTEGER,
    date TEXT NOT NULL,
    payee TEXT NOT NULL DEFAULT '',
    memo TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'queued', 'printed', 'cleared', 'voided')),
    printed_at TEXT,
    cleared_at TEXT,
    voided_at TEXT,
    void_reason TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

-- A check number is consumed forever (voided checks keep theirs), so no partial filter on status.
CREATE UNIQUE INDEX ux_tx_check_number ON transactions(account_id, check_number) WHERE check_number IS NOT NULL;
CREATE INDEX ix_tx_account_date ON transactions(account_id, date, id);
CREATE INDEX ix_tx_status ON transactions(status);

CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts TEXT NOT NULL DEFAULT (datetime('now')),
    action TEXT NOT NULL,
    account_id INTEGER,
    tx_id INTEGER,
    detail TEXT NOT NULL DEFAULT ''
);

CREATE INDEX ix_audit_tx ON audit_log(tx_id);
)sql";

// Adds loans and their dated events. loan_events rows are declared to go with their loan through
// ON DELETE CASCADE, which SQLite carries out only on a connection that enforces foreign keys.
const char* const kMigration2 = R"sql(CREATE TABLE loans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    borrower_name TEXT NOT NULL,
    address1 TEXT NOT NULL DEFAULT '',
    address2 TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT '',
    zip TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    principal_cents INTEGER NOT NULL CHECK (principal_cents > 0),
    annual_rate_pct REAL NOT NULL CHECK (annual_rate_pct >= 0),
    origination_date TEXT NOT NULL,
    first_payment_date TEXT NOT NULL,
    term_months INTEGER NOT NULL CHECK (term_months > 0),
    payment_cents INTEGER NOT NULL CHECK (payment_cents > 0),
    day_count TEXT NOT NULL DEFAULT '30/360' CHECK (day_count IN ('30/360', 'actual/365')),
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'closed')),
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

-- Only what actually happened is stored. Interest, allocations and balances are derived from dates,
-- so nothing has to run for interest to accrue.
CREATE TABLE loan_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    loan_id INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('payment', 'extra_principal', 'advance')),
    amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
    memo TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_loan_events ON loan_events(loan_id, date, id);
)sql";

// Each added column has a NOT NULL default of 0, so rows that already exist stay valid. Escrow
// items and standalone escrow events belong to a loan, and an event's item_id is set to NULL when
// its item is deleted.
const char* const kMigration3 =
    R"sql(ALTER TABLE loans ADD COLUMN escrow_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE loans ADD COLUMN escrow_monthly_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE loans ADD COLUMN escrow_cushion_months INTEGER NOT NULL DEFAULT 0;

-- The escrow portion of a payment.
ALTER TABLE loan_events ADD COLUMN escrow_cents INTEGER NOT NULL DEFAULT 0;

CREATE TABLE escrow_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    loan_id INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    payee TEXT NOT NULL DEFAULT '',
    amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
    first_due_date TEXT NOT NULL,
    frequency TEXT NOT NULL DEFAULT 'annual' CHECK (frequency IN ('annual', 'semiannual', 'quarterly', 'monthly', 'once')),
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_escrow_items ON escrow_items(loan_id);

-- Standalone escrow activity; the escrow portions of payments stay on loan_events.escrow_cents.
CREATE TABLE escrow_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    loan_id INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('deposit', 'disbursement', 'refund')),
    amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
    item_id INTEGER REFERENCES escrow_items(id) ON DELETE SET NULL,
    payee TEXT NOT NULL DEFAULT '',
    memo TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_escrow_events ON escrow_events(loan_id, date, id);
)sql";

// The backfill gives each loan with escrow_monthly_cents above 0 one rate row, effective on its
// origination_date. Example: a loan at 25000 gets a row with monthly_cents 25000, and a loan at 0
// gets none. With one row per loan, UNIQUE(loan_id, effective_date) cannot collide during the
// backfill.
const char* const kMigration4 =
    R"sql(-- 1 when a deposit is a prepayment of upcoming installments; other deposits only raise the balance.
ALTER TABLE escrow_events ADD COLUMN credits_installments INTEGER NOT NULL DEFAULT 0;

-- History of a loan's monthly escrow amount, so past installments are measured at the amount in force then.
CREATE TABLE escrow_rates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    loan_id INTEGER NOT NULL REFERENCES loans(id) ON DELETE CASCADE,
    effective_date TEXT NOT NULL,
    monthly_cents INTEGER NOT NULL CHECK (monthly_cents >= 0),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (loan_id, effective_date)
);

INSERT INTO escrow_rates (loan_id, effective_date, monthly_cents)
SELECT id, origination_date, escrow_monthly_cents
FROM loans
WHERE escrow_monthly_cents > 0
ORDER BY id;
)sql";

// Creates one contact per loan, duplicates included, and links each loan to the lowest-id contact
// whose name matches its borrower ignoring case. Next it adds one contact per distinct check
// payee, in order of first use, skipping payees that already match a contact name exactly. Finally
// it links each check with a non-blank payee to the lowest-id contact matching that payee ignoring
// case.
const char* const kMigration5 = R"sql(CREATE TABLE contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    address1 TEXT NOT NULL DEFAULT '',
    address2 TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT '',
    zip TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX ix_contacts_name ON contacts(name COLLATE NOCASE);

ALTER TABLE loans ADD COLUMN contact_id INTEGER REFERENCES contacts(id) ON DELETE SET NULL;
ALTER TABLE transactions ADD COLUMN contact_id INTEGER REFERENCES contacts(id) ON DELETE SET NULL;

-- Bring over what already exists: borrowers, then check payees.
INSERT INTO contacts (name, address1, address2, city, state, zip, phone, email)
SELECT borrower_name, address1, address2, city, state, zip, phone, email
FROM loans
ORDER BY id;

UPDATE loans SET contact_id = (
    SELECT c.id FROM contacts c
    WHERE c.name = loans.borrower_name COLLATE NOCASE
    ORDER BY c.id
    LIMIT 1
);

INSERT INTO contacts (name)
SELECT t.payee
FROM transactions t
WHERE t.type = 'check'
  AND trim(t.payee) <> ''
  AND NOT EXISTS (SELECT 1 FROM contacts c WHERE c.name = t.payee COLLATE BINARY)
GROUP BY t.payee
ORDER BY min(t.id);

UPDATE transactions SET contact_id = (
    SELECT c.id FROM contacts c
    WHERE c.name = transactions.payee COLLATE NOCASE
    ORDER BY c.id
    LIMIT 1
)
WHERE type = 'check' AND trim(payee) <> '';
)sql";

// The defaults give each existing account an empty co-holder list and an empty website.
const char* const kMigration6 =
    R"sql(-- JSON array of further holders, each {"joiner": ..., "name": ...}.
ALTER TABLE accounts ADD COLUMN co_holders TEXT NOT NULL DEFAULT '[]';
ALTER TABLE accounts ADD COLUMN bank_website TEXT NOT NULL DEFAULT '';
)sql";

// print_bank_website defaults to 0, so nothing new appears on the checks of existing accounts.
const char* const kMigration7 = R"sql(-- Existing accounts keep printing the bank address as before.
ALTER TABLE accounts ADD COLUMN print_bank_address INTEGER NOT NULL DEFAULT 1;
ALTER TABLE accounts ADD COLUMN print_bank_website INTEGER NOT NULL DEFAULT 0;
)sql";

// This script fills in no fingerprints, so every account that exists at this step starts with a
// NULL one.
const char* const kMigration8 =
    R"sql(-- Keyed fingerprint of routing and account number. The account number is encrypted with a fresh
-- random value each time, so only the fingerprint lets the database refuse the same account twice.
-- Nulls never collide: accounts whose fingerprint is not filled in yet coexist.
ALTER TABLE accounts ADD COLUMN account_fingerprint TEXT;

CREATE UNIQUE INDEX ux_accounts_fingerprint ON accounts(account_fingerprint) WHERE account_fingerprint IS NOT NULL;
)sql";

// Adds an index only; no table or row changes.
const char* const kMigration9 =
    R"sql(-- The register lists entries newest first (date, then id, both descending). Per account
-- ix_tx_account_date already gives that order; this one gives it across all accounts, so a long
-- register is read in order instead of sorted in full on every listing.
CREATE INDEX ix_tx_date ON transactions(date, id);
)sql";

// The primary key on (export_id, tx_id) lets an entry appear at most once per export. The (tx_id,
// code) index lets one entry's items, or just its issue or void items, be found without a full
// scan.
const char* const kMigration10 =
    R"sql(-- What each Positive Pay issue file told the bank, so the next file ("since the last export")
-- sends only what the bank has not heard yet: checks issued since, and checks voided after they
-- were sent as issued. The items name their entry without a foreign key: deleting an entry
-- must not erase the record of what the bank was told about it.
CREATE TABLE positive_pay_exports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    exported_at TEXT NOT NULL DEFAULT (datetime('now')),
    layout TEXT NOT NULL,
    date_from TEXT,
    date_to TEXT,
    file_name TEXT NOT NULL,
    issued_count INTEGER NOT NULL,
    voided_count INTEGER NOT NULL,
    total_cents INTEGER NOT NULL
);

CREATE TABLE positive_pay_items (
    export_id INTEGER NOT NULL REFERENCES positive_pay_exports(id),
    tx_id INTEGER NOT NULL,
    code TEXT NOT NULL CHECK (code IN ('issue', 'void')),
    check_number INTEGER NOT NULL,
    amount_cents INTEGER NOT NULL CHECK (amount_cents >= 0),
    PRIMARY KEY (export_id, tx_id)
);

CREATE INDEX ix_positive_pay_items_tx ON positive_pay_items(tx_id, code);
)sql";

// IF NOT EXISTS makes running this on every load harmless. SQLite accepts the BIGINT, TIMESTAMP
// and BOOLEAN type names by affinity, and checksum holds the raw digest bytes.
const char* const kCreateRecordTable = R"sql(CREATE TABLE IF NOT EXISTS _schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);)sql";

// One row of _schema_migrations as read back: its version, whether it succeeded and its stored
// digest.
struct Applied {
    int version = 0;
    bool success = false;
    QByteArray checksum;
};

}  // namespace

// Built once on first use. New steps must be appended with the next number, because
// latestSchemaVersion takes back() as the highest and migrateTo stops at the first version above
// its limit.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> all = {
        {1, QStringLiteral("initial schema"), QString::fromUtf8(kMigration1)},
        {2, QStringLiteral("loans"), QString::fromUtf8(kMigration2)},
        {3, QStringLiteral("loan escrow"), QString::fromUtf8(kMigration3)},
        {4, QStringLiteral("escrow rate history and prepayment credit"),
         QString::fromUtf8(kMigration4)},
        {5, QStringLiteral("contacts"), QString::fromUtf8(kMigration5)},
        {6, QStringLiteral("account co-holders and bank website"), QString::fromUtf8(kMigration6)},
        {7, QStringLiteral("what the bank block on a check prints"),
         QString::fromUtf8(kMigration7)},
        {8, QStringLiteral("account fingerprint (no duplicate accounts)"),
         QString::fromUtf8(kMigration8)},
        {9, QStringLiteral("register order across accounts"), QString::fromUtf8(kMigration9)},
        {10, QStringLiteral("positive pay exports"), QString::fromUtf8(kMigration10)},
    };
    return all;
}

int latestSchemaVersion() { return migrations().back().version; }

// The digest covers the exact UTF-8 bytes of the text, so even a whitespace change alters it and
// makes a recorded database refuse to load. SHA-384 gives 48 bytes, and EVP_Digest writes that
// length into length.
QByteArray migrationChecksum(const Migration& migration) {
    const QByteArray text = migration.sql.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.constData(), static_cast<size_t>(text.size()), digest, &length,
                   EVP_sha384(), nullptr) != 1) {
        throw DbError(QStringLiteral("SHA-384 is not available"));
    }
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
}

// The lock is held for the whole run, so statements from other threads on this Database cannot
// fall between the checks and the writes below.
void migrateTo(Database& db, int maxVersion) {
    auto hold = db.lock();
    // Created first, so the select below also works on a brand-new file.
    db.executeScript(QString::fromUtf8(kCreateRecordTable));

    std::vector<Applied> applied;
    for (const DbRow& row : db.select(QStringLiteral(
             "SELECT version, success, checksum FROM _schema_migrations ORDER BY version"))) {
        applied.push_back({static_cast<int>(row.integer(QStringLiteral("version"))),
                           row.integer(QStringLiteral("success")) != 0,
                           row.value(QStringLiteral("checksum")).toByteArray()});
    }

    // A single failed record stops the run before any script is applied.
    for (const Applied& a : applied) {
        if (!a.success) {
            throw DbError(QStringLiteral("migration %1 is partially applied; fix and remove row "
                                         "from `_schema_migrations` table")
                              .arg(a.version));
        }
    }

    // Example: migrateTo(db, 5) on a file that records versions 1 to 7 throws for version 6,
    // because known then holds only 1 to 5.
    QSet<int> known;
    for (const Migration& m : migrations()) {
        if (m.version <= maxVersion) known.insert(m.version);
    }
    for (const Applied& a : applied) {
        if (!known.contains(a.version)) {
            throw DbError(QStringLiteral("migration %1 was previously applied but is missing in "
                                         "the resolved migrations")
                              .arg(a.version));
        }
    }

    for (const Migration& m : migrations()) {
        // Relies on ascending order: everything after the first version above the limit is above
        // it too.
        if (m.version > maxVersion) break;
        const QByteArray checksum = migrationChecksum(m);
        const auto found = std::find_if(applied.begin(), applied.end(),
                                        [&](const Applied& a) { return a.version == m.version; });
        if (found != applied.end()) {
            // Already applied versions are compared in order, so a changed earlier script stops
            // the run before any later one is applied.
            if (found->checksum != checksum) {
                throw DbError(
                    QStringLiteral("migration %1 was previously applied but has been modified")
                        .arg(m.version));
            }
            continue;
        }

        const auto started = std::chrono::steady_clock::now();
        try {
            // An explicit BEGIN and COMMIT around the script and its record row make both commit
            // or neither. A failed script therefore leaves no row behind, and the next load tries
            // it again.
            db.executeScript(QStringLiteral("BEGIN"));
            try {
                db.executeScript(m.sql);
                db.execute(QStringLiteral("INSERT INTO _schema_migrations (version, description, "
                                          "success, checksum, execution_time) "
                                          "VALUES ($1, $2, TRUE, $3, -1)"),
                           {qlonglong(m.version), m.description, checksum});
                db.executeScript(QStringLiteral("COMMIT"));
            } catch (...) {
                try {
                    // The rollback's own error is swallowed, so that the rethrow below reports the
                    // original failure.
                    db.executeScript(QStringLiteral("ROLLBACK"));
                } catch (...) {
                    // The failed statement may already have ended the transaction.
                }
                throw;
            }
        } catch (const DbError& e) {
            // Only DbError is rewrapped. A message M from migration 3 becomes "while executing
            // migration 3: M", and load then adds the file path to it.
            throw DbError(
                QStringLiteral("while executing migration %1: %2").arg(m.version).arg(e.message()));
        }
        // Measured from before BEGIN to after COMMIT, in nanoseconds; for example, 2.5 ms is
        // stored as 2500000.
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        // Runs after COMMIT, outside the migration's own transaction, and replaces execution_time
        // in the row just written.
        db.execute(
            QStringLiteral("UPDATE _schema_migrations SET execution_time = $1 WHERE version = $2"),
            {qlonglong(elapsed), qlonglong(m.version)});
    }
}

// Looks in sqlite_master first, so a fresh file reports 0 instead of failing on the missing table.
// Only successful rows count, and coalesce turns the NULL max of an empty table into 0; for
// example, successful rows 1 to 4 give 4.
int schemaVersionOf(Database& db) {
    const DbRows exists = db.select(QStringLiteral(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_schema_migrations'"));
    if (exists.isEmpty()) return 0;
    const DbRows rows = db.select(QStringLiteral(
        "SELECT coalesce(max(version), 0) AS v FROM _schema_migrations WHERE success"));
    return rows.isEmpty() ? 0 : static_cast<int>(rows.first().integer(QStringLiteral("v")));
}

}  // namespace tallivo
