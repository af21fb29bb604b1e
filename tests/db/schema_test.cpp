#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/migrations.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

// Returns the exception text, or "<no error>" when f completes, so an expectation that something
// throws fails with a readable value. Only std::exception subclasses are caught.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// Reads one named column from each row as text. A NULL becomes an empty string, so this helper
// suits only non-null columns such as table names.
QStringList column(const DbRows& rows, const QString& name) {
    QStringList out;
    for (const DbRow& r : rows) out << r.value(name).toString();
    return out;
}

// Returns the first column of the first row as an integer. It is meant for count(*) queries, which
// always return exactly one row.
qint64 count(const QString& sql, const DbParams& params = {}) {
    return dbSelect(sql, params).first().values.first().toLongLong();
}

/// "name type notnull default pk" per column, as SQLite reports the table.
QStringList tableInfo(const QString& table) {
    QStringList out;
    for (const DbRow& r :
         dbSelect(QStringLiteral("SELECT * FROM pragma_table_info($1)"), {table})) {
        // dflt_value holds the default's SQL text, so string defaults keep their quotes and
        // expressions appear as written, as in "created_at TEXT 1 datetime('now') 0". A column
        // with no default shows "-", which keeps it apart from a default of ''.
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(r.text("name"), r.text("type"), r.text("notnull"),
                        r.isNull("dflt_value") ? QStringLiteral("-") : r.text("dflt_value"),
                        r.text("pk"));
    }
    return out;
}

// Inserts an account with only its required fields. The default empty QVariant binds SQL NULL, so
// any number of calls leave the fingerprint unset.
qint64 insertAccount(const QVariant& fingerprint = QVariant()) {
    return dbExecute(
               QStringLiteral("INSERT INTO accounts(name,holder_name,bank_name,routing_number,"
                              "account_number_enc,account_last4,account_fingerprint) "
                              "VALUES('Main','Pat','Bank','011000015','enc','6789',$1)"),
               {fingerprint})
        .lastInsertId;
}

// Fills only the loan columns that are NOT NULL without a default. Day count, status, escrow and
// contact take their defaults.
qint64 insertLoan(const QString& borrower = QStringLiteral("Ann Lee")) {
    return dbExecute(
               QStringLiteral("INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,"
                              "origination_date,first_payment_date,term_months,payment_cents) "
                              "VALUES($1,1000000,6.5,'2025-01-15','2025-02-15',120,11355)"),
               {borrower})
        .lastInsertId;
}

}  // namespace

// Excludes the migration history table and sqlite_sequence, which SQLite creates for AUTOINCREMENT
// tables, leaving only the twelve application tables sorted by name.
TEST(Schema, NewDatabaseHasTheTwelveTablesWithTheirColumnCounts) {
    test::TestEnv env;
    EXPECT_EQ(schemaVersion(), latestSchemaVersion());
    const DbRows tables =
        dbSelect(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT IN "
                                "('_schema_migrations','sqlite_sequence') ORDER BY name"));
    EXPECT_EQ(column(tables, "name"),
              (QStringList{"accounts", "audit_log", "contacts", "escrow_events", "escrow_items",
                           "escrow_rates", "loan_events", "loans", "positive_pay_exports",
                           "positive_pay_items", "settings", "transactions"}));

    // A migration that adds or drops a column changes the matching count here as well as the exact
    // column lists below.
    const std::vector<std::pair<QString, int>> counts = {
        {"settings", 2},     {"accounts", 31},   {"transactions", 16}, {"audit_log", 6},
        {"loans", 23},       {"loan_events", 8}, {"escrow_items", 8},  {"escrow_events", 10},
        {"escrow_rates", 5}, {"contacts", 11},
        {"positive_pay_exports", 10}, {"positive_pay_items", 5},
    };
    for (const auto& [table, n] : counts) {
        // The streamed table name labels which table failed.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pragma_table_info($1)"), {table}), n)
            << table.toStdString();
    }
}

