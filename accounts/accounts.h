#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tallivo {

class Database;

using Cents = std::int64_t;

/// A further holder of an account: joiner "and", "or" or "and/or", and a trimmed non-empty name.
struct CoHolder {
    QString joiner = QStringLiteral("and");
    QString name;
    bool operator==(const CoHolder&) const = default;
};

/// One row of `accounts`; fields carry the column names and stand in column order.
/// `co_holders` is the raw JSON text as stored; read it with parseCoHolders().
/// Flags (is_default, is_active, print_bank_*) are 0/1 in the database and bool here.
struct Account {
    qint64 id = 0;
    QString name;
    QString holder_name;
    QString holder_address1;
    QString holder_address2;
    QString holder_city;
    QString holder_state;
    QString holder_zip;
    QString holder_phone;
    QString bank_name;
    QString bank_address1;
    QString bank_city;
    QString bank_state;
    QString bank_zip;
    QString routing_number;
    QString account_number_enc;  ///< ciphertext; decrypt only to print or compare
    QString account_last4;
    QString fractional_routing;
    QString account_type = QStringLiteral("checking");
    qint64 next_check_number = 1001;
    Cents opening_balance_cents = 0;
    std::optional<QString> signature_data_url;
    bool is_default = false;
    bool is_active = true;
    QString created_at;
    QString updated_at;
    QString co_holders = QStringLiteral("[]");
    QString bank_website;
    bool print_bank_address = true;
    bool print_bank_website = false;
    std::optional<QString> account_fingerprint;
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::Account, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

/// The input of saveAccount: the 25 editable columns (same names and order as the table),
/// the row id when editing, and the plain account number as typed (may be empty when editing).
struct AccountForm {
    std::optional<qint64> id;
    QString name;
    QString holder_name;
    QString holder_address1;
    QString holder_address2;
    QString holder_city;
    QString holder_state;
    QString holder_zip;
    QString holder_phone;
    QString bank_name;
    QString bank_address1;
    QString bank_city;
    QString bank_state;
    QString bank_zip;
    QString routing_number;
    QString fractional_routing;
    QString account_type = QStringLiteral("checking");
    qint64 next_check_number = 1001;
    Cents opening_balance_cents = 0;
    std::optional<QString> signature_data_url;
    QString co_holders = QStringLiteral("[]");
    QString bank_website;
    bool print_bank_address = true;
    bool print_bank_website = false;
    bool is_default = false;
    bool is_active = true;
    QString accountNumber;
};

/// The account form as typed on the Accounts screen, before the save steps run.
struct AccountFormInput {
    std::optional<qint64> id;  ///< set when editing
    QString name;
    QString accountType = QStringLiteral("checking");
    QString holderName;
    QList<CoHolder> coHolderRows;  ///< rows as shown, names untrimmed
    QString holderAddress1;
    QString holderAddress2;
    QString holderCity;
    QString holderState;
    QString holderZip;
    QString holderPhone;
    QString bankName;
    QString bankWebsite;  ///< replaced by its normalised form once that step has passed
    bool printBankAddress = true;
    bool printBankWebsite = false;
    QString bankAddress1;
    QString bankCity;
    QString bankState;
    QString bankZip;
    QString routingNumber;
    QString fractionalRouting;
    QString accountNumber;
    QString confirmAccountNumber;
    qint64 nextCheckNumber = 1001;
    QString openingBalance = QStringLiteral("0.00");
    std::optional<QString> signatureDataUrl;
    bool isDefault = false;
    bool isActive =
        true;  ///< no field on the form: new accounts are active, edits keep the stored value
};

/// A pair of old accounts found to be the same bank account by backfillFingerprints.
struct FingerprintClash {
    QString account;  ///< the account left without a fingerprint
    QString sameAs;   ///< the account that already has it
};

// --- co-holders and printed blocks (pure) ---

/// Lenient: non-JSON or non-array gives an empty list; unknown joiners read "and"; names
/// trimmed; empty names dropped; at most 3.
QList<CoHolder> parseCoHolders(const QString& json);
/// JSON array text with keys in the order joiner, name; trimmed names, empty dropped, at most 3.
QString serializeCoHolders(const QList<CoHolder>& coHolders);
/// "John Smith and Jane Smith or Bob Jones".
QString holderNameLine(const QString& holderName, const QList<CoHolder>& coHolders);
/// The lines printed under the bank name.
QStringList bankBlockLines(const Account& account);
/// The web address printed beside the first bank line, or empty.
QString bankBlockWebsite(const Account& account);
/// The address without a leading http:// or https:// (any case) and without one trailing "/".
QString websiteDisplay(const QString& url);
/// The stored form of a typed web address (empty for empty); throws UserError on a refusal.
QString normalizeWebsite(const QString& typed);

// --- store ---

/// Default account first, then by name in character-code order.
QList<Account> listAccounts(bool includeInactive = false);
/// As above over a given connection (a worker thread's own).
QList<Account> listAccounts(Database& db, bool includeInactive = false);
std::optional<Account> getAccount(qint64 id);
/// Saves the form record and gives back the id. Refusals throw UserError and write nothing.
qint64 saveAccount(const AccountForm& form);
/// Sets is_active to 1 or 0; writes no audit row.
void setAccountActive(qint64 id, bool active);
/// The fingerprint of the record's bank account, or none when no number is available.
/// Throws UserError with the duplicate message when another account already holds it.
std::optional<QString> checkDuplicateAccount(const AccountForm& form);
/// Fills missing fingerprints; gives back the clashes found.
QList<FingerprintClash> backfillFingerprints();

// --- the Accounts screen's save steps ---

/// Runs the form's checks in order and turns the input into the record saveAccount takes.
/// Throws UserError with the first message. On the way, input.bankWebsite becomes its
/// normalised form (the screen shows it), also when a later step refuses.
AccountForm accountFormRecord(AccountFormInput& input);
/// accountFormRecord, then saveAccount: the saved id, or UserError with the first message.
qint64 submitAccountForm(AccountFormInput& input);
/// The input filled from a stored account, as the form shows it when editing
/// (empty number fields, co-holder rows parsed, opening balance without commas).
AccountFormInput accountFormInputFrom(const Account& account);

}  // namespace tallivo
