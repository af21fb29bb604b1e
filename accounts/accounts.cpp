// Bank accounts: the store, the duplicate guard and the account form's save steps.

#include "accounts/accounts.h"

#include "core/banking/routing.h"
#include "core/crypto/account_crypto.h"
#include "core/db/db.h"
#include "core/format/money.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

const char* const kDuplicateIndexMessage =
    "That routing and account number are already set up on another account. The same account "
    "can only be added once.";

Account accountFromRow(const DbRow& r) {
    Account a;
    a.id = r.integer(QStringLiteral("id"));
    a.name = r.text(QStringLiteral("name"));
    a.holder_name = r.text(QStringLiteral("holder_name"));
    a.holder_address1 = r.text(QStringLiteral("holder_address1"));
    a.holder_address2 = r.text(QStringLiteral("holder_address2"));
    a.holder_city = r.text(QStringLiteral("holder_city"));
    a.holder_state = r.text(QStringLiteral("holder_state"));
    a.holder_zip = r.text(QStringLiteral("holder_zip"));
    a.holder_phone = r.text(QStringLiteral("holder_phone"));
    a.bank_name = r.text(QStringLiteral("bank_name"));
    a.bank_address1 = r.text(QStringLiteral("bank_address1"));
    a.bank_city = r.text(QStringLiteral("bank_city"));
    a.bank_state = r.text(QStringLiteral("bank_state"));
    a.bank_zip = r.text(QStringLiteral("bank_zip"));
    a.routing_number = r.text(QStringLiteral("routing_number"));
    a.account_number_enc = r.text(QStringLiteral("account_number_enc"));
    a.account_last4 = r.text(QStringLiteral("account_last4"));
    a.fractional_routing = r.text(QStringLiteral("fractional_routing"));
    a.account_type = r.text(QStringLiteral("account_type"));
    a.next_check_number = r.integer(QStringLiteral("next_check_number"));
    a.opening_balance_cents = r.integer(QStringLiteral("opening_balance_cents"));
    a.signature_data_url = r.optText(QStringLiteral("signature_data_url"));
    a.is_default = r.integer(QStringLiteral("is_default")) != 0;
    a.is_active = r.integer(QStringLiteral("is_active")) != 0;
    a.created_at = r.text(QStringLiteral("created_at"));
    a.updated_at = r.text(QStringLiteral("updated_at"));
    a.co_holders = r.text(QStringLiteral("co_holders"));
    a.bank_website = r.text(QStringLiteral("bank_website"));
    a.print_bank_address = r.integer(QStringLiteral("print_bank_address")) != 0;
    a.print_bank_website = r.integer(QStringLiteral("print_bank_website")) != 0;
    a.account_fingerprint = r.optText(QStringLiteral("account_fingerprint"));
    return a;
}

/// The 25 editable columns as parameters $1..$25, in table-form order.
DbParams formParams(const AccountForm& f) {
    return DbParams{
        f.name,
        f.holder_name,
        f.holder_address1,
        f.holder_address2,
        f.holder_city,
        f.holder_state,
        f.holder_zip,
        f.holder_phone,
        f.bank_name,
        f.bank_address1,
        f.bank_city,
        f.bank_state,
        f.bank_zip,
        f.routing_number,
        f.fractional_routing,
        f.account_type,
        qlonglong(f.next_check_number),
        qlonglong(f.opening_balance_cents),
        f.signature_data_url ? QVariant(*f.signature_data_url) : QVariant(),
        f.co_holders,
        f.bank_website,
        qlonglong(f.print_bank_address ? 1 : 0),
        qlonglong(f.print_bank_website ? 1 : 0),
        qlonglong(f.is_default ? 1 : 0),
        qlonglong(f.is_active ? 1 : 0),
    };
}

const QString kFormColumns = QStringLiteral(
    "name,holder_name,holder_address1,holder_address2,holder_city,holder_state,holder_zip,"
    "holder_phone,bank_name,bank_address1,bank_city,bank_state,bank_zip,routing_number,"
    "fractional_routing,account_type,next_check_number,opening_balance_cents,signature_data_url,"
    "co_holders,bank_website,print_bank_address,print_bank_website,is_default,is_active");

bool isFingerprintClash(const DbError& e) {
    const QString m = e.message();
    return m.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive) &&
           (m.contains(QLatin1String("account_fingerprint")) ||
            m.contains(QLatin1String("ux_accounts_fingerprint")));
}

std::optional<DbRow> storedRow(qint64 id) {
    const DbRows rows = dbSelect(QStringLiteral("SELECT * FROM accounts WHERE id=$1"), {id});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

bool isAccountNumberText(const QString& s) {
    if (s.size() < 4 || s.size() > 17) return false;
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
}

}  // namespace

QList<Account> listAccounts(bool includeInactive) {
    const QString sql =
        includeInactive
            ? QStringLiteral("SELECT * FROM accounts ORDER BY (is_default=1) DESC, name, id")
            : QStringLiteral(
                  "SELECT * FROM accounts WHERE is_active=1 ORDER BY (is_default=1) DESC, name, "
                  "id");
    QList<Account> out;
    for (const DbRow& r : dbSelect(sql)) out << accountFromRow(r);
    return out;
}