TEST(Schema, AccountsColumnsExactly) {
    test::TestEnv env;
    // Column order and declarations are compared exactly. The columns from co_holders to
    // account_fingerprint come after updated_at because SQLite's ADD COLUMN appends. id reports
    // notnull 0 and pk 1 because it is an INTEGER PRIMARY KEY not declared NOT NULL.
    EXPECT_EQ(tableInfo("accounts"), (QStringList{
                                         "id INTEGER 0 - 1",
                                         "name TEXT 1 - 0",
                                         "holder_name TEXT 1 - 0",
                                         "holder_address1 TEXT 1 '' 0",
                                         "holder_address2 TEXT 1 '' 0",
                                         "holder_city TEXT 1 '' 0",
                                         "holder_state TEXT 1 '' 0",
                                         "holder_zip TEXT 1 '' 0",
                                         "holder_phone TEXT 1 '' 0",
                                         "bank_name TEXT 1 - 0",
                                         "bank_address1 TEXT 1 '' 0",
                                         "bank_city TEXT 1 '' 0",
                                         "bank_state TEXT 1 '' 0",
                                         "bank_zip TEXT 1 '' 0",
                                         "routing_number TEXT 1 - 0",
                                         "account_number_enc TEXT 1 - 0",
                                         "account_last4 TEXT 1 - 0",
                                         "fractional_routing TEXT 1 '' 0",
                                         "account_type TEXT 1 'checking' 0",
                                         "next_check_number INTEGER 1 1001 0",
                                         "opening_balance_cents INTEGER 1 0 0",
                                         "signature_data_url TEXT 0 - 0",
                                         "is_default INTEGER 1 0 0",
                                         "is_active INTEGER 1 1 0",
                                         "created_at TEXT 1 datetime('now') 0",
                                         "updated_at TEXT 1 datetime('now') 0",
                                         "co_holders TEXT 1 '[]' 0",
                                         "bank_website TEXT 1 '' 0",
                                         "print_bank_address INTEGER 1 1 0",
                                         "print_bank_website INTEGER 1 0 0",
                                         "account_fingerprint TEXT 0 - 0",
                                     }));
}

