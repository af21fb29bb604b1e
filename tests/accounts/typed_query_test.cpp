// The typed data layer over a real database file: cached statements, typed getters, mappers and
// constraint failures told apart by SQLite's extended codes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "contacts/contacts.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/query.h"
#include "core/platform/errors.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

// Inserts an account through raw SQL, without saveAccount, and returns its id; the other columns
// take the table's defaults.
qint64 addAccount() {
    return dbExecute(
               QStringLiteral("INSERT INTO accounts(name,holder_name,bank_name,routing_number,"
                              "account_number_enc,account_last4) "
                              "VALUES('Main','Pat Doe','First Bank','011000015','enc','6789')"))
        .lastInsertId;
}

// Inserts a transaction through positional parameters with a fixed date; the number goes through
// dbOptional, so callers pass std::nullopt for rows without a check number.
qint64 addRow(qint64 account, const QString& type, std::optional<qint64> number,
              const QString& payee, qint64 cents) {
    return dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,check_number,date,"
                                    "payee,amount_cents) VALUES($1,$2,$3,'2025-01-02',$4,$5)"),
                     {account, type, dbOptional(number), payee, cents})
        .lastInsertId;
}

// Runs f and returns the DbError it threw, or nullopt if it returned normally; any other exception
// propagates to the test.
std::optional<DbError> dbErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

TEST(TypedQuery, MisspeltColumnIsAnErrorNotZero) {
    test::TestEnv env;
    addRow(addAccount(), QStringLiteral("deposit"), std::nullopt, QStringLiteral("Acme"), 500);
    DbQuery q(QStringLiteral("SELECT id, amount_cents FROM transactions"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.cents(q.column("amount_cents")), 500);
    // Looking up a misspelt column throws, and the message contains the bad name, instead of
    // reading a value as zero.
    const auto missing = dbErrorOf([&] { q.column("amount_cent"); });
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->message().indexOf(QStringLiteral("amount_cent")), -1);
    EXPECT_TRUE(dbErrorOf([&] { q.text(7); }));  // outside the result
}

TEST(TypedQuery, GettersTellNullAndStorageApart) {
    test::TestEnv env;
    DbQuery q(QStringLiteral("SELECT NULL AS n, 12 AS i, 1.5 AS r, '700' AS t, 'é' AS u"));
    ASSERT_TRUE(q.next());
    // Each index is looked up once and reused by the typed getters.
    const int n = q.column("n"), i = q.column("i"), r = q.column("r"), t = q.column("t");
    // For NULL, the optional getters give nullopt and text gives an empty string, while int64
    // throws.
    EXPECT_EQ(q.optInt64(n), std::nullopt);
    EXPECT_EQ(q.optText(n), std::nullopt);
    EXPECT_TRUE(q.text(n).isEmpty());
    EXPECT_TRUE(dbErrorOf([&] { q.int64(n); }));  // a NULL is never a silent 0
    EXPECT_EQ(q.optInt64(i), 12);
    // An integer-stored value reads through both optInt64 and cents unchanged.
    EXPECT_EQ(q.cents(i), 12);
    // Money is whole cents: a REAL or a text in its place is corrupt, not rounded.
    EXPECT_TRUE(dbErrorOf([&] { q.cents(r); }));
    EXPECT_TRUE(dbErrorOf([&] { q.cents(t); }));
    EXPECT_TRUE(dbErrorOf([&] { q.cents(n); }));
    // real reads the REAL value, and the é text round-trips, so non-ASCII text decodes intact.
    EXPECT_DOUBLE_EQ(q.real(r), 1.5);
    EXPECT_EQ(q.text(q.column("u")), QStringLiteral("é"));
    // The one-row result is used up after the first next.
    EXPECT_FALSE(q.next());
}

