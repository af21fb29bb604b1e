/*
 * Exercises the check register through its public functions, with a TestEnv per test: balances,
 * entry types, check-number allocation and give-back on deletion, status changes, contact links,
 * list order, counts and search. The Register fixture creates one account in SetUp, and its add
 * helper posts to whichever id the account field holds, so a test can switch accounts partway
 * through. Audit rows are compared as pipe-joined strings from test::auditRows. The check counter
 * is reread through getAccount after each step, so every expectation reflects what was last
 * stored.
 */
#include "accounts/register.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/accounts.h"
#include "contacts/contacts.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/test_env.h"
#include "test_helpers.h"

namespace tallivo {
namespace {

// Fixture shared by most tests below, and the base of the parameterised suite, so those cases also
// start with one account whose counter is at 1001.
struct Register : ::testing::Test {
    test::TestEnv env;
    // Id that add and nextNumber act on; SetUp fills it, and a test may reassign it to post to
    // another account.
    qint64 account = 0;

    void SetUp() override {
        // The opening balance is zero, so this account's balance is the sum of the signed amounts
        // of the entries a test adds.
        account = makeAccount(QStringLiteral("Acme Ops"), QStringLiteral("12345678"), 0);
    }

    // Fills every AccountForm field and saves it, returning the id saveAccount gives back; a test
    // creating a second account passes its own name, number and opening balance.
    static qint64 makeAccount(const QString& name, const QString& number, Cents opening) {
        AccountForm f;
        f.name = name;
        f.holder_name = QStringLiteral("John Smith");
        f.bank_name = QStringLiteral("First Bank");
        f.routing_number = QStringLiteral("021000021");
        f.accountNumber = number;
        f.opening_balance_cents = opening;
        return saveAccount(f);
    }

    // Posts one entry to the current account through addEntry, leaving the sixth EntryInput field
    // empty; the aggregate order is account, type, date, payee, memo, that field, cents.
    EntryResult add(EntryType type, Cents cents, const QString& payee = QStringLiteral("Acme"),
                    const QString& date = QStringLiteral("2025-03-01"),
                    const QString& memo = QString()) {
        return addEntry(EntryInput{account, type, date, payee, memo, QString(), cents});
    }

