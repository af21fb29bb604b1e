// Killed mid-work: a child process runs a fixed mix of everyday operations and kills itself with
// SIGKILL right after its Nth statement (the data layer's TALLIVO_KILL_AFTER_STATEMENTS hook), for
// kill points spread over the whole run. After every kill the database must be sound and the
// audit trail must match the data exactly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "contacts/contacts.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Key put in the credential store for the preparing run and for every child, so each child can
// open the prepared database.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);
// When this variable is set, CrashChild.Work runs and KilledMidWork skips. This keeps the parent
// side and the child side from ever running in the same process.
const char* const kChildDir = "TALLIVO_CRASH_CHILD_DIR";
// faults() counts issued check numbers from this value, so it must match the first number
// makeAccount gives each account.
constexpr qint64 kFirstNumber = 1001;

qint64 makeAccount(const QString& name, const QString& number) {
    AccountForm f;
    f.name = name;
    f.holder_name = QStringLiteral("Pat Doe");
    f.bank_name = QStringLiteral("First Bank");
    f.routing_number = QStringLiteral("021000021");
    f.accountNumber = number;
    f.next_check_number = kFirstNumber;
    return saveAccount(f);
}

// addEntry takes the account's next check number for the check. Only the new entry id is returned.
qint64 check(qint64 account, const QString& payee, Cents cents) {
    return addEntry(EntryInput{account, EntryType::Check, QStringLiteral("2025-03-01"),
                               payee, QString(), QString(), cents})
        .id;
}

// The fixed mix: every kind of write the register, accounts and contacts make.
void runMix() {
    // Needs at least two accounts. The prepared database holds Operating and Household, and a is
    // whichever one listAccounts(true) returns first.
    const QList<Account> accounts = listAccounts(true);
    const qint64 a = accounts.at(0).id;
    const qint64 b = accounts.at(1).id;

    Contact acme = newContact();
    acme.name = QStringLiteral("acme corp");
    // The prepared contact is named "ACME Corp", so this name differs from it only in case.
    upsertContactByName(acme);
    const qint64 c1 = check(a, QStringLiteral("Acme Corp"), 12345);
    const qint64 dep =
        addEntry(EntryInput{a, EntryType::Deposit, QStringLiteral("2025-03-02"),
                            QStringLiteral("Salary"), QString(), QString(), 500000})
            .id;
    const qint64 c2 = check(a, QStringLiteral("Bob Jones"), 2000);
    const qint64 c3 = check(a, QStringLiteral("Carol"), 3000);
    const qint64 c4 = check(a, QStringLiteral("Dave"), 4000);
    // c2 is printed and then voided, so it needs both a print audit row and a void audit row.
    markPrinted({c1, c2});
    voidEntry(c2, QStringLiteral("Spoiled"));
    setCleared(dep, true);
    deleteEntries({c3, c4});  // the two latest unprinted numbers come back

    // Making the second account the default and renaming it covers the default-flag write.
    // faults() checks that write by allowing at most one default account and by needing an
    // account_updated row for the renamed account.
    AccountFormInput edit = accountFormInputFrom(*getAccount(b));
    edit.isDefault = true;
    edit.name = QStringLiteral("Household (renamed)");
    submitAccountForm(edit);

    Contact bob = newContact();
    bob.name = QStringLiteral("Bob Jones");
    bob.phone = QStringLiteral("5551234567");
    const qint64 bobId = saveContact(bob);
    const qint64 c5 = check(b, QStringLiteral("Bob Jones"), 5000);
    // The check is tied to Bob through a direct statement, so the deleteContact that follows acts
    // on a contact an entry points at. The foreign_key_check in faults() then covers the result.
    dbExecute(QStringLiteral("UPDATE transactions SET contact_id=$1 WHERE id=$2"), {bobId, c5});
    deleteContact(bobId);
    const qint64 c6 = check(a, QStringLiteral("Erin"), 6000);
    markPrinted({c6}, true);
    deleteEntries({c1, c6});  // printed: the numbers stay used
    // An account created mid-run must also have its account_created row when the run is cut short.
    makeAccount(QStringLiteral("Savings"), QStringLiteral("9876-5432"));
}

