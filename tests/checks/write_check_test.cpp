// Writing a check as one operation: its refusals in the words every front end shows, with
// nothing written; the payee's contact, the check and their audit rows committed together.
#include "checks/write_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "contacts/contacts.h"
#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/account_fixtures.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Placed in the test credential store by the fixture as the master key; the print-now test empties
// the store to show that a check whose account number must be read is refused without it.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);

// Each test starts from a fresh TestEnv with this key in its credential store and one account made
// by makeAccount, whose first check number is the 1001 that the assertions below rely on.
struct WriteCheck : ::testing::Test {
    test::TestEnv env;
    qint64 account = 0;
    WriteCheck() {
        env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
        account = test::makeAccount({});
    }

    // A form that every rule accepts, which each refusal case alters in one field. The payee's
    // padding shows that the saved name is trimmed, and the amount with its thousands comma comes
    // out as 123450 cents.
    WriteCheckInput valid() const {
        WriteCheckInput in;
        in.accountId = account;
        in.date = QStringLiteral("2025-03-15");
        in.payee = QStringLiteral("  Acme Supply  ");
        in.amount = QStringLiteral("1,234.50");
        in.memo = QStringLiteral("Invoice 7");
        return in;
    }

    // Counts a table's rows through the single row that COUNT(*) returns; it is static because it
    // reads the shared database, not fixture state.
    static qint64 rows(const QString& table) {
        return dbSelect(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table)
            .first()
            .integer(QStringLiteral("n"));
    }
    // Read back from the database on each call, so it sees the counter as writeCheck committed or
    // left it; the dereference holds while the fixture's account exists.
    qint64 nextNumber() const { return getAccount(account)->next_check_number; }

    /// Nothing of a check stands: no entry, no contact, no audit row beyond the account's own,
    /// and the account's next number untouched.
    void expectNothingWritten(qint64 auditBefore, const char* what) const {
        EXPECT_EQ(rows(QStringLiteral("transactions")), 0) << what;
        EXPECT_EQ(rows(QStringLiteral("contacts")), 0) << what;
        // Compared with a count taken before the attempts, so the rows written when the account
        // was made do not count against the check.
        EXPECT_EQ(rows(QStringLiteral("audit_log")), auditBefore) << what;
        // 1001 is the number the fixture's account hands out first, as the successful write below
        // shows.
        EXPECT_EQ(nextNumber(), 1001) << what;
    }
};

// Runs the action and returns the UserError's message, or the marker text when nothing is thrown,
// so each expectation is one string comparison; any other exception leaves this function and fails
// the test.
QString refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("(no refusal)");
}

TEST_F(WriteCheck, EachRefusalHasItsMessageAndWritesNothing) {
    const QString noAmount = QStringLiteral("Enter an amount greater than zero");
    const QString noDate = QStringLiteral("Enter a valid date for the check");
    // Each case starts from valid(), changes it through its lambda, and gives the exact words the
    // user is shown.
    const struct {
        const char* name;
        std::function<void(WriteCheckInput&)> change;
        QString message;
    } cases[] = {
        {"no account", [](WriteCheckInput& in) { in.accountId.reset(); },
         QStringLiteral("Add a bank account first")},
        {"blank payee", [](WriteCheckInput& in) { in.payee = QStringLiteral("   "); },
         QStringLiteral("Payee is required")},
        {"no amount", [](WriteCheckInput& in) { in.amount.clear(); }, noAmount},
        {"zero", [](WriteCheckInput& in) { in.amount = QStringLiteral("0.00"); }, noAmount},
        {"negative", [](WriteCheckInput& in) { in.amount = QStringLiteral("-5"); }, noAmount},
        {"fraction of a cent", [](WriteCheckInput& in) { in.amount = QStringLiteral("1.234"); },
         noAmount},
        {"a cent too large",
         [](WriteCheckInput& in) { in.amount = QStringLiteral("1,000,000,000.00"); },
         QStringLiteral("Amount too large for a check")},
        {"no date", [](WriteCheckInput& in) { in.date.clear(); }, noDate},
        {"impossible date", [](WriteCheckInput& in) { in.date = QStringLiteral("2025-02-30"); },
         noDate},
        {"account gone", [](WriteCheckInput& in) { in.accountId = 9999; },
         QStringLiteral("That account no longer exists")},
        {"payee that cannot print",
         [](WriteCheckInput& in) { in.payee = QStringLiteral("山田 Taro"); },
         QStringLiteral("The payee has characters that cannot be printed: 山 田")},
        {"payee over the amount box", [](WriteCheckInput& in) { in.payee = QString(40, u'W'); },
         QStringLiteral("The payee is too long to fit on the check")},
        {"memo over the signature", [](WriteCheckInput& in) { in.memo = QString(60, u'M'); },
         QStringLiteral("The memo is too long to fit on the check")},
        // Two problems: the first in the form's order is named.
        {"payee and amount",
         [](WriteCheckInput& in) {
             in.payee.clear();
             in.amount.clear();
         },
         QStringLiteral("Payee is required")},
    };
    // Taken once because every case must leave the audit log at this same count; a row left by one
    // case would also fail every later case.
    const qint64 auditBefore = rows(QStringLiteral("audit_log"));
    for (const auto& c : cases) {
        // Every refusal is checked both queued and printed at once, so the print-now path must
        // refuse with the same words and before any write.
        for (const bool printNow : {false, true}) {
            WriteCheckInput in = valid();
            in.printNow = printNow;
            c.change(in);
            EXPECT_EQ(refusalOf([&] { writeCheck(in, env.paths.temp); }), c.message) << c.name;
            expectNothingWritten(auditBefore, c.name);
        }
    }
}