TEST(Schema, OtherTablesColumnsExactly) {
    test::TestEnv env;
    // Each contact_id column is nullable with no default, so rows start unlinked and a contact's
    // deletion can set them back to NULL.
    EXPECT_EQ(tableInfo("transactions"), (QStringList{
                                             "id INTEGER 0 - 1",
                                             "account_id INTEGER 1 - 0",
                                             "type TEXT 1 - 0",
                                             "check_number INTEGER 0 - 0",
                                             "date TEXT 1 - 0",
                                             "payee TEXT 1 '' 0",
                                             "memo TEXT 1 '' 0",
                                             "category TEXT 1 '' 0",
                                             "amount_cents INTEGER 1 - 0",
                                             "status TEXT 1 'pending' 0",
                                             "printed_at TEXT 0 - 0",
                                             "cleared_at TEXT 0 - 0",
                                             "voided_at TEXT 0 - 0",
                                             "void_reason TEXT 0 - 0",
                                             "created_at TEXT 1 datetime('now') 0",
                                             "contact_id INTEGER 0 - 0",
                                         }));
    // loans defaults to a '30/360' day count and 'active' status. Its address, contact and escrow
    // fields sit in their own columns, which the version-4 upgrade copies from when it builds
    // contacts.
    EXPECT_EQ(tableInfo("loans"), (QStringList{
                                      "id INTEGER 0 - 1",
                                      "borrower_name TEXT 1 - 0",
                                      "address1 TEXT 1 '' 0",
                                      "address2 TEXT 1 '' 0",
                                      "city TEXT 1 '' 0",
                                      "state TEXT 1 '' 0",
                                      "zip TEXT 1 '' 0",
                                      "phone TEXT 1 '' 0",
                                      "email TEXT 1 '' 0",
                                      "notes TEXT 1 '' 0",
                                      "principal_cents INTEGER 1 - 0",
                                      "annual_rate_pct REAL 1 - 0",
                                      "origination_date TEXT 1 - 0",
                                      "first_payment_date TEXT 1 - 0",
                                      "term_months INTEGER 1 - 0",
                                      "payment_cents INTEGER 1 - 0",
                                      "day_count TEXT 1 '30/360' 0",
                                      "status TEXT 1 'active' 0",
                                      "created_at TEXT 1 datetime('now') 0",
                                      "escrow_enabled INTEGER 1 0 0",
                                      "escrow_monthly_cents INTEGER 1 0 0",
                                      "escrow_cushion_months INTEGER 1 0 0",
                                      "contact_id INTEGER 0 - 0",
                                  }));
    // The escrow columns at the end of loan_events and escrow_events are NOT NULL with default 0,
    // which lets ADD COLUMN fill rows that already exist.
    EXPECT_EQ(tableInfo("loan_events"),
              (QStringList{"id INTEGER 0 - 1", "loan_id INTEGER 1 - 0", "date TEXT 1 - 0",
                           "type TEXT 1 - 0", "amount_cents INTEGER 1 - 0", "memo TEXT 1 '' 0",
                           "created_at TEXT 1 datetime('now') 0", "escrow_cents INTEGER 1 0 0"}));
    EXPECT_EQ(
        tableInfo("escrow_events"),
        (QStringList{"id INTEGER 0 - 1", "loan_id INTEGER 1 - 0", "date TEXT 1 - 0",
                     "type TEXT 1 - 0", "amount_cents INTEGER 1 - 0", "item_id INTEGER 0 - 0",
                     "payee TEXT 1 '' 0", "memo TEXT 1 '' 0", "created_at TEXT 1 datetime('now') 0",
                     "credits_installments INTEGER 1 0 0"}));
    EXPECT_EQ(
        tableInfo("escrow_items"),
        (QStringList{"id INTEGER 0 - 1", "loan_id INTEGER 1 - 0", "description TEXT 1 - 0",
                     "payee TEXT 1 '' 0", "amount_cents INTEGER 1 - 0", "first_due_date TEXT 1 - 0",
                     "frequency TEXT 1 'annual' 0", "created_at TEXT 1 datetime('now') 0"}));
    EXPECT_EQ(tableInfo("escrow_rates"),
              (QStringList{"id INTEGER 0 - 1", "loan_id INTEGER 1 - 0", "effective_date TEXT 1 - 0",
                           "monthly_cents INTEGER 1 - 0", "created_at TEXT 1 datetime('now') 0"}));
    EXPECT_EQ(tableInfo("contacts"),
              (QStringList{"id INTEGER 0 - 1", "name TEXT 1 - 0", "address1 TEXT 1 '' 0",
                           "address2 TEXT 1 '' 0", "city TEXT 1 '' 0", "state TEXT 1 '' 0",
                           "zip TEXT 1 '' 0", "phone TEXT 1 '' 0", "email TEXT 1 '' 0",
                           "notes TEXT 1 '' 0", "created_at TEXT 1 datetime('now') 0"}));
    EXPECT_EQ(
        tableInfo("audit_log"),
        (QStringList{"id INTEGER 0 - 1", "ts TEXT 1 datetime('now') 0", "action TEXT 1 - 0",
                     "account_id INTEGER 0 - 0", "tx_id INTEGER 0 - 0", "detail TEXT 1 '' 0"}));
    EXPECT_EQ(tableInfo("settings"), (QStringList{"key TEXT 0 - 1", "value TEXT 1 - 0"}));
    // SQLite keeps declared type names verbatim, so BIGINT, TIMESTAMP and BOOLEAN appear as
    // written. version is the primary key, so each version can be recorded once.
    EXPECT_EQ(tableInfo("_schema_migrations"),
              (QStringList{"version BIGINT 0 - 1", "description TEXT 1 - 0",
                           "installed_on TIMESTAMP 1 CURRENT_TIMESTAMP 0", "success BOOLEAN 1 - 0",
                           "checksum BLOB 1 - 0", "execution_time BIGINT 1 - 0"}));
}

