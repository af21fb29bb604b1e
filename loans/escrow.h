#pragma once

// Escrow: the bills paid from a loan's escrow balance and the money moved in and out of it. Only
// facts are stored; balances, ledgers, projections and required amounts are derived by the pure
// functions below (no database, no clock). The storage functions follow them.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/format/money.h"
#include "loans/loan_engine.h"

namespace tallivo {

class Database;

/// A bill paid from escrow (`escrow_items`).
struct EscrowItem {
    std::int64_t id = 0;  ///< 0 for an item not saved yet
    QString description;
    QString payee;
    Cents amountCents = 0;
    QString firstDueDate;
    QString frequency = QStringLiteral("annual");  ///< annual, semiannual, quarterly, monthly, once
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::EscrowItem, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

/// One occurrence of an item.
struct EscrowBill {
    QString date;
    std::int64_t itemId = 0;
    QString description;
    QString payee;
    Cents amountCents = 0;
};

/// An `escrow_events` row as read: every column, under its column name.
struct EscrowEventRow {
    std::int64_t id = 0;
    std::int64_t loan_id = 0;
    QString date;
    QString type;  ///< "deposit", "disbursement" or "refund"
    Cents amount_cents = 0;
    std::optional<std::int64_t> item_id;
    QString payee;
    QString memo;
    QString created_at;
    int credits_installments = 0;
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::EscrowEventRow, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

/// One movement of escrow money.
struct EscrowEntry {
    QString date;
    QString kind;  ///< "payment", "deposit", "disbursement" or "refund"
    QString description;
    Cents cents = 0;      ///< always positive
    QString key;          ///< "p" + loan event id, or "e" + escrow event id
    bool credit = false;  ///< a deposit that prepays installments
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::EscrowEntry, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

struct EscrowLedgerLine {
    QString date;
    QString kind;
    QString description;
    Cents inCents = 0;
    Cents outCents = 0;
    Cents balance = 0;  ///< after this line
    QString key;
};

struct EscrowLedger {
    QList<EscrowLedgerLine> lines;
    Cents balance = 0;     ///< final balance
    Cents minBalance = 0;  ///< lowest running balance, never above 0
    std::optional<EscrowLedgerLine> firstNegative;
};

/// The monthly escrow amount from an effective date on (`escrow_rates`).
struct EscrowRate {
    QString effective;
    Cents cents = 0;
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::EscrowRate, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

struct EscrowProjectionRow {
    QString date;
    Cents depositCents = 0;
    QList<EscrowBill> bills;
    Cents balance = 0;
};

struct EscrowProjection {
    QList<EscrowProjectionRow> rows;
    Cents minBalance = 0;
    std::optional<QString> minDate;  ///< none when the balance never went below the start
    Cents endBalance = 0;
};

struct RequiredEscrow {
    Cents monthlyCents = 0;
    Cents sustainCents = 0;
    Cents projectionCents = 0;
    Cents cushionCents = 0;
    Cents lumpSumCents = 0;
};

// ---- Pure functions ----

/// Months between occurrences: 12, 6, 3, 1, and 0 for "once" (and for an unknown frequency).
int frequencyMonths(const QString& frequency);
/// "Yearly", "Twice a year", "Quarterly", "Monthly", "One time"; the frequency itself otherwise.
QString frequencyLabel(const QString& frequency);
/// The frequencies in the order they are offered.
QStringList escrowFrequencies();

/// The item's bills dated after `after` and on or before `through`.
QList<EscrowBill> itemOccurrences(const EscrowItem& item, const QString& after,
                                  const QString& through);
/// Every item's bills in that span, by date and then by description (locale-aware).
QList<EscrowBill> escrowBills(const QList<EscrowItem>& items, const QString& after,
                              const QString& through);
/// Yearly total of the recurring bills.
Cents annualEscrowCents(const QList<EscrowItem>& items);
/// The next twelve months after `asOf` with `monthlyCents` deposited on each of `payDates`.
EscrowProjection projectEscrow(const QString& asOf, const QList<EscrowItem>& items,
                               const QStringList& payDates, Cents monthlyCents, Cents startBalance);
/// The smallest level monthly deposit that keeps the balance at or above the cushion on every
/// bill date of the next twelve months, and at least the yearly bills divided by twelve.
RequiredEscrow requiredEscrow(const QList<EscrowItem>& items, int cushionMonths,
                              const QString& asOf, Cents startBalance, const QStringList& payDates);
/// Payment escrow portions (in the given order), then one entry per escrow event row.
QList<EscrowEntry> escrowEntries(const QList<LoanEvent>& events,
                                 const QList<EscrowEventRow>& escrowEvents);
/// The ledger of the entries dated on or before `through` (all of them without a date).
EscrowLedger escrowLedger(const QList<EscrowEntry>& entries,
                          const std::optional<QString>& through = std::nullopt);
/// Throws UserError "Escrow would go negative on ..." when the ledger ever goes below zero.
void assertEscrowNonNegative(const QList<EscrowEntry>& entries);
/// The amount of the latest rate effective on or before `date`; 0 when there is none.
Cents rateInForce(const QList<EscrowRate>& rates, const QString& date);
/// Payment portions and prepayment deposits dated on or before `date`.
Cents escrowCredits(const QList<EscrowEntry>& entries, const QString& date);

// ---- Storage ----

/// An escrow event as a caller hands it in; left-out fields are stored as none, the empty text,
/// the empty text and 0, and left out of the audit detail.
struct NewEscrowEvent {
    QString date;
    QString type;  ///< "deposit", "disbursement" or "refund"
    Cents amountCents = 0;
    std::optional<std::int64_t> itemId;
    std::optional<QString> payee;
    std::optional<QString> memo;
    std::optional<bool> creditsInstallments;
};

/// The escrow settings to change; only the given ones are written.
struct EscrowSettingsChange {
    std::optional<bool> enabled;
    std::optional<Cents> monthlyCents;  ///< needs `effective`: the rate is recorded from that date
    std::optional<QString> effective;
    std::optional<int> cushionMonths;
};

/// By first due date, then description.
QList<EscrowItem> listEscrowItems(std::int64_t loanId);
/// Every loan's items by loan id, each list in the order listEscrowItems gives.
QHash<std::int64_t, QList<EscrowItem>> listAllEscrowItems(Database& db);
/// Inserts (item.id == 0) or updates the item of that loan; gives the item's id.
std::int64_t saveEscrowItem(std::int64_t loanId, const EscrowItem& item);
/// Deletes the item; its escrow events stay, no longer linked to it.
void deleteEscrowItem(std::int64_t itemId);
/// By date, then id.
QList<EscrowEventRow> listEscrowEvents(std::int64_t loanId);
/// Every loan's escrow events by loan id, each list by date, then id.
QHash<std::int64_t, QList<EscrowEventRow>> listAllEscrowEvents(Database& db);
/// Refuses (UserError, nothing written) an event that would take the balance below zero at any
/// time; gives the new id.
std::int64_t addEscrowEvent(std::int64_t loanId, const NewEscrowEvent& event,
                            const QList<LoanEvent>& loanEvents);
/// Refuses (UserError, nothing written) a delete that would take the balance below zero.
void deleteEscrowEvent(std::int64_t loanId, std::int64_t eventId,
                       const QList<LoanEvent>& loanEvents);
/// By effective date.
QList<EscrowRate> listEscrowRates(std::int64_t loanId);
/// Every loan's rates by loan id, each list by effective date.
QHash<std::int64_t, QList<EscrowRate>> listAllEscrowRates(Database& db);
void saveEscrowSettings(std::int64_t loanId, const EscrowSettingsChange& change);

// ---- Operations: what the escrow panel (or any other front end) does, as typed ----

/// A bill as its form gathers it.
struct EscrowBillInput {
    std::int64_t id = 0;  ///< 0 for a new bill
    QString description;
    QString payee;
    QString amount;  ///< as typed ("1,200.00")
    QString frequency = QStringLiteral("annual");
    QString firstDueDate;  ///< yyyy-mm-dd; empty when the field holds no date
};

/// A stored bill as its form shows it: the amount without thousands separators, so the field
/// reads back as shown; a bill not saved yet (id 0) shows no amount.
EscrowBillInput escrowBillInput(const EscrowItem& item);

/// Saves a bill of the loan: refuses (UserError, nothing written) an empty description
/// ("Description is required"), an amount not above zero ("Enter a valid amount") and a missing
/// due date ("Pick the next due date"); then saveEscrowItem (the item and its audit row in one
/// transaction). Gives the bill's id.
std::int64_t saveEscrowBill(std::int64_t loanId, const EscrowBillInput& input);

/// What an escrow entry records: a bill paid, a deposit (opening or shortage), a deposit that
/// prepays installments, a refund of surplus.
enum class EscrowRecordKind { PayBill, Deposit, PrepayInstallments, Refund };

/// An escrow entry as the Record form gathers it.
struct EscrowRecordInput {
    EscrowRecordKind kind = EscrowRecordKind::PayBill;
    QString date;                        ///< yyyy-mm-dd; empty when the field holds no date
    QString amount;                      ///< as typed
    std::optional<std::int64_t> itemId;  ///< the bill paid; only a PayBill keeps it
    QString payee;
    QString memo;
};

/// Records an escrow entry: refuses (UserError, nothing written) an amount not above zero
/// ("Enter a valid amount"), a date that is not a real date (the words of every date field) and
/// an entry that would take the balance below zero ("Escrow would go negative on ..."); then
/// the event and its audit row in one transaction (addEscrowEvent). Gives the amount recorded.
Cents recordEscrowEntry(std::int64_t loanId, const EscrowRecordInput& input,
                        const QList<LoanEvent>& loanEvents);

}  // namespace tallivo