TEST_F(WriteCheck, PrintNowIsRefusedBeforeWritingWhenTheNumberCannotBeRead) {
    const qint64 auditBefore = rows(QStringLiteral("audit_log"));
    // Emptying the store and then reloading makes the process take up the emptied store in place
    // of the key it loaded at the start.
    env.credentials.items.clear();
    reloadMasterKey();
    WriteCheckInput in = valid();
    in.printNow = true;
    // Only that some refusal arrives is asserted, not its words.
    EXPECT_NE(refusalOf([&] { writeCheck(in, env.paths.temp); }), QStringLiteral("(no refusal)"));
    expectNothingWritten(auditBefore, "print now without the key");
    // Queued for later, the same check needs no key now.
    in.printNow = false;
    // No folder is passed because a queued check is not printed; it still gets 1001, since the
    // refused attempt took no number.
    EXPECT_EQ(writeCheck(in).checkNumber, 1001);
}

TEST_F(WriteCheck, SavesTheCheckItsContactAndTheirAuditRowsTogether) {
    const WrittenCheck w = writeCheck(valid());
    EXPECT_EQ(w.checkNumber, 1001);
    EXPECT_EQ(w.amountCents, 123450);
    // valid() leaves printNow unset and no print run comes back, so a check is queued unless
    // printing is asked for.
    EXPECT_FALSE(w.run);
    const Transaction t = *getTransaction(w.entryId);
    EXPECT_EQ(t.payee, QStringLiteral("Acme Supply"));  // trimmed
    EXPECT_EQ(t.memo, QStringLiteral("Invoice 7"));
    EXPECT_EQ(t.date, QStringLiteral("2025-03-15"));
    EXPECT_EQ(t.amount_cents, 123450);
    EXPECT_EQ(t.status, EntryStatus::Queued);
    const QList<Contact> contacts = listContacts();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].name, QStringLiteral("Acme Supply"));
    EXPECT_EQ(t.contact_id, contacts[0].id);
    EXPECT_EQ(w.contactId, contacts[0].id);
    EXPECT_EQ(test::auditCount(QStringLiteral("check_created")), 1);
    EXPECT_EQ(test::auditCount(QStringLiteral("contact_created")), 1);
    // The counter now stands one past the number just used.
    EXPECT_EQ(nextNumber(), 1002);

    // A second check to the same payee files no second contact.
    EXPECT_EQ(writeCheck(valid()).contactId, contacts[0].id);
    EXPECT_EQ(listContacts().size(), 1);
}