TEST(Schema, EveryNamedIndexWithItsColumnsUniquenessAndFilter) {
    test::TestEnv env;
    QStringList got;
    for (const DbRow& r : dbSelect(QStringLiteral(
             "SELECT m.tbl_name AS tbl, m.name AS name, il.\"unique\" AS u, il.partial AS p, "
             "(SELECT group_concat(name, ',') FROM pragma_index_info(m.name)) AS cols "
             "FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name "
             "WHERE m.type = 'index' AND m.name NOT LIKE 'sqlite_autoindex_%' ORDER BY m.name"))) {
        got << QStringLiteral("%1 %2(%3) unique=%4 partial=%5")
                   .arg(r.text("name"), r.text("tbl"), r.text("cols"), r.text("u"), r.text("p"));
    }
    // Both unique indexes are partial, so their uniqueness covers only the rows their WHERE clause
    // selects. The event and register indexes end in date, id, the same columns the register
    // orders by.
    EXPECT_EQ(got,
              (QStringList{
                  "ix_audit_tx audit_log(tx_id) unique=0 partial=0",
                  "ix_contacts_name contacts(name) unique=0 partial=0",
                  "ix_escrow_events escrow_events(loan_id,date,id) unique=0 partial=0",
                  "ix_escrow_items escrow_items(loan_id) unique=0 partial=0",
                  "ix_loan_events loan_events(loan_id,date,id) unique=0 partial=0",
                  "ix_positive_pay_items_tx positive_pay_items(tx_id,code) unique=0 partial=0",
                  "ix_tx_account_date transactions(account_id,date,id) unique=0 partial=0",
                  "ix_tx_date transactions(date,id) unique=0 partial=0",
                  "ix_tx_status transactions(status) unique=0 partial=0",
                  "ux_accounts_fingerprint accounts(account_fingerprint) unique=1 partial=1",
                  "ux_tx_check_number transactions(account_id,check_number) unique=1 partial=1",
              }));
    // The contact-name index folds case; the escrow rate pair is a table constraint.
    EXPECT_EQ(count("SELECT count(*) FROM pragma_index_xinfo('ix_contacts_name') "
                    "WHERE name = 'name' AND coll = 'NOCASE'"),
              1);
    // Origin 'u' marks an index that SQLite built for a UNIQUE table constraint. The name filter
    // above excludes such autoindexes from the list.
    EXPECT_EQ(count("SELECT count(*) FROM pragma_index_list('escrow_rates') "
                    "WHERE \"unique\" = 1 AND origin = 'u'"),
              1);
}

TEST(Schema, ForeignKeysAndTheirDeleteActions) {
    test::TestEnv env;
    QStringList got;
    for (const QString table : {"transactions", "loans", "loan_events", "escrow_items",
                                "escrow_events", "escrow_rates", "audit_log", "accounts"}) {
        for (const DbRow& r :
             dbSelect(QStringLiteral("SELECT * FROM pragma_foreign_key_list($1)"), {table})) {
            got << QStringLiteral("%1.%2 -> %3.%4 %5")
                       .arg(table, r.text("from"), r.text("table"), r.text("to"),
                            r.text("on_delete"));
        }
    }
    got.sort();
    EXPECT_EQ(got, (QStringList{
                       "escrow_events.item_id -> escrow_items.id SET NULL",
                       "escrow_events.loan_id -> loans.id CASCADE",
                       "escrow_items.loan_id -> loans.id CASCADE",
                       "escrow_rates.loan_id -> loans.id CASCADE",
                       "loan_events.loan_id -> loans.id CASCADE",
                       "loans.contact_id -> contacts.id SET NULL",
                       "transactions.account_id -> accounts.id NO ACTION",
                       "transactions.contact_id -> contacts.id SET NULL",
                   }));
}