    // Reads next_check_number from the stored account on each call, so it shows what the last
    // allocation or deletion wrote.
    qint64 nextNumber() const { return getAccount(account)->next_check_number; }
    // Reloads the stored row on each call, so status and timestamps reflect changes made since the
    // entry was added.
    Transaction entry(qint64 id) const { return *getTransaction(id); }
};

TEST_F(Register, BalanceCountsEveryStatusButVoided) {
    // The opening balance counts: 5000 + 10000 - 3000 = 12000, and 15000 once voiding removes the
    // check's 3000.
    const qint64 acct = makeAccount(QStringLiteral("B"), QStringLiteral("99990000"), 5000);
    // This runs while account still names the SetUp account, so the 99999 lands there and must not
    // show in acct's balance.
    add(EntryType::Deposit, 99999);  // another account's entry does not count
    // From here on, add posts to the second account.
    account = acct;
    add(EntryType::Deposit, 10000);
    const qint64 check = add(EntryType::Check, 3000).id;
    EXPECT_EQ(accountBalance(acct), 12000);
    voidEntry(check, QStringLiteral("Voided"));
    EXPECT_EQ(accountBalance(acct), 15000);
    // An id with no account gives a balance of zero rather than an error.
    EXPECT_EQ(accountBalance(424242), 0);
}

TEST_F(Register, EveryDebitTypeLowersAndCreditsRaiseTheBalance) {
    struct Case {
        EntryType type;
        const char* label;
        Cents effect;
    };
    // In the order the entry form offers them.
    const Case cases[] = {
        {EntryType::Check, "Check", -1000},           {EntryType::Deposit, "Deposit", 1000},
        {EntryType::Withdrawal, "Withdrawal", -1000}, {EntryType::Ach, "Epay/ACH", -1000},
        {EntryType::Transfer, "Transfer", -1000},     {EntryType::Interest, "Interest", 1000},
        {EntryType::Adjustment, "Adjustment", -1000}};
    // The table must list exactly the types entryTypes returns, in the same order, or the index
    // comparison below would misalign.
    ASSERT_EQ(entryTypes().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(entryTypes()[qsizetype(i)], c.type);
        EXPECT_EQ(entryTypeLabel(c.type), QString::fromUtf8(c.label));
        // isDebitType must agree with the sign of the expected balance effect.
        EXPECT_EQ(isDebitType(c.type), c.effect < 0);
        const Cents before = accountBalance(account);
        const qint64 id = add(c.type, 1000).id;
        // The balance delta and signedAmount of the stored row must both equal the expected
        // effect, so the two calculations agree.
        EXPECT_EQ(accountBalance(account) - before, c.effect);
        EXPECT_EQ(signedAmount(entry(id)), c.effect);
        // Only a local copy is marked voided, which shows signedAmount returns zero for a voided
        // entry without any database write.
        Transaction voided = entry(id);
        voided.status = EntryStatus::Voided;
        EXPECT_EQ(signedAmount(voided), 0);
    }
    // Four debit types and three credit types of 1000 each: -4000 + 3000 = -3000.
    EXPECT_EQ(accountBalance(account), -3000);
}

TEST_F(Register, ChecksTakeConsecutiveNumbersAndAreQueued) {
    const EntryResult a = add(EntryType::Check, 12345);
    const EntryResult b = add(EntryType::Check, 500, QStringLiteral("Bolt Co"));
    const EntryResult d = add(EntryType::Deposit, 10000, QStringLiteral("Paycheck"));
    // A new account's first check takes 1001, and each later check takes the next value.
    EXPECT_EQ(a.checkNumber, 1001);
    EXPECT_EQ(b.checkNumber, 1002);
    EXPECT_FALSE(d.checkNumber.has_value());
    // The deposit took no number, so two checks advanced the counter from 1001 to 1003.
    EXPECT_EQ(nextNumber(), 1003);
    // Checks start queued for printing; every other type starts pending with no check number.
    EXPECT_EQ(entry(a.id).status, EntryStatus::Queued);
    EXPECT_EQ(entry(d.id).status, EntryStatus::Pending);
    EXPECT_FALSE(entry(d.id).check_number.has_value());

    const QString acct = QString::number(account);
    // mid(1) skips the audit row written before these entries. Each detail is type, payee and
    // amount with a trailing c, plus #number for checks, whose action is check_created rather than
    // entry_created.
    EXPECT_EQ(
        test::auditRows().mid(1),
        (QStringList{
            QStringLiteral("check_created|%1|%2|check Acme 12345c #1001").arg(acct).arg(a.id),
            QStringLiteral("check_created|%1|%2|check Bolt Co 500c #1002").arg(acct).arg(b.id),
            QStringLiteral("entry_created|%1|%2|deposit Paycheck 10000c").arg(acct).arg(d.id)}));
}

TEST_F(Register, TakeCheckNumberIsOneIncrementAndFailsForAMissingAccount) {
    // Each call returns the current counter and stores it plus one.
    EXPECT_EQ(takeCheckNumber(account), 1001);
    EXPECT_EQ(takeCheckNumber(account), 1002);
    EXPECT_EQ(nextNumber(), 1003);
    // An unknown account makes takeCheckNumber throw, and addEntry for that account throws without
    // inserting a row, as the unchanged count shows.
    EXPECT_ANY_THROW(takeCheckNumber(9999));
    const qint64 rows = test::countRows(QStringLiteral("transactions"));
    EXPECT_ANY_THROW(addEntry(EntryInput{
        9999, EntryType::Check, QStringLiteral("2025-03-01"), QStringLiteral("X"), {}, {}, 100}));
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), rows);
}

TEST_F(Register, FailedInsertLeavesTheCounterAdvanced) {
    add(EntryType::Check, 100);  // 1001
    // The account form set the counter back onto a used number.
    dbExecute(QStringLiteral("UPDATE accounts SET next_check_number=1001"));
    const QStringList audit = test::auditRows();
    // The insert throws DbError, but the counter already moved to 1002 and no audit row was added,
    // so a failed insert does not return the number it took.
    EXPECT_THROW(add(EntryType::Check, 100), DbError);
    EXPECT_EQ(nextNumber(), 1002);
    EXPECT_EQ(test::auditRows(), audit);
    // The retry takes the advanced value 1002 and succeeds.
    EXPECT_EQ(add(EntryType::Check, 100).checkNumber, 1002);
}

TEST_F(Register, BadInputIsRefusedBeforeANumberIsTaken) {
    // Validation happens before takeCheckNumber: both bad inputs throw UserError with the counter
    // still at 1001 and the table still empty.
    EXPECT_THROW(add(EntryType::Check, -1), UserError);
    EXPECT_THROW(add(static_cast<EntryType>(42), 1), UserError);  // a cast gone wrong
    EXPECT_EQ(nextNumber(), 1001);
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 0);
}

