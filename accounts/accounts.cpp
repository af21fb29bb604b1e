// Bank accounts: the store, the duplicate guard and the account form's save steps.

#include "accounts/accounts.h"

#include "core/banking/routing.h"
#include "core/crypto/account_crypto.h"
#include "core/db/db.h"
#include "core/db/query.h"
#include "core/format/money.h"
#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

const char* const kDuplicateIndexMessage =
    "That routing and account number are already set up on another account. The same account "
    "can only be added once.";

/// Every column of `accounts`, in table order (what the record and an audit copy hold).
const QString kAccountColumns = QStringLiteral(
    "id,name,holder_name,holder_address1,holder_address2,holder_city,holder_state,"
    "holder_zip,holder_phone,bank_name,bank_address1,bank_city,bank_state,bank_zip,"
    "routing_number,account_number_enc,account_last4,fractional_routing,account_type,"
    "next_check_number,opening_balance_cents,signature_data_url,is_default,is_active,"
    "created_at,updated_at,co_holders,bank_website,print_bank_address,"
    "print_bank_website,account_fingerprint");

/// Reads an `accounts` row into an Account; the columns are found once per query.
class AccountMapper {
public:
    // Each member holds the position `q.column` returns for its column, found once here, so `read`
    // can index every row of the same query without looking names up again.
    explicit AccountMapper(const DbQuery& q)
        : id_(q.column("id")),
          name_(q.column("name")),
          holderName_(q.column("holder_name")),
          holderAddress1_(q.column("holder_address1")),
          holderAddress2_(q.column("holder_address2")),
          holderCity_(q.column("holder_city")),
          holderState_(q.column("holder_state")),
          holderZip_(q.column("holder_zip")),
          holderPhone_(q.column("holder_phone")),
          bankName_(q.column("bank_name")),
          bankAddress1_(q.column("bank_address1")),
          bankCity_(q.column("bank_city")),
          bankState_(q.column("bank_state")),
          bankZip_(q.column("bank_zip")),
          routingNumber_(q.column("routing_number")),
          accountNumberEnc_(q.column("account_number_enc")),
          accountLast4_(q.column("account_last4")),
          fractionalRouting_(q.column("fractional_routing")),
          accountType_(q.column("account_type")),
          nextCheckNumber_(q.column("next_check_number")),
          openingBalanceCents_(q.column("opening_balance_cents")),
          signatureDataUrl_(q.column("signature_data_url")),
          isDefault_(q.column("is_default")),
          isActive_(q.column("is_active")),
          createdAt_(q.column("created_at")),
          updatedAt_(q.column("updated_at")),
          coHolders_(q.column("co_holders")),
          bankWebsite_(q.column("bank_website")),
          printBankAddress_(q.column("print_bank_address")),
          printBankWebsite_(q.column("print_bank_website")),
          accountFingerprint_(q.column("account_fingerprint")) {}