// Each of the ten migrations has one successful history row, and migrations() and the table are
// walked in step. Index i holds version i + 1, and the description and checksum must match in
// both.
TEST(Schema, MigrationRecordHoldsEachVersionWithItsChecksum) {
    test::TestEnv env;
    const DbRows rows = dbSelect(QStringLiteral(
        "SELECT version, description, success, checksum, execution_time, installed_on "
        "FROM _schema_migrations ORDER BY version"));
    const QStringList descriptions = {"initial schema",
                                      "loans",
                                      "loan escrow",
                                      "escrow rate history and prepayment credit",
                                      "contacts",
                                      "account co-holders and bank website",
                                      "what the bank block on a check prints",
                                      "account fingerprint (no duplicate accounts)",
                                      "register order across accounts",
                                      "positive pay exports"};
    // ASSERT stops the test before rows[i] could read past a shorter result.
    ASSERT_EQ(rows.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const DbRow& r = rows[i];
        const Migration& m = migrations().at(i);
        EXPECT_EQ(r.integer("version"), i + 1);
        EXPECT_EQ(m.version, i + 1);
        EXPECT_EQ(r.text("description"), descriptions[i]);
        EXPECT_EQ(m.description, descriptions[i]);
        EXPECT_EQ(r.integer("success"), 1);
        // Cross-checked with Qt's own SHA-384, not the runner's.
        EXPECT_EQ(r.value("checksum").toByteArray(),
                  QCryptographicHash::hash(m.sql.toUtf8(), QCryptographicHash::Sha384));
        EXPECT_EQ(r.value("checksum").toByteArray().size(), 48);
        EXPECT_GT(r.integer("execution_time"), 0) << "measured after commit";
        EXPECT_FALSE(r.text("installed_on").isEmpty());
    }
}

// Two accounts with NULL fingerprints coexist because SQLite treats NULLs as distinct in a unique
// index. A second "fp-1" is refused, and the count of 3 shows the failed insert left no row.
TEST(Schema, FingerprintIsUniqueButNullsCoexist) {
    test::TestEnv env;
    insertAccount();
    insertAccount();
    insertAccount(QStringLiteral("fp-1"));
    EXPECT_EQ(errorOf([] { insertAccount(QStringLiteral("fp-1")); }),
              QStringLiteral("UNIQUE constraint failed: accounts.account_fingerprint"));
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 3);
}

// The (account_id, check_number) uniqueness ignores status. Number 1001 on account a is refused
// for a queued check even though its first use was voided.
TEST(Schema, CheckNumberIsConsumedEvenByAVoidedCheck) {
    test::TestEnv env;
    const qint64 a = insertAccount();
    const qint64 b = insertAccount();
    const QString insert = QStringLiteral(
        "INSERT INTO transactions(account_id,type,check_number,date,amount_cents,status) "
        "VALUES($1,'check',$2,'2025-03-01',100,$3)");
    dbExecute(insert, {a, 1001, QStringLiteral("voided")});
    EXPECT_EQ(errorOf([&] {
                  dbExecute(insert, {a, 1001, QStringLiteral("queued")});
              }),
              QStringLiteral(
                  "UNIQUE constraint failed: transactions.account_id, transactions.check_number"));
    // Another account may use the number; entries without a number never collide.
    dbExecute(insert, {b, 1001, QStringLiteral("queued")});
    // Two unnumbered entries on the same account both succeed. That makes the total 4: the voided
    // check, account b's 1001 and these two.
    dbExecute(insert, {a, QVariant(), QStringLiteral("pending")});
    dbExecute(insert, {a, QVariant(), QStringLiteral("pending")});
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), 4);
}