TEST(TypedQuery, CachedStatementRebindsOnEveryRun) {
    test::TestEnv env;
    const qint64 account = addAccount();
    addRow(account, QStringLiteral("deposit"), std::nullopt, QStringLiteral("Alpha"), 100);
    addRow(account, QStringLiteral("deposit"), std::nullopt, QStringLiteral("Beta"), 200);
    const QString sql = QStringLiteral("SELECT payee FROM transactions WHERE amount_cents=$1");
    auto payeeFor = [&](qint64 cents) {
        DbQuery q(sql, {cents});
        return q.next() ? q.text(0) : QStringLiteral("<none>");
    };
    // Counted after setup, so three runs of one SQL text with different bound values must add
    // exactly one cached statement.
    const std::size_t before = openDatabase()->cachedStatementCount();
    EXPECT_EQ(payeeFor(100), QStringLiteral("Alpha"));
    EXPECT_EQ(payeeFor(200), QStringLiteral("Beta"));
    // No row has 300 cents, so next returns false on the first call.
    EXPECT_EQ(payeeFor(300), QStringLiteral("<none>"));
    EXPECT_EQ(openDatabase()->cachedStatementCount(), before + 1);  // one statement, reused

    // Inside a transaction the same statement sees the transaction's own writes, and after a
    // rollback it no longer does.
    {
        // The DbTransaction is never committed, and the lookup after the block no longer finds
        // Gamma, so leaving its scope rolls the write back.
        DbTransaction tx;
        addRow(account, QStringLiteral("deposit"), std::nullopt, QStringLiteral("Gamma"), 300);
        EXPECT_EQ(payeeFor(300), QStringLiteral("Gamma"));
        EXPECT_EQ(payeeFor(100), QStringLiteral("Alpha"));
    }
    EXPECT_EQ(payeeFor(300), QStringLiteral("<none>"));
    // inTransaction keeps Delta after the lambda returns, so the later lookup finds it.
    inTransaction([&] {
        addRow(account, QStringLiteral("deposit"), std::nullopt, QStringLiteral("Delta"), 300);
    });
    EXPECT_EQ(payeeFor(300), QStringLiteral("Delta"));
}

TEST(TypedQuery, SameTextNestedInsideItsOwnIterationRunsSeparately) {
    test::TestEnv env;
    const qint64 account = addAccount();
    for (int i = 1; i <= 3; ++i)
        addRow(account, QStringLiteral("deposit"), std::nullopt, QString::number(i), i);
    const QString sql = QStringLiteral(
        "SELECT amount_cents FROM transactions WHERE amount_cents>=$1 "
        "ORDER BY amount_cents");
    QList<qint64> outer, inner;
    DbQuery q(sql, {1});
    while (q.next()) {
        outer << q.int64(0);
        // The nested query runs the same SQL while the outer one is still stepping. The outer
        // still yields 1, 2, 3, and each inner run yields only 3, so the two runs do not share
        // stepping state.
        DbQuery nested(sql, {3});
        while (nested.next()) inner << nested.int64(0);
    }
    EXPECT_EQ(outer, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(inner, (QList<qint64>{3, 3, 3}));
}

TEST(TypedQuery, FailedStepLeavesTheStatementReusable) {
    test::TestEnv env;
    const qint64 account = addAccount();
    const QString sql = QStringLiteral(
        "INSERT INTO transactions(account_id,type,date,amount_cents) VALUES($1,'deposit',$2,$3)");
    // The table refuses a negative amount, so this step fails; the same SQL then inserts 5 and
    // reports one affected row, showing the cached statement stays usable.
    EXPECT_TRUE(dbErrorOf([&] { dbExecute(sql, {account, QStringLiteral("2025-01-01"), -5}); }));
    EXPECT_EQ(dbExecute(sql, {account, QStringLiteral("2025-01-01"), 5}).rowsAffected, 1);
}

TEST(TypedQuery, ConstraintFailuresAreToldApartByCode) {
    test::TestEnv env;
    const qint64 account = addAccount();
    addRow(account, QStringLiteral("check"), 1001, QStringLiteral("A"), 1);
    // Each write breaks one constraint, and the test checks both SQLite's extended code and the
    // DbConstraint that constraintOf maps it to.
    struct Case {
        const char* name;
        std::function<void()> write;
        DbConstraint expected;
        int code;
    } cases[] = {
        {"unique check number",
         [&] { addRow(account, QStringLiteral("check"), 1001, QStringLiteral("B"), 1); },
         DbConstraint::Unique, SQLITE_CONSTRAINT_UNIQUE},
        {"foreign key",
         [&] {
             // account + 99 names no account, so the insert fails the foreign key; this requires
             // foreign keys to be enforced in the test database.
             addRow(account + 99, QStringLiteral("deposit"), std::nullopt, QStringLiteral("x"), 1);
         },
         DbConstraint::ForeignKey, SQLITE_CONSTRAINT_FOREIGNKEY},
        {"check",
         [&] { addRow(account, QStringLiteral("gift"), std::nullopt, QStringLiteral("x"), 1); },
         DbConstraint::Check, SQLITE_CONSTRAINT_CHECK},
        {"not null",
         [&] {
             // A NULL date breaks the NOT NULL rule on the date column.
             dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,amount_cents) "
                                      "VALUES($1,'deposit',NULL,1)"),
                       {account});
         },
         DbConstraint::NotNull, SQLITE_CONSTRAINT_NOTNULL},
    };
    for (const Case& c : cases) {
        const auto e = dbErrorOf(c.write);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->code(), c.code) << c.name;
        EXPECT_EQ(constraintOf(*e), c.expected) << c.name;
    }
    // An error that is not a constraint failure maps to nullopt.
    const auto other = dbErrorOf([] { dbSelect(QStringLiteral("SELECT * FROM no_such_table")); });
    ASSERT_TRUE(other);
    EXPECT_EQ(constraintOf(*other), std::nullopt);
}