TEST_F(Register, DeletingTheLatestUnprintedCheckGivesItsNumberBack) {
    const EntryResult c1 = add(EntryType::Check, 100);
    const EntryResult c2 = add(EntryType::Check, 200);
    ASSERT_EQ(nextNumber(), 1003);

    // 1002 is the highest number and the check was never printed, cleared or voided, so deleting
    // it returns the number: the counter drops back to 1002 and numbersReused lists it.
    DeletionResult r = deleteEntries({c2.id});
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.numbersReused, QList<qint64>{1002});
    EXPECT_EQ(nextNumber(), 1002);
    const QStringList audit = test::auditRows();
    // The give-back is audited as the last row, with entry_deleted just before it; that row's
    // detail starts with a JSON object of the deleted entry.
    EXPECT_TRUE(audit.last().startsWith(
        QStringLiteral("check_number_reused|%1|%2|1002").arg(account).arg(c2.id)));
    EXPECT_TRUE(audit[audit.size() - 2].startsWith(
        QStringLiteral("entry_deleted|%1|%2|{").arg(account).arg(c2.id)));
    // The returned number goes to the next check.
    EXPECT_EQ(add(EntryType::Check, 300).checkNumber, 1002);

    // 1001 is no longer the latest number while 1002 exists.
    r = deleteEntries({c1.id});
    EXPECT_EQ(r.deleted, 1);
    EXPECT_TRUE(r.numbersReused.isEmpty());
    // The counter stays at 1003 because a live 1002 sits above 1001.
    EXPECT_EQ(nextNumber(), 1003);
}

TEST_F(Register, DeletingARunOfLatestChecksGivesAllBackHighestFirst) {
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i) ids << add(EntryType::Check, 100).id;  // 1001..1005
    ASSERT_EQ(nextNumber(), 1006);
    // The three deleted ids are passed out of order alongside an unknown id, which is skipped and
    // not counted. All three numbers come back from the top down (1005, 1004, 1003), leaving the
    // counter at 1003.
    const DeletionResult r = deleteEntries({ids[2], ids[4], ids[3], 777777});
    EXPECT_EQ(r.deleted, 3);
    EXPECT_EQ(r.numbersReused, (QList<qint64>{1005, 1004, 1003}));
    EXPECT_EQ(nextNumber(), 1003);
}

TEST_F(Register, AUsedCheckInTheRunStopsTheGiveBack) {
    QList<qint64> ids;
    for (int i = 0; i < 3; ++i) ids << add(EntryType::Check, 100).id;  // 1001..1003
    // Printing 1002 marks it used, so the give-back from the top stops there: only 1003 returns,
    // and 1001 below it keeps its number although all three rows are deleted.
    markPrinted({ids[1]});
    const DeletionResult r = deleteEntries({ids[0], ids[1], ids[2]});
    EXPECT_EQ(r.deleted, 3);
    EXPECT_EQ(r.numbersReused, QList<qint64>{1003});
    EXPECT_EQ(nextNumber(), 1003);
}

// A label shown in failure messages, paired with a function that puts a check through one kind of
// use.
struct UsedCheck {
    const char* how;
    void (*use)(qint64 id);
};

// Runs the Register fixture once per UsedCheck case below.
class UsedChecksKeepTheirNumber : public Register,
                                  public ::testing::WithParamInterface<UsedCheck> {};

// After any of the uses, deleting the check leaves the counter at 1002, returns no number and
// writes no check_number_reused audit row.
TEST_P(UsedChecksKeepTheirNumber, WhenDeleted) {
    const EntryResult c = add(EntryType::Check, 100);
    GetParam().use(c.id);
    const DeletionResult r = deleteEntries({c.id});
    EXPECT_EQ(r.deleted, 1);
    EXPECT_TRUE(r.numbersReused.isEmpty()) << GetParam().how;
    EXPECT_EQ(nextNumber(), 1002) << GetParam().how;
    EXPECT_EQ(
        dbSelect(QStringLiteral(
                     "SELECT count(*) AS n FROM audit_log WHERE action='check_number_reused'"))
            .first()
            .integer(QStringLiteral("n")),
        0);
}