// Each case breaks one rule and expects SQLite's message, which quotes the CHECK expression as
// written in the migration SQL. Rewording a constraint's text therefore changes its expected
// string even when its meaning stays the same.
TEST(Schema, ChecksRefuseValuesOutsideTheirSets) {
    test::TestEnv env;
    const qint64 a = insertAccount();
    const qint64 loan = insertLoan();
    struct Case {
        QString sql;
        DbParams params;
        QString error;
    };
    // The foreign key case names account 999, which no row has in this fresh database. The last
    // case omits date to reach the NOT NULL check.
    const std::vector<Case> cases = {
        {"INSERT INTO transactions(account_id,type,date,amount_cents) "
         "VALUES($1,'gift','2025-01-01',1)",
         {a},
         "CHECK constraint failed: type IN ('check', 'deposit', 'withdrawal', 'ach', 'transfer', "
         "'interest', 'adjustment')"},
        {"INSERT INTO transactions(account_id,type,date,amount_cents,status) "
         "VALUES($1,'check','2025-01-01',1,'lost')",
         {a},
         "CHECK constraint failed: status IN ('pending', 'queued', 'printed', 'cleared', "
         "'voided')"},
        {"UPDATE accounts SET routing_number='12345678' WHERE id=$1",
         {a},
         "CHECK constraint failed: length(routing_number) = 9"},
        {"UPDATE accounts SET account_type='brokerage' WHERE id=$1",
         {a},
         "CHECK constraint failed: account_type IN ('checking', 'savings')"},
        {"UPDATE loans SET principal_cents=0 WHERE id=$1",
         {loan},
         "CHECK constraint failed: principal_cents > 0"},
        {"UPDATE loans SET day_count='actual/360' WHERE id=$1",
         {loan},
         "CHECK constraint failed: day_count IN ('30/360', 'actual/365')"},
        {"INSERT INTO loan_events(loan_id,date,type,amount_cents) "
         "VALUES($1,'2025-02-15','payment',0)",
         {loan},
         "CHECK constraint failed: amount_cents > 0"},
        {"INSERT INTO escrow_items(loan_id,description,amount_cents,first_due_date,frequency) "
         "VALUES($1,'Tax',100,'2025-06-01','weekly')",
         {loan},
         "CHECK constraint failed: frequency IN ('annual', 'semiannual', 'quarterly', 'monthly', "
         "'once')"},
        {"INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) "
         "VALUES($1,'2025-01-15',-1)",
         {loan},
         "CHECK constraint failed: monthly_cents >= 0"},
        {"INSERT INTO transactions(account_id,type,date,amount_cents) "
         "VALUES(999,'deposit','2025-01-01',1)",
         {},
         "FOREIGN KEY constraint failed"},
        {"INSERT INTO transactions(account_id,type,amount_cents) VALUES($1,'deposit',1)",
         {a},
         "NOT NULL constraint failed: transactions.date"},
    };
    for (const Case& c : cases) {
        // The SQL is streamed on failure to identify the case.
        EXPECT_EQ(errorOf([&] { dbExecute(c.sql, c.params); }), c.error) << c.sql.toStdString();
    }
}