TEST(TypedQuery, CheckNumberClashIsRecognisedByCodeWhateverTheMessage) {
    // The clash on a taken number moves the counter on: recognised by the UNIQUE code, so it
    // still works when the index is renamed and SQLite's message no longer names the column.
    test::TestEnv env;
    const qint64 account = addAccount();
    // The replacement index keeps one number per account but under another name and on an
    // expression key.
    dbExecute(QStringLiteral("DROP INDEX ux_tx_check_number"));
    dbExecute(
        QStringLiteral("CREATE UNIQUE INDEX ux_numbers ON transactions(account_id, "
                       "check_number + 0) WHERE check_number IS NOT NULL"));
    addRow(account, QStringLiteral("check"), 1001, QStringLiteral("Taken"), 1);
    EntryInput in;
    in.accountId = account;
    in.type = EntryType::Check;
    in.date = QStringLiteral("2025-01-02");
    in.amountCents = 100;
    // The first check takes 1001 and clashes with the stored row; the counter is still left at
    // 1002, and the retry succeeds with that number.
    EXPECT_THROW(addEntry(in), DbError);
    EXPECT_EQ(getAccount(account)->next_check_number, 1002);
    EXPECT_EQ(addEntry(in).checkNumber, 1002);
}

TEST(TypedQuery, MappersRoundTripEveryField) {
    test::TestEnv env;
    const qint64 account = addAccount();
    // Rows go in through raw SQL and come back through the mappers, so a field read from the wrong
    // column or as the wrong type fails one comparison.
    const qint64 contact =
        dbExecute(QStringLiteral("INSERT INTO contacts(name,phone,email,notes) "
                                 "VALUES('Ann Lee','(555) 123-4567','a@b.c','n')"))
            .lastInsertId;
    const qint64 id =
        dbExecute(
            QStringLiteral("INSERT INTO transactions(account_id,type,check_number,date,payee,memo,"
                           "category,amount_cents,status,printed_at,void_reason,contact_id) VALUES("
                           "$1,'check',1200,'2025-03-04','Ann Lee','rent','home',123456,'printed',"
                           "'2025-03-05 10:00:00','none',$2)"),
            {account, contact})
            .lastInsertId;
    const Transaction t = *getTransaction(id);
    EXPECT_EQ(t.id, id);
    EXPECT_EQ(t.account_id, account);
    EXPECT_EQ(t.type, EntryType::Check);
    EXPECT_EQ(t.check_number, 1200);
    EXPECT_EQ(t.date, QStringLiteral("2025-03-04"));
    EXPECT_EQ(t.payee, QStringLiteral("Ann Lee"));
    EXPECT_EQ(t.memo, QStringLiteral("rent"));
    EXPECT_EQ(t.category, QStringLiteral("home"));
    EXPECT_EQ(t.amount_cents, 123456);
    EXPECT_EQ(t.status, EntryStatus::Printed);
    EXPECT_EQ(t.printed_at, QStringLiteral("2025-03-05 10:00:00"));
    // Columns the insert left out read back as nullopt, except created_at, which the table fills.
    EXPECT_EQ(t.cleared_at, std::nullopt);
    EXPECT_EQ(t.voided_at, std::nullopt);
    EXPECT_EQ(t.void_reason, QStringLiteral("none"));
    EXPECT_FALSE(t.created_at.isEmpty());
    EXPECT_EQ(t.contact_id, contact);

    // Every entry type and status the table allows reads back as written, and each stored text
    // is the one the table's CHECK names.
    const std::pair<const char*, EntryType> types[] = {
        {"check", EntryType::Check},           {"deposit", EntryType::Deposit},
        {"withdrawal", EntryType::Withdrawal}, {"ach", EntryType::Ach},
        {"transfer", EntryType::Transfer},     {"interest", EntryType::Interest},
        {"adjustment", EntryType::Adjustment}};
    const std::pair<const char*, EntryStatus> statuses[] = {{"pending", EntryStatus::Pending},
                                                            {"queued", EntryStatus::Queued},
                                                            {"printed", EntryStatus::Printed},
                                                            {"cleared", EntryStatus::Cleared},
                                                            {"voided", EntryStatus::Voided}};
    ASSERT_EQ(entryTypes().size(), std::size(types));
    for (const auto& [typeText, type] : types) {
        EXPECT_EQ(entryTypeText(type), QString::fromLatin1(typeText));
        for (const auto& [statusText, status] : statuses) {
            SCOPED_TRACE(std::string(typeText) + " " + statusText);
            EXPECT_EQ(entryStatusText(status), QString::fromLatin1(statusText));
            const qint64 row =
                dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,"
                                         "amount_cents,status) VALUES($1,$2,'2025-01-01',1,$3)"),
                          {account, QString::fromLatin1(typeText), QString::fromLatin1(statusText)})
                    .lastInsertId;
            const Transaction back = *getTransaction(row);
            EXPECT_EQ(back.type, type);
            EXPECT_EQ(back.status, status);
        }
    }
    // listContacts sees the single raw-inserted contact with its fields intact.
    const QList<Contact> contacts = listContacts();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].id, contact);
    EXPECT_EQ(contacts[0].phone, QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(contacts[0].email, QStringLiteral("a@b.c"));
    EXPECT_EQ(contacts[0].notes, QStringLiteral("n"));

    // The fields addAccount did not set read back as the table defaults: counter 1001, active,
    // bank address printed, website not, co_holders the text of an empty JSON array, no
    // fingerprint.
    const Account a = *getAccount(account);
    EXPECT_EQ(a.name, QStringLiteral("Main"));
    EXPECT_EQ(a.routing_number, QStringLiteral("011000015"));
    EXPECT_EQ(a.next_check_number, 1001);
    EXPECT_TRUE(a.is_active);
    EXPECT_TRUE(a.print_bank_address);
    EXPECT_FALSE(a.print_bank_website);
    EXPECT_EQ(a.co_holders, QStringLiteral("[]"));
    EXPECT_EQ(a.account_fingerprint, std::nullopt);
}

