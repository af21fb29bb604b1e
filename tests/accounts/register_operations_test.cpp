// The register's operations as every front end calls them: an entry typed into the register,
// a void and a deletion, each refused in its own words or written whole with its audit row.
#include <gtest/gtest.h>

#include <functional>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/account_fixtures.h"
#include "support/test_env.h"
#include "test_helpers.h"

namespace tallivo {
namespace {

// Each test gets a fresh environment holding one account from the default fixture. deposit()
// builds a valid deposit, and each case changes one part of it.
struct RegisterOperations : ::testing::Test {
    test::TestEnv env;
    qint64 account = test::makeAccount({});

    RegisterEntryInput deposit() const {
        RegisterEntryInput in;
        in.accountId = account;
        in.type = EntryType::Deposit;
        in.date = QStringLiteral("2025-03-02");
        in.description = QStringLiteral("Paycheck");
        // The amount is text as typed, with a thousands separator. It is stored as 125075 cents.
        in.amount = QStringLiteral("1,250.75");
        return in;
    }
};

TEST_F(RegisterOperations, EachRefusedEntryHasItsMessageAndWritesNothing) {
    const struct {
        const char* name;
        std::function<void(RegisterEntryInput&)> change;
        const char* message;
    } cases[] = {
        {"no amount", [](RegisterEntryInput& in) { in.amount.clear(); }, "Enter a valid amount"},
        {"zero", [](RegisterEntryInput& in) { in.amount = QStringLiteral("0.00"); },
         "Enter a valid amount"},
        {"not a number", [](RegisterEntryInput& in) { in.amount = QStringLiteral("ten"); },
         "Enter a valid amount"},
        {"a check", [](RegisterEntryInput& in) { in.type = EntryType::Check; },
         "Use Write Check to create checks"},
        {"no date", [](RegisterEntryInput& in) { in.date.clear(); }, "Enter a valid date"},
        {"impossible date", [](RegisterEntryInput& in) { in.date = QStringLiteral("2025-02-30"); },
         "Enter a valid date"},
        // Two problems: the amount, first on the form, is named.
        {"check without amount",
         [](RegisterEntryInput& in) {
             in.type = EntryType::Check;
             in.amount.clear();
         },
         "Enter a valid amount"},
    };
    // No case may write anything: no transaction and no audit row. The next check number also
    // stays at 1001, so the check cases took no number.
    const QStringList auditBefore = test::auditRows();
    for (const auto& c : cases) {
        RegisterEntryInput in = deposit();
        c.change(in);
        QString message;
        try {
            recordEntry(in);
        } catch (const UserError& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.name;
    }
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 0);
    EXPECT_EQ(test::auditRows(), auditBefore);
    EXPECT_EQ(getAccount(account)->next_check_number, 1001);
}

TEST_F(RegisterOperations, RecordedEntryAndItsAuditRowCommitTogether) {
    const EntryResult r = recordEntry(deposit());
    const Transaction t = *getTransaction(r.id);
    EXPECT_EQ(t.type, EntryType::Deposit);
    EXPECT_EQ(t.payee, QStringLiteral("Paycheck"));
    EXPECT_EQ(t.amount_cents, 125075);
    EXPECT_EQ(t.status, EntryStatus::Pending);
    EXPECT_EQ(r.checkNumber, std::nullopt);
    // Audit rows are compared in the form test::auditRows gives them: action, account id, entry
    // id, then a detail of type, payee and amount in cents.
    EXPECT_EQ(
        test::auditRows().last(),
        QStringLiteral("entry_created|%1|%2|deposit Paycheck 125075c").arg(account).arg(r.id));

    // A failure at the audit row takes the entry back with it.
    dbExecute(
        QStringLiteral("CREATE TRIGGER fault BEFORE INSERT ON audit_log WHEN "
                       "NEW.action='entry_created' BEGIN SELECT RAISE(ABORT, 'disk full'); "
                       "END"));
    const QStringList auditBefore = test::auditRows();
    EXPECT_THROW(recordEntry(deposit()), DbError);
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 1);
    EXPECT_EQ(test::auditRows(), auditBefore);
}

TEST_F(RegisterOperations, VoidKeepsItsReasonOrSaysVoidedAndFailsWhole) {
    const qint64 a = recordEntry(deposit()).id;
    const qint64 b = recordEntry(deposit()).id;
    // Reasons are trimmed, and an all-blank reason becomes "Voided". The audit detail records that
    // same word, and void rows carry no account id.
    voidEntry(a, QStringLiteral("  Bounced  "));
    voidEntry(b, QStringLiteral("   "));
    EXPECT_EQ(getTransaction(a)->void_reason, QStringLiteral("Bounced"));
    EXPECT_EQ(getTransaction(b)->void_reason, QStringLiteral("Voided"));
    EXPECT_EQ(test::auditRows().last(), QStringLiteral("voided|null|%1|Voided").arg(b));

    const qint64 c = recordEntry(deposit()).id;
    // The voided audit row is made to fail, so the status change must roll back with it and the
    // entry stays pending.
    dbExecute(
        QStringLiteral("CREATE TRIGGER fault BEFORE INSERT ON audit_log WHEN "
                       "NEW.action='voided' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_THROW(voidEntry(c, QString()), DbError);
    EXPECT_EQ(getTransaction(c)->status, EntryStatus::Pending);
}

TEST_F(RegisterOperations, DeletionAndItsAuditRowsFailWhole) {
    const qint64 a = recordEntry(deposit()).id;
    // The check takes number 1001, which moves the account's next number to 1002.
    const qint64 check = test::addCheck(account, QStringLiteral("Acme"), 500).id;
    dbExecute(
        QStringLiteral("CREATE TRIGGER fault BEFORE INSERT ON audit_log WHEN "
                       "NEW.action='check_number_reused' BEGIN "
                       "SELECT RAISE(ABORT, 'disk full'); END"));
    const QStringList auditBefore = test::auditRows();
    // The last write of the deletion fails: neither entry is gone, and the number stays taken.
    EXPECT_THROW(deleteEntries({a, check}), DbError);
    // Nothing of the deletion survives: both entries remain, the next number stays at 1002 and
    // does not fall back to 1001, and the audit log is unchanged.
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 2);
    EXPECT_EQ(getAccount(account)->next_check_number, 1002);
    EXPECT_EQ(test::auditRows(), auditBefore);
}

}  // namespace
}  // namespace tallivo