// Runs only as the child process started by KilledMidWork.LeavesNoHalfRecordedChange.
TEST(CrashChild, Work) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    // TestEnv points the data layer at dir, so the child works on the copy the parent made, using
    // the same key.
    test::TestEnv env;
    env.paths.config = dir;
    env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
    runMix();
    // Reached only when the whole mix finished. A killed child never writes this file, and the
    // parent reads it only from the full run.
    QFile out(QDir(dir).filePath(QStringLiteral("statements.txt")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::number(statementsRunInProcess()));
}

/// Runs the child on a copy of the prepared database; gives whether it was killed.
bool runChild(const QString& dir, long long killAfter) {
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(kChildDir), dir);
    // The child runs this same test binary, filtered to the child test. It finds its database
    // through the directory variable set above.
    e.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("CrashChild.Work"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A zero kill point adds no hook. The full run uses this to count its statements.
    if (killAfter > 0)
        e.insert(QStringLiteral("TALLIVO_KILL_AFTER_STATEMENTS"), QString::number(killAfter));
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), QStringList{});
    // A child that hangs for more than 60 seconds fails here instead of blocking the suite.
    EXPECT_TRUE(child.waitForFinished(60000));
    // SIGKILL shows up as a crash exit. Any other exit must be a clean zero, or the mix itself
    // failed.
    if (child.exitStatus() == QProcess::CrashExit) return true;
    EXPECT_EQ(child.exitCode(), 0);
    return false;
}

// Reads the first column of the first row as an integer. Every query passed here is a count(*),
// which always returns one row.
qint64 scalar(Database& db, const QString& sql, const DbParams& params = {}) {
    return db.select(sql, params).first().values.first().toLongLong();
}