TEST(TypedQuery, FiltersAndNewEntriesStoreTheTextsTheTableNames) {
    test::TestEnv env;
    const qint64 account = addAccount();
    const std::pair<const char*, EntryStatus> statuses[] = {{"pending", EntryStatus::Pending},
                                                            {"queued", EntryStatus::Queued},
                                                            {"printed", EntryStatus::Printed},
                                                            {"cleared", EntryStatus::Cleared},
                                                            {"voided", EntryStatus::Voided}};
    // One deposit per status, so each status filter must return exactly that row.
    for (const auto& [statusText, status] : statuses)
        dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,amount_cents,"
                                 "status) VALUES($1,'deposit','2025-01-01',1,$2)"),
                  {account, QString::fromLatin1(statusText)});
    for (const auto& [statusText, status] : statuses) {
        const QList<Transaction> listed = listTransactions({account, status, {}});
        ASSERT_EQ(listed.size(), 1) << statusText;
        EXPECT_EQ(listed.first().status, status) << statusText;
        // countTransactions takes no account filter, but this test has only one account, so each
        // status counts 1.
        EXPECT_EQ(countTransactions(status), 1) << statusText;
    }

    const std::pair<const char*, EntryType> types[] = {
        {"check", EntryType::Check},           {"deposit", EntryType::Deposit},
        {"withdrawal", EntryType::Withdrawal}, {"ach", EntryType::Ach},
        {"transfer", EntryType::Transfer},     {"interest", EntryType::Interest},
        {"adjustment", EntryType::Adjustment}};
    // Each type added through addEntry stores the same text the table check names; checks are
    // stored queued and every other type pending.
    for (const auto& [typeText, type] : types) {
        const qint64 added =
            addEntry({account, type, QStringLiteral("2025-01-03"), QStringLiteral("p"), {}, {}, 1})
                .id;
        const DbRows stored =
            dbSelect(QStringLiteral("SELECT type, status FROM transactions WHERE id=$1"), {added});
        EXPECT_EQ(stored.first().text("type"), QString::fromLatin1(typeText));
        EXPECT_EQ(stored.first().text("status"),
                  type == EntryType::Check ? QStringLiteral("queued") : QStringLiteral("pending"));
        EXPECT_EQ(getTransaction(added)->type, type);
    }
}