std::optional<Account> getAccount(qint64 id) {
    const auto row = storedRow(id);
    if (!row) return std::nullopt;
    return accountFromRow(*row);
}

void setAccountActive(qint64 id, bool active) {
    dbExecute(QStringLiteral("UPDATE accounts SET is_active=$1 WHERE id=$2"),
              {qlonglong(active ? 1 : 0), id});
}

std::optional<QString> checkDuplicateAccount(const AccountForm& form) {
    QString number = form.accountNumber;
    if (number.isEmpty() && form.id) {
        if (const auto row = storedRow(*form.id))
            number = decryptAccountNumber(row->text(QStringLiteral("account_number_enc")));
    }
    if (number.isEmpty()) return std::nullopt;
    const QString fp = accountFingerprint(form.routing_number, number);
    const DbRows clash = dbSelect(
        QStringLiteral("SELECT id, name FROM accounts WHERE account_fingerprint=$1 AND id<>$2 "
                       "ORDER BY id"),
        {fp, qlonglong(form.id.value_or(0))});
    if (!clash.isEmpty())
        throw UserError(QStringLiteral("That routing and account number are already set up as \"") +
                        clash.first().text(QStringLiteral("name")) +
                        QStringLiteral("\". The same account can only be added once."));
    return fp;
}

qint64 saveAccount(const AccountForm& form) {
    if (!form.id && form.accountNumber.isEmpty()) throw UserError("Account number is required");

    if (form.id && !storedRow(*form.id)) {
        // Editing a record that is not there would save nothing while reporting success.
        throw UserError("That account no longer exists");
    }
    // Everything that needs the key (the credential store may take its time) happens before the
    // transaction, so the database is never held while the store answers.
    const std::optional<QString> fingerprint = checkDuplicateAccount(form);
    QString encrypted;
    if (!form.accountNumber.isEmpty()) encrypted = encryptAccountNumber(form.accountNumber);

    // The row, the other accounts' default flags and the audit row commit together.
    DbTransaction tx;
    std::optional<DbRow> old;
    if (form.id) {
        old = storedRow(*form.id);
        if (!old) throw UserError("That account no longer exists");
    }

    qint64 id = 0;
    try {
        if (form.id) {
            id = *form.id;
            DbParams params = formParams(form);
            QString sql = QStringLiteral("UPDATE accounts SET ");
            const QStringList cols = kFormColumns.split(u',');
            for (int i = 0; i < cols.size(); ++i)
                sql += cols[i] + QStringLiteral("=$") + QString::number(i + 1) + u',';
            sql += QStringLiteral("updated_at=datetime('now')");
            if (!form.accountNumber.isEmpty()) {
                params << encrypted << form.accountNumber.right(4);
                sql += QStringLiteral(",account_number_enc=$%1,account_last4=$%2")
                           .arg(params.size() - 1)
                           .arg(params.size());
            }
            if (fingerprint) {
                params << *fingerprint;
                sql += QStringLiteral(",account_fingerprint=$%1").arg(params.size());
            }
            params << id;
            sql += QStringLiteral(" WHERE id=$%1").arg(params.size());
            dbExecute(sql, params);
        } else {
            DbParams params = formParams(form);
            params << encrypted << form.accountNumber.right(4)
                   << (fingerprint ? QVariant(*fingerprint) : QVariant());
            QString placeholders;
            for (int i = 1; i <= params.size(); ++i)
                placeholders +=
                    (i > 1 ? QStringLiteral(",$") : QStringLiteral("$")) + QString::number(i);
            id = dbExecute(QStringLiteral("INSERT INTO accounts(") + kFormColumns +
                               QStringLiteral(",account_number_enc,account_last4,"
                                              "account_fingerprint) VALUES(") +
                               placeholders + u')',
                           params)
                     .lastInsertId;
        }
    } catch (const DbError& e) {
        if (isFingerprintClash(e)) throw UserError(kDuplicateIndexMessage);
        throw;
    }

    if (form.is_default)
        dbExecute(QStringLiteral("UPDATE accounts SET is_default=0 WHERE id<>$1 AND is_default<>0"),
                  {id});

    if (old) {
        logAudit(QStringLiteral("account_updated"), id, std::nullopt,
                 old->toJson(
                     {QStringLiteral("account_number_enc"), QStringLiteral("signature_data_url")}));
    } else {
        logAudit(QStringLiteral("account_created"), id, std::nullopt,
                 form.name + QStringLiteral(" · ") + form.bank_name);
    }
    tx.commit();
    return id;
}