/// Every way the data and its audit trail could disagree, as readable lines (empty when sound).
QStringList faults(const QString& path) {
    QStringList out;
    Database db(path, Database::OpenMode::ReadWrite);  // recovers the write-ahead log
    // SQLite's integrity_check returns a single "ok" row when the database is sound, and one row
    // per problem otherwise. That is why the row count is checked too.
    const DbRows integrity = db.select(QStringLiteral("PRAGMA integrity_check"));
    if (integrity.size() != 1 || integrity.first().values.first().toString() != "ok")
        out << QStringLiteral("integrity_check failed");
    // foreign_key_check returns one row per dangling reference, so any row at all is a fault.
    if (!db.select(QStringLiteral("PRAGMA foreign_key_check")).isEmpty())
        out << QStringLiteral("foreign_key_check failed");

    // Each query is wrapped in count(*), so every check reports how many rows break it, under its
    // label.
    auto expectNone = [&](const QString& what, const QString& sql) {
        const qint64 n = scalar(db, QStringLiteral("SELECT count(*) FROM (") + sql + u')');
        if (n) out << QStringLiteral("%1: %2").arg(what).arg(n);
    };
    expectNone(QStringLiteral("entry without its creation row"),
               QStringLiteral("SELECT id FROM transactions t WHERE NOT EXISTS (SELECT 1 FROM "
                              "audit_log a WHERE a.tx_id=t.id AND a.action=CASE t.type WHEN "
                              "'check' THEN 'check_created' ELSE 'entry_created' END)"));
    // A creation row whose entry is gone is allowed only when an entry_deleted row for the same
    // entry explains it.
    expectNone(QStringLiteral("creation row without its entry"),
               QStringLiteral("SELECT id FROM audit_log a WHERE action IN "
                              "('check_created','entry_created') AND NOT EXISTS (SELECT 1 FROM "
                              "transactions t WHERE t.id=a.tx_id) AND NOT EXISTS (SELECT 1 FROM "
                              "audit_log d WHERE d.action='entry_deleted' AND d.tx_id=a.tx_id)"));
    expectNone(QStringLiteral("deletion row whose entry is still there"),
               QStringLiteral("SELECT a.id FROM audit_log a JOIN transactions t ON t.id=a.tx_id "
                              "WHERE a.action='entry_deleted'"));
    expectNone(QStringLiteral("entry deleted without its row"),
               QStringLiteral("SELECT a.tx_id FROM audit_log a WHERE a.action IN "
                              "('check_created','entry_created') AND a.tx_id NOT IN (SELECT id "
                              "FROM transactions) AND a.tx_id NOT IN (SELECT tx_id FROM audit_log "
                              "WHERE action='entry_deleted')"));
    // Voids and prints are checked in both directions: a state without its audit row, and an audit
    // row without its state.
    expectNone(QStringLiteral("void without its row"),
               QStringLiteral("SELECT id FROM transactions t WHERE status='voided' AND NOT EXISTS "
                              "(SELECT 1 FROM audit_log a WHERE a.action='voided' AND "
                              "a.tx_id=t.id)"));
    expectNone(QStringLiteral("void row on an entry that is not voided"),
               QStringLiteral("SELECT a.id FROM audit_log a JOIN transactions t ON t.id=a.tx_id "
                              "WHERE a.action='voided' AND t.status<>'voided'"));
    expectNone(QStringLiteral("print without its row"),
               QStringLiteral("SELECT id FROM transactions t WHERE printed_at IS NOT NULL AND NOT "
                              "EXISTS (SELECT 1 FROM audit_log a WHERE a.action IN "
                              "('check_printed','check_reprinted') AND a.tx_id=t.id)"));
    expectNone(QStringLiteral("print row on an unprinted entry"),
               QStringLiteral("SELECT a.id FROM audit_log a JOIN transactions t ON t.id=a.tx_id "
                              "WHERE a.action IN ('check_printed','check_reprinted') AND "
                              "t.printed_at IS NULL"));
    expectNone(QStringLiteral("account without its creation row"),
               QStringLiteral("SELECT id FROM accounts c WHERE NOT EXISTS (SELECT 1 FROM "
                              "audit_log a WHERE a.action='account_created' AND "
                              "a.account_id=c.id)"));
    // The outer select gives one row only when more than one account is flagged as default, so the
    // wrapper reports 1.
    expectNone(QStringLiteral("more than one default account"),
               QStringLiteral("SELECT 1 WHERE (SELECT count(*) FROM accounts WHERE "
                              "is_default=1) > 1"));
    // Of the mix's account names, only the renamed Household ends in "(renamed)".
    expectNone(QStringLiteral("renamed account without its update row"),
               QStringLiteral("SELECT id FROM accounts c WHERE name LIKE '%(renamed)' AND NOT "
                              "EXISTS (SELECT 1 FROM audit_log a WHERE "
                              "a.action='account_updated' AND a.account_id=c.id)"));
    // Contacts have no per-row check. Created rows minus deleted rows must equal the contacts
    // present; for example, 2 created and 1 deleted must leave 1.
    const qint64 contactsCreated =
        scalar(db, QStringLiteral("SELECT count(*) FROM audit_log WHERE action='contact_created'"));
    const qint64 contactsDeleted =
        scalar(db, QStringLiteral("SELECT count(*) FROM audit_log WHERE action='contact_deleted'"));
    const qint64 contacts = scalar(db, QStringLiteral("SELECT count(*) FROM contacts"));
    if (contactsCreated - contactsDeleted != contacts)
        out << QStringLiteral("contacts %1 but %2 created and %3 deleted")
                   .arg(contacts)
                   .arg(contactsCreated)
                   .arg(contactsDeleted);

    // No burnt numbers: each number issued is on a check or recorded as deleted, and the
    // counter moved exactly as often as numbers were taken and given back.
    for (const DbRow& acc :
         db.select(QStringLiteral("SELECT id, next_check_number FROM accounts"))) {
        const qint64 id = acc.integer(QStringLiteral("id"));
        const qint64 next = acc.integer(QStringLiteral("next_check_number"));
        // Worked example: an account starting at 1001 that issued four checks and had two numbers
        // given back must show 1003 as its next number.
        const qint64 taken =
            scalar(db,
                   QStringLiteral("SELECT count(*) FROM audit_log WHERE action='check_created' "
                                  "AND account_id=$1"),
                   {id});
        const qint64 givenBack =
            scalar(db,
                   QStringLiteral("SELECT count(*) FROM audit_log WHERE "
                                  "action='check_number_reused' AND account_id=$1"),
                   {id});
        if (next - kFirstNumber != taken - givenBack)
            out << QStringLiteral("account %1: next number %2 after %3 taken and %4 given back")
                       .arg(id)
                       .arg(next)
                       .arg(taken)
                       .arg(givenBack);
        // Each number below next must sit on a check of this account or be named in an
        // entry_deleted detail. A deleted check's number survives only in that JSON.
        for (qint64 n = kFirstNumber; n < next; ++n) {
            const qint64 onCheck = scalar(
                db,
                QStringLiteral(
                    "SELECT count(*) FROM transactions WHERE account_id=$1 AND check_number=$2"),
                {id, n});
            bool deleted = false;
            for (const DbRow& d :
                 db.select(QStringLiteral("SELECT detail FROM audit_log WHERE "
                                          "action='entry_deleted' AND account_id=$1"),
                           {id})) {
                const auto row =
                    nlohmann::json::parse(d.text(QStringLiteral("detail")).toStdString());
                // A non-check entry's detail may hold no numeric check_number, so only numeric
                // values are compared.
                if (row["check_number"].is_number() && row["check_number"].get<qint64>() == n)
                    deleted = true;
            }
            if (!onCheck && !deleted)
                out << QStringLiteral("account %1: number %2 burnt").arg(id).arg(n);
        }
    }
    return out;
}