TEST(TypedQuery, UnknownStoredTypeOrStatusIsRefusedNotDefaulted) {
    test::TestEnv env;
    const qint64 account = addAccount();
    addRow(account, QStringLiteral("deposit"), std::nullopt, QStringLiteral("Fine"), 1);
    // An older or foreign writer that bypassed the table's checks.
    dbExecute(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    struct Case {
        const char* column;
        const char* stored;
        const char* error;
    };
    // Case and trailing spaces count, so Check and "voided " fail like unknown words, as does the
    // empty text; each message quotes the value and names the table.
    const Case cases[] = {
        {"type", "Check", "unknown entry type \"Check\" in transactions"},
        {"type", "", "unknown entry type \"\" in transactions"},
        {"status", "paid", "unknown entry status \"paid\" in transactions"},
        {"status", "voided ", "unknown entry status \"voided \" in transactions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const qint64 bad =
            dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,amount_cents) "
                                     "VALUES($1,'deposit','2025-01-01',1)"),
                      {account})
                .lastInsertId;
        dbExecute(QStringLiteral("UPDATE transactions SET %1=$1 WHERE id=$2")
                      .arg(QString::fromLatin1(c.column)),
                  {QString::fromUtf8(c.stored), bad});
        // One unreadable row makes the whole list throw rather than be skipped, and getTransaction
        // on that row throws too.
        const auto error = dbErrorOf([] { listTransactions(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), QString::fromUtf8(c.error));
        EXPECT_THROW(getTransaction(bad), DbError);
        // Removing the bad row restores a readable table before the next case.
        dbExecute(QStringLiteral("DELETE FROM transactions WHERE id=$1"), {bad});
    }
    // Only the valid row added before the loop remains.
    EXPECT_EQ(listTransactions().size(), 1);
}

TEST(TypedQuery, AmountStoredAsRealIsRefusedNotRounded) {
    test::TestEnv env;
    const qint64 account = addAccount();
    // A bad import wrote a fractional amount; reading it must fail loudly.
    dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,amount_cents) "
                             "VALUES($1,'deposit','2025-01-01',10.5)"),
              {account});
    // listTransactions throws DbError instead of returning a rounded amount for the fractional
    // value.
    EXPECT_THROW(listTransactions(), DbError);
}
