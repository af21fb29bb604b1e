#pragma once

// The loan engine: pure functions that turn a loan's terms and its recorded events into every
// derived figure (interest charges, allocations, balances, payoff, schedules). Nothing derived is
// stored anywhere; callers recompute as of an explicit date. The engine reads no database, clock
// or settings, and never throws on data: what it cannot apply comes back as warning texts.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/format/money.h"

namespace tallivo {

/// The engine's view of a loan (the seven term columns of a `loans` row).
struct LoanTerms {
    Cents principalCents = 0;
    double annualRatePct = 0.0;  ///< 6 means 6 % a year
    QString originationDate;
    QString firstPaymentDate;  ///< its day of the month anchors every later due date
    int termMonths = 0;
    Cents paymentCents = 0;  ///< regular monthly principal-and-interest payment
    QString dayCount = QStringLiteral("30/360");  ///< "30/360" or "actual/365"
};

/// One recorded `loan_events` row. The type comes as its stored word (loanEventTypeText): the
/// engine's callers, its reference tests and benchmarks hand events in as text, and the engine
/// reads the word into a LoanEventType where it orders them.
struct LoanEvent {
    std::int64_t id = 0;
    QString date;
    QString type;           ///< "payment", "extra_principal" or "advance"
    Cents amountCents = 0;  ///< for a payment: the principal-and-interest part only
    QString memo;
    Cents escrowCents = 0;  ///< escrow carried with a payment; the engine ignores it
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::LoanEvent, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

/// One row of a ledger or schedule.
struct ScheduleLine {
    QString date;
    QString kind;  ///< "origination", "interest", "payment", "extra_principal" or "advance"
    QString description;
    Cents chargeCents = 0;
    Cents paymentCents = 0;
    Cents toInterestCents = 0;
    Cents toPrincipalCents = 0;  ///< an advance carries the negative of the amount lent
    Cents principalBalance = 0;
    Cents interestBalance = 0;
    bool projected = false;
    std::optional<std::int64_t> eventId;  ///< set on lines made from a recorded event
    std::optional<Cents> escrowCents;     ///< set on payment lines by withEscrowPortions
};

/// The result of a computation as of a date.
struct LoanState {
    QList<ScheduleLine> lines;
    Cents principal = 0;
    Cents interestDue = 0;      ///< billed and not yet paid ("posted")
    Cents accruedInterest = 0;  ///< earned after the last billing, whole cents
    Cents payoffCents = 0;
    double perDiemCents = 0.0;  ///< one day's interest on the principal, unrounded
    std::optional<QString> nextDueDate;
    bool paidOff = false;
    QStringList warnings;
};

struct ScheduleTotals {
    Cents interest = 0;  ///< sum of chargeCents
    Cents paid = 0;      ///< sum of paymentCents
};

/// The first `count` due dates: the first payment date plus 0, 1, 2... months, each anchored on the
/// first payment date's day so the day never drifts.
QStringList dueDates(const LoanTerms& terms, int count);

/// The level monthly payment that amortises `principalCents` over `months` (a zero rate divides
/// evenly, rounding up to the next cent).
Cents levelPayment(Cents principalCents, double annualRatePct, int months);

/// The payment the new loan form suggests; for actual/365 with interest, the payment whose final
/// scheduled payment comes closest to itself. `terms.paymentCents` is not used.
Cents suggestPayment(const LoanTerms& terms);

/// Ledger, balances and payoff as of `asOf`; with `project`, the lines continue past `asOf` with
/// the scheduled payments and interest that would follow (the other figures stay those as of
/// `asOf`).
LoanState computeLoan(const LoanTerms& terms, const QList<LoanEvent>& events, const QString& asOf,
                      bool project = false);

/// The figures of computeLoan without projection (balances, payoff, per-diem, next due date,
/// warnings), with no lines: for callers that show only where a loan stands.
LoanState computeLoanFigures(const LoanTerms& terms, const QList<LoanEvent>& events,
                             const QString& asOf);

/// The schedule as originally written: no events, as of origination, projected.
LoanState amortizationSchedule(const LoanTerms& terms);

/// Recorded history up to `asOf`, then the regular payments that would follow.
LoanState projectLoan(const LoanTerms& terms, const QList<LoanEvent>& events, const QString& asOf);

ScheduleTotals scheduleTotals(const QList<ScheduleLine>& lines);

/// Gives every payment line its escrow portion: a recorded payment takes its event's escrowCents
/// (0 when the event is not in `events`), a projected one the fixed amount.
QList<ScheduleLine> withEscrowPortions(QList<ScheduleLine> lines, const QList<LoanEvent>& events,
                                       Cents escrowPerPayment);

/// As above, a projected payment taking `escrowFor(line date)`.
QList<ScheduleLine> withEscrowPortions(QList<ScheduleLine> lines, const QList<LoanEvent>& events,
                                       const std::function<Cents(const QString&)>& escrowFor);

}  // namespace tallivo