TEST(KilledMidWork, LeavesNoHalfRecordedChange) {
    // In the child process this test would start children of its own, so it steps aside there.
    if (!qEnvironmentVariable(kChildDir).isEmpty()) GTEST_SKIP();
    QTemporaryDir work;
    const QString prepared = work.filePath(QStringLiteral("prepared"));
    {
        // Runs in its own scope, so this TestEnv ends before the database file is copied.
        test::TestEnv env;
        env.paths.config = prepared;
        env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
        makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678"));
        makeAccount(QStringLiteral("Household"), QStringLiteral("87654321"));
        Contact c = newContact();
        c.name = QStringLiteral("ACME Corp");
        saveContact(c);
        // A TRUNCATE checkpoint moves the write-ahead log into the main file and empties the log.
        // After it, copying tallivo.db alone carries every prepared change.
        dbExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const QString preparedDb = QDir(prepared).filePath(QStringLiteral("tallivo.db"));
    // Each run gets its own directory with an untouched copy, so no kill point sees another run's
    // leftovers.
    auto freshCopy = [&](const QString& name) {
        const QString dir = work.filePath(name);
        QDir().mkpath(dir);
        EXPECT_TRUE(QFile::copy(preparedDb, QDir(dir).filePath(QStringLiteral("tallivo.db"))));
        return dir;
    };

    // One full run tells how many statements the mix takes, and must itself be sound.
    const QString full = freshCopy(QStringLiteral("full"));
    ASSERT_FALSE(runChild(full, 0));
    QFile countFile(QDir(full).filePath(QStringLiteral("statements.txt")));
    ASSERT_TRUE(countFile.open(QIODevice::ReadOnly));
    const long long total = countFile.readAll().toLongLong();
    ASSERT_GT(total, 40);
    EXPECT_EQ(faults(QDir(full).filePath(QStringLiteral("tallivo.db"))), QStringList());

    // Kill points spread evenly over the run, offset so they fall on statements of every kind.
    constexpr int kPoints = 36;
    int killed = 0;
    for (int i = 0; i < kPoints; ++i) {
        // Worked example with total 200. i=0 gives 1. i=1 gives 1+199/35+1 = 7. i=34 gives 1+193+1
        // = 195. i=35 gives 1+199+2 = 202, which is past the end and skipped. The i%3 term shifts
        // neighbouring points by 0, 1 or 2 statements.
        const long long n = 1 + (total - 1) * i / (kPoints - 1) + (i % 3);
        if (n >= total) continue;
        const QString dir = freshCopy(QStringLiteral("kill-%1").arg(n));
        if (!runChild(dir, n)) {
            ADD_FAILURE() << "the child was not killed after statement " << n;
            continue;
        }
        ++killed;
        const QStringList found = faults(QDir(dir).filePath(QStringLiteral("tallivo.db")));
        EXPECT_TRUE(found.isEmpty()) << "killed after statement " << n << ": "
                                     << found.join(QStringLiteral("; ")).toStdString();
    }
    // Allows up to three points to drop out at the end, where the offset can push n to the total
    // or past it.
    EXPECT_GE(killed, kPoints - 3);
}

}  // namespace
}  // namespace tallivo