    // Reads the current row through the stored positions. Integer flag columns become true for any
    // nonzero value, `signature_data_url` and `account_fingerprint` are read as optional text, and
    // `opening_balance_cents` goes through the query's cents reader.
    Account read(const DbQuery& q) const {
        Account a;
        a.id = q.int64(id_);
        a.name = q.text(name_);
        a.holder_name = q.text(holderName_);
        a.holder_address1 = q.text(holderAddress1_);
        a.holder_address2 = q.text(holderAddress2_);
        a.holder_city = q.text(holderCity_);
        a.holder_state = q.text(holderState_);
        a.holder_zip = q.text(holderZip_);
        a.holder_phone = q.text(holderPhone_);
        a.bank_name = q.text(bankName_);
        a.bank_address1 = q.text(bankAddress1_);
        a.bank_city = q.text(bankCity_);
        a.bank_state = q.text(bankState_);
        a.bank_zip = q.text(bankZip_);
        a.routing_number = q.text(routingNumber_);
        a.account_number_enc = q.text(accountNumberEnc_);
        a.account_last4 = q.text(accountLast4_);
        a.fractional_routing = q.text(fractionalRouting_);
        a.account_type = q.text(accountType_);
        a.next_check_number = q.int64(nextCheckNumber_);
        a.opening_balance_cents = q.cents(openingBalanceCents_);
        a.signature_data_url = q.optText(signatureDataUrl_);
        a.is_default = q.int64(isDefault_) != 0;
        a.is_active = q.int64(isActive_) != 0;
        a.created_at = q.text(createdAt_);
        a.updated_at = q.text(updatedAt_);
        a.co_holders = q.text(coHolders_);
        a.bank_website = q.text(bankWebsite_);
        a.print_bank_address = q.int64(printBankAddress_) != 0;
        a.print_bank_website = q.int64(printBankWebsite_) != 0;
        a.account_fingerprint = q.optText(accountFingerprint_);
        return a;
    }

private:
    // Positions are only meaningful for the query the mapper was built from. A query with a
    // different column list would need a new mapper.
    int id_, name_, holderName_, holderAddress1_, holderAddress2_, holderCity_, holderState_,
        holderZip_, holderPhone_, bankName_, bankAddress1_, bankCity_, bankState_, bankZip_,
        routingNumber_, accountNumberEnc_, accountLast4_, fractionalRouting_, accountType_,
        nextCheckNumber_, openingBalanceCents_, signatureDataUrl_, isDefault_, isActive_,
        createdAt_, updatedAt_, coHolders_, bankWebsite_, printBankAddress_, printBankWebsite_,
        accountFingerprint_;
};