TEST(Schema, DeletesCascadeOrSetNull) {
    test::TestEnv env;
    const qint64 account = insertAccount();
    const qint64 contact =
        dbExecute(QStringLiteral("INSERT INTO contacts(name) VALUES('Ann Lee')")).lastInsertId;
    const qint64 loan = insertLoan();
    const qint64 other = insertLoan(QStringLiteral("Bo"));
    // There is no WHERE clause, so both loans link to the one contact.
    dbExecute(QStringLiteral("UPDATE loans SET contact_id=$1"), {contact});
    const qint64 entry =
        dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,amount_cents,"
                                 "contact_id) VALUES($1,'check','2025-03-01',100,$2)"),
                  {account, contact})
            .lastInsertId;
    // Each loan gets one loan event, one escrow item, one escrow event tied to that item and one
    // escrow rate, so every delete below can be compared against the other loan.
    for (const qint64 l : {loan, other}) {
        dbExecute(QStringLiteral("INSERT INTO loan_events(loan_id,date,type,amount_cents) "
                                 "VALUES($1,'2025-02-15','payment',100)"),
                  {l});
        const qint64 item =
            dbExecute(QStringLiteral("INSERT INTO escrow_items(loan_id,description,amount_cents,"
                                     "first_due_date) VALUES($1,'Tax',1200,'2025-06-01')"),
                      {l})
                .lastInsertId;
        dbExecute(QStringLiteral("INSERT INTO escrow_events(loan_id,date,type,amount_cents,"
                                 "item_id) VALUES($1,'2025-06-01','disbursement',1200,$2)"),
                  {l, item});
        dbExecute(QStringLiteral("INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) "
                                 "VALUES($1,'2025-01-15',100)"),
                  {l});
    }

    // An escrow item's deletion keeps its events, unlinked.
    dbExecute(QStringLiteral("DELETE FROM escrow_items WHERE loan_id=$1"), {other});
    // The SET NULL action on escrow_events.item_id is what keeps this row.
    EXPECT_EQ(
        count("SELECT count(*) FROM escrow_events WHERE loan_id=$1 AND item_id IS NULL", {other}),
        1);

    // A loan takes its events, items, escrow events and rates with it; the other loan keeps its.
    dbExecute(QStringLiteral("DELETE FROM loans WHERE id=$1"), {loan});
    // Deleting the first loan cascades to all four child tables. The other loan still has one row
    // in each, except escrow_items, which was emptied above, hence 0 there.
    for (const QString table : {"loan_events", "escrow_items", "escrow_events", "escrow_rates"}) {
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(*) FROM %1 WHERE loan_id=$1").arg(table), {loan}), 0)
            << table.toStdString();
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(*) FROM %1 WHERE loan_id=$1").arg(table), {other}),
            table == QLatin1String("escrow_items") ? 0 : 1)
            << table.toStdString();
    }

    // A contact's deletion unlinks its loans and entries.
    dbExecute(QStringLiteral("DELETE FROM contacts WHERE id=$1"), {contact});
    EXPECT_TRUE(
        dbSelect("SELECT contact_id FROM loans WHERE id=$1", {other}).first().isNull("contact_id"));
    EXPECT_TRUE(dbSelect("SELECT contact_id FROM transactions WHERE id=$1", {entry})
                    .first()
                    .isNull("contact_id"));

    // An account with entries cannot be deleted; audit rows outlive what they mention.
    logAudit(QStringLiteral("check_created"), account, entry);
    // logAudit has just written a row naming both the account and the entry. NO ACTION on
    // transactions.account_id refuses the account delete while the entry exists.
    EXPECT_EQ(errorOf([&] { dbExecute("DELETE FROM accounts WHERE id=$1", {account}); }),
              QStringLiteral("FOREIGN KEY constraint failed"));
    dbExecute(QStringLiteral("DELETE FROM transactions WHERE id=$1"), {entry});
    dbExecute(QStringLiteral("DELETE FROM accounts WHERE id=$1"), {account});
    // Once the entry and then the account are gone, the audit row remains, since audit_log
    // declares no foreign key that could cascade to it or null its ids.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE tx_id=$1", {entry}), 1);
}

// Expecting first + 1 after deleting the only row requires AUTOINCREMENT. A plain rowid table
// would compute max id + 1 on an empty table and hand out the freed id again, for example 1
// instead of 2.
TEST(Schema, IdsAreNeverReused) {
    test::TestEnv env;
    const qint64 first =
        dbExecute(QStringLiteral("INSERT INTO contacts(name) VALUES('A')")).lastInsertId;
    dbExecute(QStringLiteral("DELETE FROM contacts WHERE id=$1"), {first});
    EXPECT_EQ(dbExecute(QStringLiteral("INSERT INTO contacts(name) VALUES('B')")).lastInsertId,
              first + 1);
}

TEST(Schema, DefaultsFillAnAccountAndATimestamp) {
    test::TestEnv env;
    const qint64 a = insertAccount();
    const DbRow r = dbSelect(QStringLiteral("SELECT * FROM accounts WHERE id=$1"), {a}).first();
    EXPECT_EQ(r.text("co_holders"), QStringLiteral("[]"));
    EXPECT_EQ(r.integer("next_check_number"), 1001);
    EXPECT_EQ(r.integer("print_bank_address"), 1);
    EXPECT_EQ(r.integer("print_bank_website"), 0);
    EXPECT_EQ(r.text("account_type"), QStringLiteral("checking"));
    EXPECT_TRUE(r.isNull("signature_data_url"));
    // datetime('now') yields UTC text in the form YYYY-MM-DD HH:MM:SS, with a space separator and
    // no fraction, which is the exact shape the pattern requires.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(r.text("created_at"))
                    .hasMatch());
}
