/*
 * Exercises the schema migration runner and the low-level Database wrapper. Most tests call
 * buildAt to write a database file held at an older schema version with seed rows. The first
 * module-level call (schemaVersion, dbSelect, dbExecute or openDatabase) then opens that file and
 * migrates it, and the test checks what the later migrations did to the data. Other tests tamper
 * with the _schema_migrations history, to show that the runner refuses to start and that its error
 * lasts for the run until resetDatabaseForTesting. The last group opens Database directly to check
 * connection settings, open modes and multi-statement execution.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/migrations.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

// Returns the thrown message so that expectations compare text. The "<no error>" marker makes a
// call that unexpectedly succeeds show up as a readable mismatch. Only std::exception and its
// subclasses are caught.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

/// Writes the run's tallivo.db at an older schema version, filled by `fill`, and closes it.
void buildAt(const test::TestEnv& env, int version,
             const std::function<void(Database&)>& fill = {}) {
    // In a void helper, an ASSERT failure only returns from buildAt, so the calling test keeps
    // running after a failed setup. The config directory is made first so the database file can be
    // created inside it.
    ASSERT_TRUE(QDir().mkpath(env.configDir()));
    Database db(env.dbPath());
    // migrateTo stops at the given version and leaves every later migration for the module-level
    // open. The ASSERT_EQ confirms that none past it ran. fill runs afterwards, so its SQL must
    // fit that older schema. db closes when buildAt returns, before the test touches the shared
    // connection.
    migrateTo(db, version);
    ASSERT_EQ(schemaVersionOf(db), version);
    if (fill) fill(db);
}

// Inserts a loan with fixed terms and an origination date of 2024-05-10, which the escrow test
// expects as the effective date of the migrated rate. Only the borrower name ($1) and the monthly
// escrow ($2) vary. Returns the new row id.
qint64 addLoan(Database& db, const QString& borrower, qint64 escrowMonthly = 0) {
    return db
        .execute(QStringLiteral(
                     "INSERT INTO loans(borrower_name,address1,city,state,zip,phone,email,notes,"
                     "principal_cents,annual_rate_pct,origination_date,first_payment_date,"
                     "term_months,payment_cents,escrow_monthly_cents) "
                     "VALUES($1,'1 Elm St','Springfield','IL','62701','(555) 123-4567',"
                     "'ann@example.com','private note',500000,5,'2024-05-10','2024-06-10',60,"
                     "9436,$2)"),
                 {borrower, escrowMonthly})
        .lastInsertId;
}

// Adds a register entry dated 2025-01-02 for 100 cents. The insert writes no contact link, so any
// link seen after the upgrade comes from the migration.
qint64 addEntry(Database& db, qint64 account, const QString& type, const QString& payee) {
    return db
        .execute(QStringLiteral("INSERT INTO transactions(account_id,type,date,payee,amount_cents) "
                                "VALUES($1,$2,'2025-01-02',$3,100)"),
                 {account, type, payee})
        .lastInsertId;
}

// The nine-character routing number satisfies the accounts length check. The insert names only
// columns that exist at versions 4, 5 and 8, where this helper is used.
qint64 addAccount(Database& db) {
    return db
        .execute(QStringLiteral("INSERT INTO accounts(name,holder_name,bank_name,routing_number,"
                                "account_number_enc,account_last4) "
                                "VALUES('Main','Pat','Bank','011000015','enc','6789')"))
        .lastInsertId;
}

// Flattens rows into "a|b|c" strings and writes SQL NULL as the word NULL, so it differs from an
// empty string. For example, an upgraded account with an empty bank_website and a NULL fingerprint
// reads "[]||1|0|NULL".
QStringList rowsText(const DbRows& rows) {
    QStringList out;
    for (const DbRow& r : rows) {
        QStringList cells;
        for (const QVariant& v : r.values)
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

}  // namespace

// Upgrading from version 3 copies a loan's escrow_monthly_cents into one escrow_rates row,
// effective from its origination date, only when the amount is above zero. Of the two loans, only
// the 2500-cent loan appears.
TEST(Migrations, VersionThreeLoansGainEscrowRatesOnlyAboveZero) {
    test::TestEnv env;
    qint64 withEscrow = 0;
    buildAt(env, 3, [&](Database& db) {
        withEscrow = addLoan(db, QStringLiteral("Ann Lee"), 2500);
        addLoan(db, QStringLiteral("Bo Chan"), 0);
    });
    // As the first module-level call, schemaVersion() opens the file and brings it to the latest
    // version.
    EXPECT_EQ(schemaVersion(), latestSchemaVersion());
    EXPECT_EQ(rowsText(dbSelect(QStringLiteral(
                  "SELECT loan_id, effective_date, monthly_cents FROM escrow_rates ORDER BY id"))),
              (QStringList{QStringLiteral("%1|2024-05-10|2500").arg(withEscrow)}));
}

TEST(Migrations, VersionFourBorrowersAndCheckPayeesBecomeContacts) {
    test::TestEnv env;
    qint64 loan1 = 0, loan2 = 0;
    QMap<QString, qint64> e;
    buildAt(env, 4, [&](Database& db) {
        loan1 = addLoan(db, QStringLiteral("Ann Lee"));
        // The second borrower name differs from the first only in case. It still gets its own
        // contact, but its loan links to the first contact.
        loan2 = addLoan(db, QStringLiteral("ann lee"));
        const qint64 account = addAccount(db);
        // The payees cover each branch of the payee rule: names that differ only in case, an exact
        // repeat, a payee equal to a borrower name, a blank name, and non-check entries.
        e["Acme"] = addEntry(db, account, "check", "Acme");
        e["ACME"] = addEntry(db, account, "check", "ACME");
        e["Acme again"] = addEntry(db, account, "check", "Acme");
        e["borrower"] = addEntry(db, account, "check", "Ann Lee");
        e["blank"] = addEntry(db, account, "check", "   ");
        e["deposit"] = addEntry(db, account, "deposit", "Payroll Inc");
        e["withdrawal"] = addEntry(db, account, "withdrawal", "Acme");
    });
    EXPECT_EQ(schemaVersion(), latestSchemaVersion());

    // Borrowers first, one contact per loan with its address but not its notes; then each
    // distinct check payee that is not already exactly a contact's name.
    EXPECT_EQ(rowsText(dbSelect(QStringLiteral(
                  "SELECT id, name, address1, address2, city, state, zip, phone, email, notes "
                  "FROM contacts ORDER BY id"))),
              (QStringList{
                  "1|Ann Lee|1 Elm St||Springfield|IL|62701|(555) 123-4567|ann@example.com|",
                  "2|ann lee|1 Elm St||Springfield|IL|62701|(555) 123-4567|ann@example.com|",
                  "3|Acme||||||||",
                  "4|ACME||||||||",
              }));

    // Both loans point to the first matching contact, ignoring case.
    EXPECT_EQ(rowsText(dbSelect(QStringLiteral("SELECT id, contact_id FROM loans ORDER BY id"))),
              (QStringList{QStringLiteral("%1|1").arg(loan1), QStringLiteral("%1|1").arg(loan2)}));

    // Reads one entry's contact_id as text, or "NULL" when the entry is unlinked. first() assumes
    // the entry row exists.
    const auto contactOf = [](qint64 entry) {
        const QVariant v =
            dbSelect(QStringLiteral("SELECT contact_id FROM transactions WHERE id=$1"), {entry})
                .first()
                .value(QStringLiteral("contact_id"));
        return v.isNull() ? QStringLiteral("NULL") : v.toString();
    };
    // The upper-case payee links to contact 3, not to its own contact 4. Like the loans, entries
    // take the first contact by id whose name matches ignoring case, while blank and non-check
    // payees stay unlinked.
    EXPECT_EQ(contactOf(e["Acme"]), "3");
    EXPECT_EQ(contactOf(e["ACME"]), "3");
    EXPECT_EQ(contactOf(e["Acme again"]), "3");
    EXPECT_EQ(contactOf(e["borrower"]), "1");
    EXPECT_EQ(contactOf(e["blank"]), "NULL");
    EXPECT_EQ(contactOf(e["deposit"]), "NULL");
    EXPECT_EQ(contactOf(e["withdrawal"]), "NULL");
}

// An account created before the co-holder, bank website, print flag and fingerprint columns
// existed comes out of the upgrade with co_holders "[]" and an empty bank website. It also gets
// print_bank_address on, print_bank_website off and no fingerprint.
TEST(Migrations, ExistingAccountsKeepPrintingTheBankAddress) {
    test::TestEnv env;
    buildAt(env, 5, [](Database& db) { addAccount(db); });
    EXPECT_EQ(rowsText(dbSelect(QStringLiteral(
                  "SELECT co_holders, bank_website, print_bank_address, print_bank_website, "
                  "account_fingerprint FROM accounts"))),
              (QStringList{"[]||1|0|NULL"}));
}

// Upgrading from version 8 adds ix_tx_date on (date, id), the same columns the register orders by.
TEST(Migrations, VersionNineOrdersTheRegisterFromAnIndex) {
    test::TestEnv env;
    buildAt(env, 8, [](Database& db) {
        const qint64 account = addAccount(db);
        for (const char* payee : {"Acme", "Bolt Co", "Payroll Inc"})
            addEntry(db, account, "check", payee);
    });
    EXPECT_EQ(schemaVersion(), latestSchemaVersion());
    EXPECT_EQ(rowsText(dbSelect(QStringLiteral(
                  "SELECT name FROM pragma_index_info('ix_tx_date') ORDER BY seqno"))),
              (QStringList{"date", "id"}));
    // Newest first across all accounts and within one account, without sorting the rows.
    const auto plan = [](const QString& where, const DbParams& params = {}) {
        QStringList steps;
        for (const DbRow& r : dbSelect(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM "
                                                      "transactions %1 ORDER BY date DESC, id DESC")
                                           .arg(where),
                                       params))
            steps << r.text(QStringLiteral("detail"));
        return steps;
    };
    // A single plan step with no temporary B-tree means SQLite reads rows in index order instead
    // of sorting them; a sort step would lengthen the list. The strings are SQLite's EXPLAIN QUERY
    // PLAN wording.
    EXPECT_EQ(plan(QString()), (QStringList{"SCAN transactions USING INDEX ix_tx_date"}));
    // When filtered to one account, ix_tx_account_date serves both the account_id filter and the
    // date, id order.
    EXPECT_EQ(plan(QStringLiteral("WHERE account_id=$1"), {1}),
              (QStringList{"SEARCH transactions USING INDEX ix_tx_account_date (account_id=?)"}));
}

// The environment's first dbSelect migrates a fresh database. resetDatabaseForTesting makes the
// next call open it again and rerun the runner, which must leave every history row unchanged,
// including install time and duration.
TEST(Migrations, ReopeningAppliesNothingNew) {
    test::TestEnv env;
    const QStringList before = rowsText(dbSelect(QStringLiteral(
        "SELECT version, installed_on, checksum, execution_time FROM _schema_migrations")));
    resetDatabaseForTesting();
    const QStringList after = rowsText(dbSelect(QStringLiteral(
        "SELECT version, installed_on, checksum, execution_time FROM _schema_migrations")));
    EXPECT_EQ(before, after);
    // One history row per version.
    EXPECT_EQ(after.size(), latestSchemaVersion());
}

TEST(Migrations, RunnerRefusals) {
    struct Case {
        const char* name;
        int buildVersion;
        QString tamper;
        QString error;
        qint64 recordedAfter;
    };
    const int latest = latestSchemaVersion();
    const int future = latest + 1;
    // The first case records a version past the latest. The second overwrites a stored checksum,
    // and the third marks version 2 unsuccessful in a version-2 file. recordedAfter is the history
    // row count afterwards: with latest 10, the first case keeps its ten real rows plus the extra
    // one, giving 11.
    const std::vector<Case> cases = {
        {"newer build", latest,
         QStringLiteral(
             "INSERT INTO _schema_migrations(version,description,success,checksum,execution_time) "
             "VALUES(%1,'future',1,x'00',1)")
             .arg(future),
         QStringLiteral(
             "migration %1 was previously applied but is missing in the resolved migrations")
             .arg(future),
         future},
        {"modified text", latest,
         "UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 3",
         "migration 3 was previously applied but has been modified", latest},
        {"partially applied", 2, "UPDATE _schema_migrations SET success = 0 WHERE version = 2",
         "migration 2 is partially applied; fix and remove row from `_schema_migrations` table", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnv env;
        // The tamper runs on buildAt's own connection after migrateTo, so the runner sees it at
        // its first open.
        buildAt(env, c.buildVersion, [&](Database& db) { db.execute(c.tamper); });
        // Each entry point reports the same refusal text, so none of them gets past the history
        // check.
        EXPECT_EQ(errorOf([] { dbSelect(QStringLiteral("SELECT 1")); }), c.error);
        EXPECT_EQ(errorOf([] { dbExecute(QStringLiteral("SELECT 1")); }), c.error);
        EXPECT_EQ(errorOf([] { openDatabase(); }), c.error);
        // Nothing was applied on top of the refused database.
        Database db(env.dbPath());
        EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) AS n FROM _schema_migrations"))
                      .first()
                      .integer(QStringLiteral("n")),
                  c.recordedAfter);
    }
}

TEST(Migrations, FailingMigrationRollsBackAndTheErrorSticksForTheRun) {
    test::TestEnv env;
    buildAt(env, 4, [](Database& db) {
        addLoan(db, QStringLiteral("Ann Lee"));
        // Lets migration 5 create its table, then fail on its index.
        db.execute(QStringLiteral("CREATE INDEX ix_contacts_name ON loans(borrower_name)"));
    });
    // The index planted under migration 5's index name lets that migration create its table and
    // then fail. The runner prefixes SQLite's message with the migration version.
    const QString expected =
        QStringLiteral("while executing migration 5: index ix_contacts_name already exists");
    EXPECT_EQ(errorOf([] { dbSelect(QStringLiteral("SELECT 1")); }), expected);

    {
        // Opened directly, the file shows the whole migration rolled back: the version is still 4,
        // there is no contacts table, loans has no contact_id column, and the seeded loan is
        // intact.
        Database db(env.dbPath());
        EXPECT_EQ(schemaVersionOf(db), 4);
        EXPECT_TRUE(
            db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE name='contacts'"))
                .isEmpty());
        EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) AS n FROM pragma_table_info('loans') "
                                           "WHERE name='contact_id'"))
                      .first()
                      .integer(QStringLiteral("n")),
                  0);
        EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) AS n FROM loans"))
                      .first()
                      .integer(QStringLiteral("n")),
                  1);
        // The cause goes away, but this run keeps its failed load.
        db.execute(QStringLiteral("DROP INDEX ix_contacts_name"));
    }
    // Even with the cause removed, every call in this run rethrows the stored error instead of
    // retrying.
    EXPECT_EQ(errorOf([] { dbExecute(QStringLiteral("SELECT 1")); }), expected);
    EXPECT_EQ(errorOf([] { schemaVersion(); }), expected);

    // The next run loads and finishes the migrations.
    resetDatabaseForTesting();
    // After the reset, migrations 5 onward apply, and the loan links to the contact built from its
    // borrower, id 1.
    EXPECT_EQ(schemaVersion(), latestSchemaVersion());
    EXPECT_EQ(
        dbSelect(QStringLiteral("SELECT contact_id FROM loans")).first().integer("contact_id"), 1);
}

// The checksum covers the migration's SQL text exactly, so a trailing space changes it. 48 bytes
// is the SHA-384 digest length. The pinned count of 10 means that adding a migration also changes
// this expectation.
TEST(Migrations, ChecksumIsOverTheExactText) {
    Migration m = migrations().front();
    const QByteArray original = migrationChecksum(m);
    m.sql += QLatin1Char(' ');
    EXPECT_NE(migrationChecksum(m), original);
    EXPECT_EQ(original.size(), 48);
    EXPECT_EQ(latestSchemaVersion(), 10);
}

// A raw Database, opened without running migrations, already has foreign keys on, a 5000 ms busy
// timeout and WAL journaling.
TEST(Database, EveryConnectionEnforcesForeignKeysAndWaitsForLocks) {
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    Database db(env.dbPath());
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA foreign_keys")).first().values.first().toLongLong(),
              1);
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA busy_timeout")).first().values.first().toLongLong(),
              5000);
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA journal_mode")).first().values.first().toString(),
              QStringLiteral("wal"));
}

// ReadWrite mode refuses a missing file and creates nothing, while Create makes the file and
// ReadOnly rejects writes. The messages are SQLite's own error strings, passed through unchanged.
TEST(Database, OpenModesAndTheirFailures) {
    test::TestEnv env;
    const QString missing = env.root.filePath(QStringLiteral("nowhere.db"));
    EXPECT_EQ(errorOf([&] { Database db(missing, Database::OpenMode::ReadWrite); }),
              QStringLiteral("unable to open database file"));
    EXPECT_FALSE(QFile::exists(missing));
    {
        Database db(missing, Database::OpenMode::Create);
        db.execute(QStringLiteral("CREATE TABLE t(x)"));
    }
    Database ro(missing, Database::OpenMode::ReadOnly);
    EXPECT_EQ(errorOf([&] { ro.execute(QStringLiteral("INSERT INTO t VALUES(1)")); }),
              QStringLiteral("attempt to write a readonly database"));
    EXPECT_EQ(errorOf([&] { ro.select(QStringLiteral("SELEC 1")); }),
              QStringLiteral("near \"SELEC\": syntax error"));
}

// executeScript accepts a comment after the last statement. execute runs each statement of a
// multi-statement string in order, binds the same parameters to each and sums rowsAffected. So 10
// yields rows 10 and 11 and a count of 2.
TEST(Database, SeveralStatementsRunInOrderWithTheSameParameters) {
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    Database db(env.dbPath());
    db.executeScript(QStringLiteral("CREATE TABLE t(x); -- trailing comment"));
    const ExecResult r =
        db.execute(QStringLiteral("INSERT INTO t VALUES($1); INSERT INTO t VALUES($1 + 1);"), {10});
    EXPECT_EQ(r.rowsAffected, 2);
    EXPECT_EQ(rowsText(db.select(QStringLiteral("SELECT x FROM t ORDER BY x"))),
              (QStringList{"10", "11"}));
}