/// The 25 editable columns as parameters $1..$25, in table-form order.
DbParams formParams(const AccountForm& f) {
    // The order here must match `kFormColumns` entry for entry, because the update numbers each
    // column by its position in that list. For example, `name` is $1, `routing_number` is $14 and
    // `is_active` is $25. A missing signature is bound as a null QVariant, and bools are bound as
    // 0/1 integers.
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

// This list is used both as the INSERT column list and, split on commas, to build the UPDATE's
// `col=$n` pairs. Adding a column means adding its value at the same position in `formParams`.
const QString kFormColumns = QStringLiteral(
    "name,holder_name,holder_address1,holder_address2,holder_city,holder_state,holder_zip,"
    "holder_phone,bank_name,bank_address1,bank_city,bank_state,bank_zip,routing_number,"
    "fractional_routing,account_type,next_check_number,opening_balance_cents,signature_data_url,"
    "co_holders,bank_website,print_bank_address,print_bank_website,is_default,is_active");

/// The stored row as read, for the audit copy of an edit.
std::optional<DbRow> storedRow(qint64 id) {
    // Same SELECT as `storedAccount`, but it keeps the raw row so the audit copy can be written as
    // JSON of the stored columns.
    DbQuery q(
        QStringLiteral("SELECT ") + kAccountColumns + QStringLiteral(" FROM accounts WHERE id=$1"),
        {id});
    if (!q.next()) return std::nullopt;
    return q.row();
}

// Returns no value when no row has this id.
std::optional<Account> storedAccount(qint64 id) {
    DbQuery q(
        QStringLiteral("SELECT ") + kAccountColumns + QStringLiteral(" FROM accounts WHERE id=$1"),
        {id});
    return readFirst<AccountMapper>(q);
}

// Accepts 4 to 17 characters, each a digit or a hyphen. For example, "12-3456" passes, while "123"
// (too short) and "12 34" (space) fail.
bool isAccountNumberText(const QString& s) {
    if (s.size() < 4 || s.size() > 17) return false;
    return std::all_of(s.begin(), s.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
}

}  // namespace

QList<Account> listAccounts(bool includeInactive) {
    return listAccounts(*openDatabase(), includeInactive);
}

QList<Account> listAccounts(Database& db, bool includeInactive) {
    // Inactive rows are filtered out unless asked for. The `(is_default=1) DESC` key puts the
    // default account first, and `id` breaks ties between accounts with equal names so the order
    // is stable.
    DbQuery q(db, QStringLiteral("SELECT ") + kAccountColumns + QStringLiteral(" FROM accounts") +
              (includeInactive ? QString() : QStringLiteral(" WHERE is_active=1")) +
              QStringLiteral(" ORDER BY (is_default=1) DESC, name, id"));
    return readAll<AccountMapper>(q);
}

// Returns no value when the id is not stored.
std::optional<Account> getAccount(qint64 id) { return storedAccount(id); }

// Touches only `is_active`; `updated_at` is left as it was.
void setAccountActive(qint64 id, bool active) {
    dbExecute(QStringLiteral("UPDATE accounts SET is_active=$1 WHERE id=$2"),
              {qlonglong(active ? 1 : 0), id});
}

std::optional<QString> checkDuplicateAccount(const AccountForm& form) {
    // When an edit leaves the number field empty, the stored number is decrypted so the
    // fingerprint still reflects a changed routing number.
    QString number = form.accountNumber;
    if (number.isEmpty() && form.id) {
        if (const auto stored = storedAccount(*form.id))
            number = decryptAccountNumber(stored->account_number_enc);
    }
    // With no typed or stored number there is nothing to fingerprint, and no clash check runs.
    if (number.isEmpty()) return std::nullopt;
    const QString fp = accountFingerprint(form.routing_number, number);
    // `id<>$2` keeps an edited account from clashing with itself. A new record binds 0, so only a
    // row with id 0 would be skipped. `ORDER BY id` makes the message name the oldest clashing
    // account.
    const DbRows clash = dbSelect(
        QStringLiteral("SELECT id, name FROM accounts WHERE account_fingerprint=$1 AND id<>$2 "
                       "ORDER BY id"),
        {fp, qlonglong(form.id.value_or(0))});
    if (!clash.isEmpty())
        throw UserError(QStringLiteral("That routing and account number are already set up as \"") +
                        clash.first().text(QStringLiteral("name")) +
                        QStringLiteral("\". The same account can only be added once."));
    // The fingerprint is returned so `saveAccount` can store the same value it just checked.
    return fp;
}

qint64 saveAccount(const AccountForm& form) {
    // Each text is paired with a label for its field. Address parts are joined into one text, so
    // one check covers all the parts of an address.
    checkDrawable({{QStringLiteral("The account holder"), form.holder_name},
                   {QStringLiteral("The holder address"),
                    form.holder_address1 + form.holder_address2 + form.holder_city +
                        form.holder_state + form.holder_zip},
                   {QStringLiteral("The phone number"), form.holder_phone},
                   {QStringLiteral("The bank name"), form.bank_name},
                   {QStringLiteral("The bank address"),
                    form.bank_address1 + form.bank_city + form.bank_state + form.bank_zip},
                   {QStringLiteral("The bank web address"), form.bank_website},
                   {QStringLiteral("The fractional routing number"), form.fractional_routing}});
    // A new account must carry a number. An edit may leave it empty to keep the stored ciphertext.
    if (!form.id && form.accountNumber.isEmpty()) throw UserError("Account number is required");

    if (form.id && !storedAccount(*form.id)) {
        // Editing a record that is not there would save nothing while reporting success.
        throw UserError("That account no longer exists");
    }
    // Everything that needs the key (the credential store may take its time) happens before the
    // transaction, so the database is never held while the store answers.
    const std::optional<QString> fingerprint = checkDuplicateAccount(form);
    // Stays empty on an edit without a new number. The update then leaves `account_number_enc` and
    // `account_last4` untouched.
    QString encrypted;
    if (!form.accountNumber.isEmpty()) encrypted = encryptAccountNumber(form.accountNumber);

    // The row, the other accounts' default flags and the audit row commit together.
    DbTransaction tx;
    std::optional<DbRow> old;
    if (form.id) {
        old = storedRow(*form.id);
        // Checked again inside the transaction, because the row may have been removed between the
        // earlier check and the transaction start.
        if (!old) throw UserError("That account no longer exists");
    }

    qint64 id = 0;
    try {
        // Builds "UPDATE accounts SET name=$1,…,is_active=$25,updated_at=…" from `kFormColumns`.
        // Optional columns then take the next numbers after the 25 form parameters.
        if (form.id) {
            id = *form.id;
            DbParams params = formParams(form);
            QString sql = QStringLiteral("UPDATE accounts SET ");
            const QStringList cols = kFormColumns.split(u',');
            for (int i = 0; i < cols.size(); ++i)
                sql += cols[i] + QStringLiteral("=$") + QString::number(i + 1) + u',';
            // Every edit stamps `updated_at`, even when no value actually changed.
            sql += QStringLiteral("updated_at=datetime('now')");
            // Numbers come from the list size after appending. With 25 form values plus ciphertext
            // and last four, the size is 27, so the ciphertext is $26 and the last four is $27.
            if (!form.accountNumber.isEmpty()) {
                params << encrypted << form.accountNumber.right(4);
                sql += QStringLiteral(",account_number_enc=$%1,account_last4=$%2")
                           .arg(params.size() - 1)
                           .arg(params.size());
            }
            // Without a fingerprint the stored one is kept. With a typed number it becomes $28,
            // and without one it becomes $26.
            if (fingerprint) {
                params << *fingerprint;
                sql += QStringLiteral(",account_fingerprint=$%1").arg(params.size());
            }
            // The id is always the last parameter, so the WHERE placeholder is the final count. In
            // the full case that is $29.
            params << id;
            sql += QStringLiteral(" WHERE id=$%1").arg(params.size());
            dbExecute(sql, params);
        } else {
            // The insert always binds 28 values: 25 form columns, then ciphertext, last four and
            // fingerprint, matching the column list built below.
            DbParams params = formParams(form);
            params << encrypted << form.accountNumber.right(4)
                   << (fingerprint ? QVariant(*fingerprint) : QVariant());
            // Produces "$1,$2,…,$28", one placeholder per bound value, so the list follows
            // `params` if it grows.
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
        // The fingerprint's index is the only unique one an account row can break.
        if (isUniqueClash(e)) throw UserError(kDuplicateIndexMessage);
        // Any other database error leaves unchanged. Because `commit` is never reached, nothing is
        // committed.
        throw;
    }

    // Runs inside the transaction only when this account is the default, clearing the flag on
    // every other row that still has it. This leaves at most one default among the rows this path
    // writes.
    if (form.is_default)
        dbExecute(QStringLiteral("UPDATE accounts SET is_default=0 WHERE id<>$1 AND is_default<>0"),
                  {id});

    // An edit logs the row as it was before the change, as JSON. The two column names given are
    // the ciphertext and the signature image columns.
    if (old) {
        logAudit(QStringLiteral("account_updated"), id, std::nullopt,
                 old->toJson(
                     {QStringLiteral("account_number_enc"), QStringLiteral("signature_data_url")}));
    } else {
        // A new account has no earlier row, so it logs its name and bank joined by " · ".
        logAudit(QStringLiteral("account_created"), id, std::nullopt,
                 form.name + QStringLiteral(" · ") + form.bank_name);
    }
    // Any throw before this point leaves `commit` unreached, so the row, the cleared defaults and
    // the audit row are all left uncommitted.
    tx.commit();
    return id;
}

QList<FingerprintClash> backfillFingerprints() {
    QList<FingerprintClash> clashes;
    QList<Account> rows;
    {
        // All rows without a fingerprint are read, and the query is ended by its scope before any
        // update runs. The loop therefore writes while no read is open on the table.
        DbQuery q(QStringLiteral("SELECT ") + kAccountColumns +
                  QStringLiteral(" FROM accounts WHERE account_fingerprint IS NULL ORDER BY id"));
        rows = readAll<AccountMapper>(q);
    }
    // Rows are handled in id order, and each stored fingerprint is visible to later rows. If ids 4
    // and 9 hold the same bank account, 4 gets the fingerprint and 9 is then reported as the same
    // as 4.
    for (const Account& r : rows) {
        try {
            const qint64 id = r.id;
            const QString number = decryptAccountNumber(r.account_number_enc);
            const QString fp = accountFingerprint(r.routing_number, number);
            // `LIMIT 1` with `ORDER BY id` names only the oldest account already holding the
            // fingerprint.
            const DbRows other = dbSelect(
                QStringLiteral("SELECT id, name FROM accounts WHERE account_fingerprint=$1 "
                               "AND id<>$2 ORDER BY id LIMIT 1"),
                {fp, id});
            // A clashing row keeps a NULL fingerprint and is reported instead of written, since
            // storing the value would duplicate another row's fingerprint.
            if (!other.isEmpty()) {
                clashes << FingerprintClash{r.name, other.first().text(QStringLiteral("name"))};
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
    // Rows skipped because they could not be read appear nowhere in this list; only fingerprint
    // clashes are reported.
    return clashes;
}

// The checks run in the order written, and the first failing one throws, so the user sees one
// message at a time.
AccountForm accountFormRecord(AccountFormInput& in) {
    if (in.nextCheckNumber < 1)
        throw UserError("Next check number must be a whole number of at least 1");
    if (in.name.isEmpty() || in.holderName.isEmpty() || in.bankName.isEmpty())
        throw UserError("Name, account holder and bank name are required");
    if (!isValidRouting(in.routingNumber))
        throw UserError("Routing number must be 9 digits and pass the ABA checksum");
    // True for every new account, and for an edit only when a number was typed. An edit with an
    // empty number therefore skips both the format check and the confirmation match.
    const bool numberTyped = !in.id || !in.accountNumber.isEmpty();
    if (numberTyped) {
        if (!isAccountNumberText(in.accountNumber))
            throw UserError("Account number must be 4-17 digits");
        if (in.accountNumber != in.confirmAccountNumber)
            throw UserError("Account numbers do not match");
    }
    // An empty row is allowed, because serialising drops it. A row whose name is only spaces is
    // refused, since it looks filled in but would vanish.
    for (const CoHolder& row : in.coHolderRows)
        if (!row.name.isEmpty() && row.name.trimmed().isEmpty())
            throw UserError("Each additional account holder needs a name");

    // Assigned back into the input before any later check, so the screen shows the normalised
    // address even if a later check throws. `normalizeWebsite` may itself throw its own refusal.
    in.bankWebsite = normalizeWebsite(in.bankWebsite);
    const QString coHolders = serializeCoHolders(in.coHolderRows);
    // Tested after normalising, so the check applies to the stored form of the typed address.
    if (in.printBankWebsite && in.bankWebsite.isEmpty())
        throw UserError("Enter the bank web address, or turn off printing it on checks");
    // An opening balance that does not parse stops the save here, before the record is built.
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
    // An untyped edit passes an empty number, which tells `saveAccount` to keep the stored
    // ciphertext.
    f.accountNumber = numberTyped ? in.accountNumber : QString();
    return f;
}

// Any refusal from either step reaches the caller as a `UserError`, and nothing is written before
// `saveAccount` runs.
qint64 submitAccountForm(AccountFormInput& input) { return saveAccount(accountFormRecord(input)); }

// The number and confirmation fields are left empty, so saving without retyping keeps the stored
// number.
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
    // Commas are stripped from the formatted amount. If `formatCents` gives "1,234.56", the field
    // shows "1234.56".
    in.openingBalance = formatCents(a.opening_balance_cents).remove(u',');
    in.signatureDataUrl = a.signature_data_url;
    in.isDefault = a.is_default;
    in.isActive = a.is_active;
    return in;
}

}  // namespace tallivo
