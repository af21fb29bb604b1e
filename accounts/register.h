#pragma once

#include <QAnyStringView>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace tallivo {

class Database;

using Cents = std::int64_t;

/// The kind of a register entry. Stored as its text ("check", "deposit", ...): entryTypeText
/// and entryTypeFromText are the only conversions.
enum class EntryType : quint8 { Check, Deposit, Withdrawal, Ach, Transfer, Interest, Adjustment };

/// Where an entry stands. Stored as its text ("pending", "queued", ...): entryStatusText and
/// entryStatusFromText are the only conversions.
enum class EntryStatus : quint8 { Pending, Queued, Printed, Cleared, Voided };

/// One row of `transactions`; fields carry the column names and stand in column order.
struct Transaction {
    qint64 id = 0;
    qint64 account_id = 0;
    EntryType type = EntryType::Check;
    std::optional<qint64> check_number;
    QString date;  ///< yyyy-mm-dd
    QString payee;
    QString memo;
    QString category;
    Cents amount_cents = 0;  ///< never negative; the type decides the sign
    EntryStatus status = EntryStatus::Pending;
    std::optional<QString> printed_at;
    std::optional<QString> cleared_at;
    std::optional<QString> voided_at;
    std::optional<QString> void_reason;
    QString created_at;
    std::optional<qint64> contact_id;
};

}  // namespace tallivo
// Every member can be moved by memmove (QString is a pointer to shared data, std::optional of it
// holds no pointer to itself), so a growing QList<Transaction> reallocates in place instead of
// moving each record.
Q_DECLARE_TYPEINFO(tallivo::Transaction, Q_RELOCATABLE_TYPE);
namespace tallivo {

/// The entry types in the order the entry form offers them.
const QList<EntryType>& entryTypes();
/// What the user reads for the type: "Check", "Deposit", "Withdrawal", "Epay/ACH", ...
QString entryTypeLabel(EntryType type);
/// check, withdrawal, ach, transfer and adjustment lower the balance.
bool isDebitType(EntryType type);

/// The type as the `type` column, audit details and exports hold it ("check", "ach", ...).
QString entryTypeText(EntryType type);
/// The type a stored text names; any other text is corrupt data and throws DbError.
EntryType entryTypeFromText(QAnyStringView text);
/// The status as the `status` column and exports hold it ("pending", "queued", ...).
QString entryStatusText(EntryStatus status);
/// The status a stored text names; any other text is corrupt data and throws DbError.
EntryStatus entryStatusFromText(QAnyStringView text);

/// Each filter applies only when set. The search text goes into LIKE unescaped, so "%" and "_"
/// in it are wildcards.
struct TransactionFilters {
    std::optional<qint64> accountId;
    std::optional<EntryStatus> status;
    std::optional<QString> search;
};

struct EntryInput {
    qint64 accountId = 0;
    EntryType type = EntryType::Check;
    QString date;
    QString payee;
    QString memo;
    QString category;
    Cents amountCents = 0;
};

struct EntryResult {
    qint64 id = 0;
    std::optional<qint64> checkNumber;  ///< none for types other than check
};

struct DeletionResult {
    qint64 deleted = 0;
    QList<qint64> numbersReused;  ///< check numbers given back, highest first
};

/// Newest date first, then highest id first.
QList<Transaction> listTransactions(const TransactionFilters& filters = {});
/// As above over a given connection (a worker thread's own, so the window never waits).
QList<Transaction> listTransactions(Database& db, const TransactionFilters& filters);
std::optional<Transaction> getTransaction(qint64 id);
/// 0 for a voided entry, minus the amount for a debit type, else the amount.
Cents signedAmount(const Transaction& entry);
/// How many entries have the status, counted by the database: the dashboard shows the count of
/// tens of thousands of entries without reading them.
qint64 countTransactions(EntryStatus status);
qint64 countTransactions(Database& db, EntryStatus status);
/// Opening balance (0 for a missing account) plus signedAmount of every entry of the account.
Cents accountBalance(qint64 accountId);
Cents accountBalance(Database& db, qint64 accountId);
/// Takes the account's next check number in one statement; a missing account is refused with
/// UserError "That account no longer exists" and nothing changes.
qint64 takeCheckNumber(qint64 accountId);
/// Inserts an entry (a check takes a number and starts "queued"; others start "pending") with
/// its audit row, in one transaction. A check whose number clashes with an existing one fails
/// with the database's error, but the counter stays past that number (when this is the
/// outermost transaction), so the next attempt takes the following one.
EntryResult addEntry(const EntryInput& input);
/// An entry typed into the Register's entry form (or given to any other front end), as typed.
struct RegisterEntryInput {
    qint64 accountId = 0;
    EntryType type = EntryType::Deposit;
    QString date;  ///< yyyy-mm-dd; empty when the field holds no date
    QString description;
    QString amount;  ///< as typed ("1,200.00")
};

/// Records an entry typed into the register: refuses (UserError, nothing written) an amount that
/// is not above zero ("Enter a valid amount"), a check ("Use Write Check to create checks": a
/// check takes its number and prints through Write Check) and an entry without a real date
/// ("Enter a valid date": it would sort below every dated entry and distort the running
/// balance); then writes it with its audit row in one transaction (addEntry).
EntryResult recordEntry(const RegisterEntryInput& input);

/// Queued or printed entries become printed now; an audit row for every id, naming the document
/// they were printed to when there is one; all in one transaction.
void markPrinted(const QList<qint64>& ids, bool reprint = false,
                 const QString& document = QString());
/// Whether checks were marked printed to the document of that file name (their marks committed).
bool checksPrintedTo(const QString& document);
/// queued -> pending.
void unqueueCheck(qint64 id);
/// A check that is pending or printed -> queued; printed_at untouched.
void requeueCheck(qint64 id);
/// Links the entry to a saved contact (or unlinks it with nullopt); writes no audit row, as the
/// link only records whom the entry was written to.
void setEntryContact(qint64 id, std::optional<qint64> contactId);
/// Not for voided entries: yes -> cleared now, no -> pending.
void setCleared(qint64 id, bool cleared);
/// Voids the entry with its audit row, in one transaction; a reason left empty (or blank) is
/// stored as "Voided".
void voidEntry(qint64 id, const QString& reason);
/// Deletes the entries, highest check number first, giving back numbers of the latest
/// never-printed checks.
DeletionResult deleteEntries(const QList<qint64>& ids);

/// The balance after each entry of a register listed newest first, starting from `opening`.
QList<Cents> runningBalances(const QList<Transaction>& newestFirst, Cents opening);
/// Queued checks in print order: check number from lowest (no number counts as 0), equal numbers
/// keeping the register order.
QList<Transaction> queueOrder(QList<Transaction> registerOrder);
/// Distinct account ids in the order each first occurs in the list.
QList<qint64> accountsInOrder(const QList<Transaction>& queue);

}  // namespace tallivo
