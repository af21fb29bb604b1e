/*
 * Builds registers for tests through the real save and entry operations rather than raw SQL. An
 * AccountSpec holds only what tests vary, with defaults for the rest; makeAccount fills a complete
 * form from it, and the id it returns feeds addCheck. auditCount and fileBytes read back what
 * those operations left in the audit log or on disk.
 */
#pragma once

// Accounts and checks stored through the real operations, for any test that needs a register to
// work on (screens, backups).

#include <QByteArray>
#include <QFile>
#include <QString>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/db/db.h"

namespace tallivo::test {

inline const QString kRoutingA = QStringLiteral("021000021");  // passes the ABA checksum
inline const QString kRoutingB = QStringLiteral("011000015");

struct AccountSpec {
    QString name = QStringLiteral("Operating");
    QString number = QStringLiteral("123456789");
    QString routing = kRoutingA;
    bool isDefault = false;
    // Becomes next_check_number on the saved account.
    qint64 nextCheck = 1001;
    // Opening balance in Cents; zero unless a test sets it.
    Cents opening = 0;
};

inline qint64 makeAccount(const AccountSpec& s) {
    AccountForm f;
    f.name = s.name;
    f.holder_name = QStringLiteral("John Smith");
    f.holder_address1 = QStringLiteral("12 Main St");
    f.holder_city = QStringLiteral("Springfield");
    f.holder_state = QStringLiteral("IL");
    f.holder_zip = QStringLiteral("62701");
    f.bank_name = QStringLiteral("First Bank");
    f.bank_city = QStringLiteral("Chicago");
    f.bank_state = QStringLiteral("IL");
    f.routing_number = s.routing;
    f.fractional_routing = QStringLiteral("2-21/210");
    f.accountNumber = s.number;
    f.next_check_number = s.nextCheck;
    f.opening_balance_cents = s.opening;
    f.is_default = s.isDefault;
    return saveAccount(f);
}

// The date defaults to a fixed yyyy-mm-dd text and the memo to empty; the caller gets addEntry's
// result unchanged.
inline EntryResult addCheck(qint64 account, const QString& payee, Cents cents,
                            const QString& date = QStringLiteral("2025-03-01"),
                            const QString& memo = QString()) {
    EntryInput in;
    in.accountId = account;
    in.type = EntryType::Check;
    in.date = date;
    in.payee = payee;
    in.memo = memo;
    in.amountCents = cents;
    return addEntry(in);
}

// The action is bound as $1, not spliced into the SQL; COUNT(*) always yields exactly one row, so
// first() has a row to read.
inline qint64 auditCount(const QString& action) {
    return dbSelect(QStringLiteral("SELECT COUNT(*) AS n FROM audit_log WHERE action=$1"), {action})
        .first()
        .integer(QStringLiteral("n"));
}

// A file that cannot be opened gives an empty array, so a missing file and an empty one look the
// same to the caller.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace tallivo::test