// The last two cases leave the check pending or queued again, with its print time kept. Since a
// never-printed pending check is still returned (see the next test), the reuse decision depends on
// more than the current status.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsedChecksKeepTheirNumber,
    ::testing::Values(UsedCheck{"voided", [](qint64 id) { voidEntry(id, QStringLiteral("torn")); }},
                      UsedCheck{"printed", [](qint64 id) { markPrinted({id}); }},
                      UsedCheck{"cleared", [](qint64 id) { setCleared(id, true); }},
                      UsedCheck{"printed, cleared, uncleared",
                                [](qint64 id) {
                                    markPrinted({id});
                                    setCleared(id, true);
                                    setCleared(id, false);
                                }},
                      UsedCheck{"printed then requeued", [](qint64 id) {
                                    markPrinted({id});
                                    requeueCheck(id);
                                }}));

TEST_F(Register, UnqueuedNeverPrintedCheckIsStillGivenBack) {
    const EntryResult c = add(EntryType::Check, 100);
    // Unqueueing moves a never-printed check back to pending, and on deletion its number 1001 is
    // still returned.
    unqueueCheck(c.id);
    EXPECT_EQ(entry(c.id).status, EntryStatus::Pending);
    EXPECT_EQ(deleteEntries({c.id}).numbersReused, QList<qint64>{1001});
}

TEST_F(Register, EntryDeletedAuditCarriesTheWholeRow) {
    const EntryResult d = add(EntryType::Deposit, 4200, QStringLiteral("O'Brien \"B\""));
    deleteEntries({d.id});
    const QString detail =
        dbSelect(QStringLiteral("SELECT detail FROM audit_log WHERE action='entry_deleted'"))
            .first()
            .text(QStringLiteral("detail"));
    // ordered_json keeps the key order of the detail text, so the first key can be checked.
    const auto json = nlohmann::ordered_json::parse(detail.toStdString());
    // Sixteen keys, as many as the Transaction fields the mapper reads in typed_query_test. Quotes
    // in the payee survive the JSON encoding, and NULL columns appear as JSON null.
    EXPECT_EQ(json.size(), 16u);
    EXPECT_EQ(json.begin().key(), "id");
    EXPECT_EQ(json["id"], d.id);
    EXPECT_EQ(json["amount_cents"], 4200);
    EXPECT_EQ(json["payee"], "O'Brien \"B\"");
    EXPECT_TRUE(json["check_number"].is_null());
    EXPECT_TRUE(json["contact_id"].is_null());
    // The detail is kept after the only row is deleted, leaving the table empty.
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 0);
}

TEST_F(Register, EntryContactLinksAndUnlinksWithoutAuditOrOtherChanges) {
    Contact c = newContact();
    c.name = QStringLiteral("Acme Supply");
    const qint64 contact = saveContact(c);
    const EntryResult check = add(EntryType::Check, 1250);
    const EntryResult other = add(EntryType::Deposit, 500);
    // Taken before linking, so the final comparison proves that neither linking nor unlinking
    // writes an audit row.
    const QStringList auditBefore = test::auditRows();

    setEntryContact(check.id, contact);
    EXPECT_EQ(entry(check.id).contact_id, contact);
    // Only the targeted entry gains the link, and its status and amount stay as they were.
    EXPECT_FALSE(entry(other.id).contact_id.has_value());
    EXPECT_EQ(entry(check.id).status, EntryStatus::Queued);
    EXPECT_EQ(entry(check.id).amount_cents, 1250);

    // Passing std::nullopt removes the link.
    setEntryContact(check.id, std::nullopt);
    EXPECT_FALSE(entry(check.id).contact_id.has_value());
    EXPECT_EQ(test::auditRows(), auditBefore);
}

TEST_F(Register, ClearThenUnclearLeavesAPrintedCheckPendingWithItsPrintTime) {
    const EntryResult c = add(EntryType::Check, 100);
    markPrinted({c.id});
    const auto printedAt = entry(c.id).printed_at;
    ASSERT_TRUE(printedAt.has_value());
    setCleared(c.id, true);
    EXPECT_EQ(entry(c.id).status, EntryStatus::Cleared);
    EXPECT_TRUE(entry(c.id).cleared_at.has_value());
    // Unclearing returns a printed check to pending, not printed. It drops cleared_at and keeps
    // printed_at.
    setCleared(c.id, false);
    EXPECT_EQ(entry(c.id).status, EntryStatus::Pending);
    EXPECT_FALSE(entry(c.id).cleared_at.has_value());
    EXPECT_EQ(entry(c.id).printed_at, printedAt);
    // Requeueing after a print also keeps the first print time.
    requeueCheck(c.id);
    EXPECT_EQ(entry(c.id).status, EntryStatus::Queued);
    EXPECT_EQ(entry(c.id).printed_at, printedAt);
}

