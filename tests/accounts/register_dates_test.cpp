// addEntry, the one way into the register (the write-check screen, the register's entry form and
// tallivo-cli all go through it), refuses a date that is not a real date before a check number
// is taken.

#include <gtest/gtest.h>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/platform/errors.h"
#include "support/bad_dates.h"
#include "support/test_env.h"
#include "test_helpers.h"

namespace tallivo {
namespace {

TEST(RegisterDates, EveryEntryTypeRefusesEveryBadDateAndBurnsNoCheckNumber) {
    test::TestEnv env;
    AccountForm f;
    f.name = QStringLiteral("Ops");
    f.holder_name = QStringLiteral("John Smith");
    f.bank_name = QStringLiteral("First Bank");
    f.routing_number = QStringLiteral("021000021");
    f.accountNumber = QStringLiteral("12345678");
    const qint64 account = saveAccount(f);
    const qint64 nextNumber = getAccount(account)->next_check_number;
    const QStringList auditBefore = test::auditRows();

    for (const EntryType type : entryTypes()) {
        for (const QString& bad : test::badDates()) {
            SCOPED_TRACE(entryTypeText(type).toStdString() + " with \"" + bad.toStdString() +
                         "\"");
            try {
                addEntry(EntryInput{account, type, bad, QStringLiteral("Acme"), QString(),
                                    QString(), 1250});
                ADD_FAILURE() << "stored";
            } catch (const UserError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Enter a valid date"));
            }
        }
    }
    EXPECT_EQ(test::countRows(QStringLiteral("transactions")), 0);
    EXPECT_EQ(getAccount(account)->next_check_number, nextNumber);
    EXPECT_EQ(test::auditRows(), auditBefore);

    // The same call with a real date goes through, and the check takes the untouched number.
    const EntryResult ok = addEntry(EntryInput{account, EntryType::Check,
                                               QStringLiteral("2024-02-29"),
                                               QStringLiteral("Acme"), {}, {}, 1250});
    EXPECT_EQ(ok.checkNumber, nextNumber);
}

}  // namespace
}  // namespace tallivo
