#pragma once

// Everything a screen or document needs about one loan on one date. The computations are pure
// (plain structs in, no database, no clock); only loadLoanBundle reads storage.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/format/money.h"
#include "loans/escrow.h"
#include "loans/lender.h"
#include "loans/loan_engine.h"
#include "loans/loan_store.h"

namespace tallivo {

class Database;

/// A loan with everything recorded about it, loaded together.
struct LoanBundle {
    Loan loan;
    LoanTerms terms;
    QList<LoanEvent> events;          ///< by date, then id
    QList<EscrowRate> rates;          ///< by effective date
    QList<EscrowItem> items;          ///< by first due date, then description
    QList<EscrowEventRow> escrowEvs;  ///< by date, then id
    QList<EscrowEntry> raw;           ///< escrowEntries of events and escrowEvs
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::LoanBundle, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

struct AmountDue {
    std::optional<QString> dueDate;  ///< the current installment; none when paid off or past term
    Cents pastDueCents = 0;          ///< piPastDue + escrowPastDue
    Cents piPastDue = 0;
    Cents escrowPastDue = 0;
    Cents currentPICents = 0;
    Cents currentEscrowCents = 0;
    Cents totalCents = 0;
};

/// A loan's payments read once into day numbers, for amount-due questions that should not read
/// a date text per payment each time.
struct PaymentDays {
    std::vector<std::pair<std::int32_t, Cents>> byDay;  ///< readable dates: day number, amount
    QList<std::pair<QString, Cents>> unreadable;         ///< dates that are not dates, as stored
};

struct LoanSnapshot {
    LoanState state;
    AmountDue due;
    Cents escrowBalance = 0;  ///< computed whether or not escrow is on
    Cents escrowNow = 0;      ///< monthly escrow amount in force on the date
};

/// A name with up to three address lines and a formatted phone, as printed on documents.
struct AddressBlock {
    QString name;
    QStringList lines;
    QString phone;
};

struct StatementSummary {
    Cents previousPrincipal = 0;
    Cents paymentsToPrincipal = 0;
    Cents advances = 0;  ///< positive
    Cents newPrincipal = 0;
    Cents interestCharged = 0;
    Cents interestPaid = 0;
    Cents interestOwed = 0;  ///< billed and unpaid plus accrued
    Cents payoff = 0;
};

struct StatementYtd {
    QString year;
    Cents interestPaid = 0;
    Cents principalPaid = 0;
    Cents escrowPaid = 0;
    Cents escrowDisbursed = 0;
};

struct StatementEscrow {
    Cents balance = 0;
    Cents monthlyCents = 0;
    QList<EscrowLedgerLine> activity;  ///< ledger lines of the period
    QList<EscrowBill> upcoming;        ///< bills of the next three months, by date only
};

/// The statement for one loan and period (both ends inclusive).
struct StatementData {
    AddressBlock lender;
    AddressBlock borrower;
    QString loanNumber;
    QString from;
    QString to;
    QString message;
    QString rateLabel;
    Cents originalPrincipal = 0;
    Cents paymentPI = 0;
    Cents paymentEscrow = 0;  ///< 0 when escrow is off
    QString dayCount;
    StatementSummary summary;
    AmountDue due;
    QList<ScheduleLine> activity;  ///< with escrow on, payment lines carry escrowCents
    StatementYtd ytd;
    std::optional<StatementEscrow> escrow;  ///< none when escrow is off
    QStringList warnings;
};

/// The loan with its events, rates, items and escrow events; none when there is no such loan.
std::optional<LoanBundle> loadLoanBundle(std::int64_t loanId);
/// Every loan's bundle, in the order of listLoans, read with one statement per table.
QList<LoanBundle> loadLoanBundles();
/// As above over a given connection (a worker thread's own, so the window's never waits).
QList<LoanBundle> loadLoanBundles(Database& db);
/// Assembles a bundle from what was read (derives terms and raw).
LoanBundle makeLoanBundle(Loan loan, QList<LoanEvent> events, QList<EscrowRate> rates,
                          QList<EscrowItem> items, QList<EscrowEventRow> escrowEvs);

/// What is owed as of `asOf`: past due and current, principal and interest and escrow. `rates`
/// is empty when escrow is off.
AmountDue amountDue(const LoanTerms& terms, const QList<LoanEvent>& events,
                    const QList<EscrowRate>& rates, Cents escrowCreditsCents, const QString& asOf,
                    Cents payoffCents);
/// The payment events of `events`, their dates read into day numbers.
PaymentDays paymentDays(const QList<LoanEvent>& events);
/// amountDue with the payments already read: no text is read or made per installment or
/// payment.
AmountDue amountDue(const LoanTerms& terms, const PaymentDays& payments,
                    const QList<EscrowRate>& rates, Cents escrowCreditsCents, const QString& asOf,
                    Cents payoffCents);
/// The monthly escrow amount in force on the date (0 when escrow is off).
Cents escrowNow(const LoanBundle& bundle, const QString& date);
LoanSnapshot loanSnapshot(const LoanBundle& bundle, const QString& date);
AddressBlock borrowerBlock(const Loan& loan);
AddressBlock lenderBlock(const LenderProfile& lender);
/// "L-" and the id padded to four digits: L-0007, L-12345.
QString loanNumber(std::int64_t loanId);
/// The rate as the shortest decimal that reads back as the same number, then "%": 6%, 6.5%.
QString rateLabel(double annualRatePct);
StatementData statementFor(const LoanBundle& bundle, const LenderProfile& lender,
                           const QString& from, const QString& to);

}  // namespace tallivo