TEST_F(Register, StatusChangesOnlyFromTheirStatuses) {
    const EntryResult c = add(EntryType::Check, 100);
    const EntryResult d = add(EntryType::Deposit, 100);
    requeueCheck(d.id);  // not a check
    EXPECT_EQ(entry(d.id).status, EntryStatus::Pending);
    markPrinted({d.id});  // pending: left alone, audit still written
    EXPECT_EQ(entry(d.id).status, EntryStatus::Pending);
    EXPECT_FALSE(entry(d.id).printed_at.has_value());
    markPrinted({c.id});
    unqueueCheck(c.id);  // printed: left alone
    EXPECT_EQ(entry(c.id).status, EntryStatus::Printed);

    // Once voided, setCleared, requeueCheck and a reprint leave status, void reason, void time and
    // check number as they were, and cleared_at stays empty.
    voidEntry(c.id, QStringLiteral("Wrong amount"));
    setCleared(c.id, true);
    EXPECT_EQ(entry(c.id).status, EntryStatus::Voided);
    setCleared(c.id, false);
    requeueCheck(c.id);
    markPrinted({c.id}, true);
    const Transaction v = entry(c.id);
    EXPECT_EQ(v.status, EntryStatus::Voided);
    EXPECT_EQ(v.void_reason, QStringLiteral("Wrong amount"));
    EXPECT_TRUE(v.voided_at.has_value());
    EXPECT_FALSE(v.cleared_at.has_value());
    EXPECT_EQ(v.check_number, 1001);

    const QStringList audit = test::auditRows();
    const QString c_ = QString::number(c.id), d_ = QString::number(d.id);
    // mid(3) skips the rows for the account and the two new entries. These rows carry a null
    // account id. markPrinted logs check_printed even for the deposit it left alone, and the
    // reprint of the voided check still logs check_reprinted. No other call in this test adds a
    // row.
    EXPECT_EQ(audit.mid(3), (QStringList{QStringLiteral("check_printed|null|%1|").arg(d_),
                                         QStringLiteral("check_printed|null|%1|").arg(c_),
                                         QStringLiteral("voided|null|%1|Wrong amount").arg(c_),
                                         QStringLiteral("check_reprinted|null|%1|").arg(c_)}));
}

TEST_F(Register, ReprintRefreshesThePrintTime) {
    const EntryResult c = add(EntryType::Check, 100);
    markPrinted({c.id});
    // Backdating the stored print time lets the test see the reprint replace it, while the status
    // stays printed.
    dbExecute(QStringLiteral("UPDATE transactions SET printed_at='2000-01-01 00:00:00'"));
    markPrinted({c.id}, true);
    EXPECT_NE(entry(c.id).printed_at, QStringLiteral("2000-01-01 00:00:00"));
    EXPECT_EQ(entry(c.id).status, EntryStatus::Printed);
}

TEST_F(Register, ListsNewestDateFirstThenHighestId) {
    const qint64 a =
        add(EntryType::Deposit, 1, QStringLiteral("a"), QStringLiteral("2025-01-05")).id;
    const qint64 b =
        add(EntryType::Deposit, 1, QStringLiteral("b"), QStringLiteral("2025-02-01")).id;
    const qint64 c =
        add(EntryType::Deposit, 1, QStringLiteral("c"), QStringLiteral("2025-01-05")).id;
    const qint64 other = makeAccount(QStringLiteral("Other"), QStringLiteral("44443333"), 0);
    const qint64 x = addEntry(EntryInput{other,
                                         EntryType::Check,
                                         QStringLiteral("2024-12-31"),
                                         QStringLiteral("x"),
                                         {},
                                         {},
                                         1})
                         .id;
    // Another account's entry on a date already listed sorts among them by id.
    const qint64 y = addEntry(EntryInput{other,
                                         EntryType::Deposit,
                                         QStringLiteral("2025-01-05"),
                                         QStringLiteral("y"),
                                         {},
                                         {},
                                         1})
                         .id;
    auto ids = [](const QList<Transaction>& l) {
        QList<qint64> out;
        for (const auto& t : l) out << t.id;
        return out;
    };
    // Dates sort newest first across accounts: b has the latest date, then y, c and a share a date
    // and sort by descending id, then x has the oldest.
    EXPECT_EQ(ids(listTransactions()), (QList<qint64>{b, y, c, a, x}));
    EXPECT_EQ(ids(listTransactions({account, {}, {}})), (QList<qint64>{b, c, a}));
    EXPECT_EQ(ids(listTransactions({other, {}, {}})), (QList<qint64>{y, x}));
    // The filter struct is account, status, search. x is the only check and so the only queued
    // entry, and the first account has no queued entries, so combining both filters gives an empty
    // list.
    EXPECT_EQ(ids(listTransactions({{}, EntryStatus::Queued, {}})), QList<qint64>{x});
    EXPECT_EQ(ids(listTransactions({{}, EntryStatus::Pending, {}})), (QList<qint64>{b, y, c, a}));
    EXPECT_EQ(ids(listTransactions({account, EntryStatus::Queued, {}})), QList<qint64>{});
}