TEST_F(WriteCheck, PickedContactIsLinkedAndAnUnfiledPayeeMakesNone) {
    Contact picked = newContact();
    picked.name = QStringLiteral("Picked Person");
    const qint64 id = saveContact(picked);
    WriteCheckInput in = valid();
    in.contactId = id;  // the payee's text is the user's; the pick decides the link
    EXPECT_EQ(getTransaction(writeCheck(in).entryId)->contact_id, id);

    in = valid();
    // With saving turned off and no pick, the entry has no contact, and the list still holds only
    // the contact saved above.
    in.savePayeeAsContact = false;
    const WrittenCheck w = writeCheck(in);
    EXPECT_EQ(getTransaction(w.entryId)->contact_id, std::nullopt);
    EXPECT_EQ(listContacts().size(), 1);
}

TEST_F(WriteCheck, AFailureAfterTheEntryLeavesNeitherCheckNorContact) {
    const qint64 auditBefore = rows(QStringLiteral("audit_log"));
    const struct {
        const char* name;
        const char* trigger;
    } faults[] = {
        // The last write of the operation: linking the entry to its contact.
        {"link",
         "CREATE TRIGGER fault BEFORE UPDATE OF contact_id ON transactions "
         "BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
        // The check's own audit row.
        {"audit",
         "CREATE TRIGGER fault BEFORE INSERT ON audit_log WHEN NEW.action="
         "'check_created' BEGIN SELECT RAISE(ABORT, 'disk full'); END"},
    };
    // Each fault is a trigger that aborts one statement; it is dropped before the next one is
    // created, because both use the name fault.
    for (const auto& f : faults) {
        dbExecute(QString::fromLatin1(f.trigger));
        // The database error comes out as DbError, not as a UserError message.
        EXPECT_THROW(writeCheck(valid()), DbError) << f.name;
        dbExecute(QStringLiteral("DROP TRIGGER fault"));
        // Every row the attempt wrote before the fault is gone, including the entry and the
        // contact written ahead of the failing statement.
        expectNothingWritten(auditBefore, f.name);
    }
}

TEST_F(WriteCheck, ANumberTakenElsewhereIsSkippedByTheNextAttemptWithoutAContact) {
    // A check already holds 1001 (the counter was set back on the account form).
    test::addCheck(account, QStringLiteral("Earlier"), 100);
    // Sets the counter back to 1001 while the check from addCheck holds that number, so the next
    // write collides.
    dbExecute(QStringLiteral("UPDATE accounts SET next_check_number=1001 WHERE id=$1"), {account});
    EXPECT_THROW(writeCheck(valid()), DbError);
    EXPECT_TRUE(listContacts().isEmpty());
    // The failed attempt still leaves the counter at 1002 while its contact is rolled back, so the
    // retry below gets the next free number and does not collide again.
    EXPECT_EQ(nextNumber(), 1002);
    EXPECT_EQ(writeCheck(valid()).checkNumber, 1002);
}

TEST_F(WriteCheck, PrintNowHandsBackTheRunOfThatOneCheckStillQueued) {
    WriteCheckInput in = valid();
    in.printNow = true;
    // A folder is passed, and the run hands it back unchanged in folder.
    const WrittenCheck w = writeCheck(in, env.paths.temp);
    // The failure text tells a run that failed to start, reported through runFailure, apart from
    // no run at all.
    ASSERT_TRUE(w.run) << (w.runFailure ? "the run failed to start" : "no run");
    EXPECT_EQ(w.run->folder, env.paths.temp);
    ASSERT_EQ(w.run->batches.size(), 1);
    const PrintBatch& batch = w.run->batches.first();
    // The batch names only this entry, so the run covers the one check just written and no other
    // queued check.
    EXPECT_EQ(batch.ids, QList<qint64>{w.entryId});
    ASSERT_EQ(batch.checks.size(), 1);
    EXPECT_EQ(batch.checks[0].checkNumber, 1001);
    // The batch carries the account number in full, the one makeAccount gave the fixture's
    // account.
    EXPECT_EQ(batch.checks[0].account.accountNumber, QStringLiteral("123456789"));
    // Marked printed only when its document is finished.
    EXPECT_EQ(getTransaction(w.entryId)->status, EntryStatus::Queued);
    EXPECT_EQ(test::auditCount(QStringLiteral("check_printed")), 0);
}

}  // namespace
}  // namespace tallivo