QList<FingerprintClash> backfillFingerprints() {
    QList<FingerprintClash> clashes;
    const DbRows rows = dbSelect(
        QStringLiteral("SELECT * FROM accounts WHERE account_fingerprint IS NULL ORDER BY id"));
    for (const DbRow& r : rows) {
        try {
            const qint64 id = r.integer(QStringLiteral("id"));
            const QString number =
                decryptAccountNumber(r.text(QStringLiteral("account_number_enc")));
            const QString fp = accountFingerprint(r.text(QStringLiteral("routing_number")), number);
            const DbRows other = dbSelect(
                QStringLiteral("SELECT id, name FROM accounts WHERE account_fingerprint=$1 "
                               "AND id<>$2 ORDER BY id LIMIT 1"),
                {fp, id});
            if (!other.isEmpty()) {
                clashes << FingerprintClash{r.text(QStringLiteral("name")),
                                            other.first().text(QStringLiteral("name"))};
                continue;
            }
            dbExecute(QStringLiteral("UPDATE accounts SET account_fingerprint=$1 WHERE id=$2"),
                      {fp, id});
        } catch (const std::exception&) {
            // One account that cannot be read (say, a number encrypted under another key) must
            // not stop the others from being filled in.
            continue;
        }
    }
    return clashes;
}

AccountForm accountFormRecord(AccountFormInput& in) {
    if (in.nextCheckNumber < 1)
        throw UserError("Next check number must be a whole number of at least 1");
    if (in.name.isEmpty() || in.holderName.isEmpty() || in.bankName.isEmpty())
        throw UserError("Name, account holder and bank name are required");
    if (!isValidRouting(in.routingNumber))
        throw UserError("Routing number must be 9 digits and pass the ABA checksum");
    const bool numberTyped = !in.id || !in.accountNumber.isEmpty();
    if (numberTyped) {
        if (!isAccountNumberText(in.accountNumber))
            throw UserError("Account number must be 4-17 digits");
        if (in.accountNumber != in.confirmAccountNumber)
            throw UserError("Account numbers do not match");
    }
    for (const CoHolder& row : in.coHolderRows)
        if (!row.name.isEmpty() && row.name.trimmed().isEmpty())
            throw UserError("Each additional account holder needs a name");

    in.bankWebsite = normalizeWebsite(in.bankWebsite);
    const QString coHolders = serializeCoHolders(in.coHolderRows);
    if (in.printBankWebsite && in.bankWebsite.isEmpty())
        throw UserError("Enter the bank web address, or turn off printing it on checks");
    const std::optional<Cents> opening = parseMoney(in.openingBalance);
    if (!opening) throw UserError("Opening balance is not a valid amount");

    AccountForm f;
    f.id = in.id;
    f.name = in.name;
    f.holder_name = in.holderName;
    f.holder_address1 = in.holderAddress1;
    f.holder_address2 = in.holderAddress2;
    f.holder_city = in.holderCity;
    f.holder_state = in.holderState;
    f.holder_zip = in.holderZip;
    f.holder_phone = in.holderPhone;
    f.bank_name = in.bankName;
    f.bank_address1 = in.bankAddress1;
    f.bank_city = in.bankCity;
    f.bank_state = in.bankState;
    f.bank_zip = in.bankZip;
    f.routing_number = in.routingNumber;
    f.fractional_routing = in.fractionalRouting;
    f.account_type = in.accountType;
    f.next_check_number = in.nextCheckNumber;
    f.opening_balance_cents = *opening;
    f.signature_data_url = in.signatureDataUrl;
    f.co_holders = coHolders;
    f.bank_website = in.bankWebsite;
    f.print_bank_address = in.printBankAddress;
    f.print_bank_website = in.printBankWebsite;
    f.is_default = in.isDefault;
    f.is_active = in.isActive;
    f.accountNumber = numberTyped ? in.accountNumber : QString();
    return f;
}

qint64 submitAccountForm(AccountFormInput& input) { return saveAccount(accountFormRecord(input)); }

AccountFormInput accountFormInputFrom(const Account& a) {
    AccountFormInput in;
    in.id = a.id;
    in.name = a.name;
    in.accountType = a.account_type;
    in.holderName = a.holder_name;
    in.coHolderRows = parseCoHolders(a.co_holders);
    in.holderAddress1 = a.holder_address1;
    in.holderAddress2 = a.holder_address2;
    in.holderCity = a.holder_city;
    in.holderState = a.holder_state;
    in.holderZip = a.holder_zip;
    in.holderPhone = a.holder_phone;
    in.bankName = a.bank_name;
    in.bankWebsite = a.bank_website;
    in.printBankAddress = a.print_bank_address;
    in.printBankWebsite = a.print_bank_website;
    in.bankAddress1 = a.bank_address1;
    in.bankCity = a.bank_city;
    in.bankState = a.bank_state;
    in.bankZip = a.bank_zip;
    in.routingNumber = a.routing_number;
    in.fractionalRouting = a.fractional_routing;
    in.nextCheckNumber = a.next_check_number;
    in.openingBalance = formatCents(a.opening_balance_cents).remove(u',');
    in.signatureDataUrl = a.signature_data_url;
    in.isDefault = a.is_default;
    in.isActive = a.is_active;
    return in;
}

}  // namespace tallivo