TEST_F(Register, CountsByStatusAgreeWithTheList) {
    const qint64 first = add(EntryType::Check, 1, QStringLiteral("one")).id;
    add(EntryType::Check, 2, QStringLiteral("two"));
    add(EntryType::Deposit, 3, QStringLiteral("three"));
    markPrinted({first});
    for (const EntryStatus status :
         {EntryStatus::Queued, EntryStatus::Printed, EntryStatus::Pending, EntryStatus::Voided}) {
        SCOPED_TRACE(entryStatusText(status).toStdString());
        // For every status, the count equals the size of the filtered list; none is voided here,
        // so both sides are zero for Voided.
        EXPECT_EQ(countTransactions(status), listTransactions({{}, status, {}}).size());
    }
    // One check is printed, the other stays queued, and the deposit is pending.
    EXPECT_EQ(countTransactions(EntryStatus::Queued), 1);
    EXPECT_EQ(countTransactions(EntryStatus::Printed), 1);
}

TEST_F(Register, SearchIsAnUnescapedCaseInsensitiveLikeOnPayeeAndMemo) {
    const qint64 rent = add(EntryType::Check, 1, QStringLiteral("Rent")).id;
    const qint64 parent = add(EntryType::Check, 1, QStringLiteral("PARENT")).id;
    const qint64 memo = add(EntryType::Ach, 1, QStringLiteral("Landlord"),
                            QStringLiteral("2025-03-01"), QStringLiteral("march rent"))
                            .id;
    const qint64 groceries = add(EntryType::Check, 1, QStringLiteral("Groceries 100%")).id;
    // An empty payee with no memo, which even a single-character wildcard search cannot match.
    const qint64 empty = add(EntryType::Deposit, 1, QString()).id;
    const qint64 quote = add(EntryType::Deposit, 1, QStringLiteral("O'Brien")).id;

    auto found = [](const QString& s) {
        QList<qint64> out;
        for (const auto& t : listTransactions({{}, {}, s})) out << t.id;
        std::sort(out.begin(), out.end());
        return out;
    };
    // The match is case-insensitive, covers memo as well as payee, and finds text inside words:
    // PARENT contains rent.
    EXPECT_EQ(found(QStringLiteral("rent")), (QList<qint64>{rent, parent, memo}));
    EXPECT_EQ(found(QStringLiteral("RENT")), (QList<qint64>{rent, parent, memo}));
    // The underscore is a LIKE single-character wildcard, so every entry with a non-empty payee or
    // memo matches and only the empty one is left out.
    EXPECT_EQ(found(QStringLiteral("_")), (QList<qint64>{rent, parent, memo, groceries, quote}));
    // % is a LIKE wildcard too: r%t matches Rent, PARENT and the memo, but not Groceries 100%,
    // which has no t after its r, nor O'Brien.
    EXPECT_EQ(found(QStringLiteral("r%t")), (QList<qint64>{rent, parent, memo}));
    // A quote in the search is matched as text. Searches holding SQL syntax match nothing and
    // leave all six rows in place, so the search text is treated as data.
    EXPECT_EQ(found(QStringLiteral("O'Brien")), QList<qint64>{quote});
    EXPECT_EQ(found(QStringLiteral("' OR 1=1 --")), QList<qint64>{});
    EXPECT_EQ(found(QStringLiteral("x'); DROP TABLE transactions; --")), QList<qint64>{});
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 6);
    Q_UNUSED(empty);
}

}  // namespace
}  // namespace tallivo
