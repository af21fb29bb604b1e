#pragma once

// Storage of loans and their events. Only facts are written here; every derived figure comes from
// the engine. Each write commits together with its audit row.

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/db/database.h"
#include "core/format/money.h"
#include "loans/loan_engine.h"
#include "loans/loan_types.h"

namespace tallivo {

/// A `loans` row as read: every column, under its column name.
struct Loan {
    std::int64_t id = 0;  ///< 0 for a loan not saved yet
    QString borrower_name;
    QString address1;
    QString address2;
    QString city;
    QString state;
    QString zip;
    QString phone;
    QString email;
    QString notes;
    Cents principal_cents = 0;
    double annual_rate_pct = 0.0;
    QString origination_date;
    QString first_payment_date;
    int term_months = 0;
    Cents payment_cents = 0;
    QString day_count = QStringLiteral("30/360");
    LoanStatus status = LoanStatus::Active;
    QString created_at;
    int escrow_enabled = 0;
    Cents escrow_monthly_cents = 0;
    int escrow_cushion_months = 0;
    std::optional<std::int64_t> contact_id;
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::Loan, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

/// The engine's seven term fields of a loan.
LoanTerms loanTerms(const Loan& loan);

/// A loan event as a caller hands it in: memo and escrow portion may be left out.
struct NewLoanEvent {
    QString date;
    LoanEventType type = LoanEventType::Payment;
    Cents amountCents = 0;
    std::optional<QString> memo;
    std::optional<Cents> escrowCents;
};

/// All loans: active ones first, then by borrower name in binary text order.
QList<Loan> listLoans();
/// The same read on a given connection (a worker's own).
QList<Loan> listLoans(Database& db);
std::optional<Loan> getLoan(std::int64_t loanId);
/// Inserts (loan.id == 0) or updates the seventeen writable fields; gives the loan's id.
std::int64_t saveLoan(const Loan& loan);
/// Closes or reopens the loan; writes no audit row.
void setLoanStatus(std::int64_t loanId, LoanStatus status);
/// Deletes the loan with its events, escrow items, escrow events and rates; the audit row keeps
/// a copy of the loan row.
void deleteLoan(std::int64_t loanId);

/// The loan's events by date, then by id. An event carries its type as the engine takes it (the
/// stored word); a word the store does not know throws DbError on read.
QList<LoanEvent> listLoanEvents(std::int64_t loanId);
/// Every loan's events, keyed by loan id, each list by date, then by id (one read for all).
QHash<std::int64_t, QList<LoanEvent>> listAllLoanEvents();
QHash<std::int64_t, QList<LoanEvent>> listAllLoanEvents(Database& db);
std::int64_t addLoanEvent(std::int64_t loanId, const NewLoanEvent& event);
void deleteLoanEvent(std::int64_t eventId);

}  // namespace tallivo
