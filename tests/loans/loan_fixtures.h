/*
 * Builds loan records in memory so tests can exercise the pure loan and escrow computations
 * without a database. tenThousandLoan gives the plain loan record, with escrow fields set only
 * when asked. tenThousandBundle wraps that record, the given events, a rate list and escrow items
 * through makeLoanBundle. loanEvent and escrowRow put their arguments into the record types' field
 * layout.
 */
#pragma once

// Plain loan records for the pure computations: no database involved.

#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"

namespace tallivo::test {

/// 10,000.00 at 6 % 30/360 over twelve months, payment 860.66, first due 2024-02-15.
inline Loan tenThousandLoan(bool escrowOn) {
    Loan l;
    l.id = 7;
    l.borrower_name = QStringLiteral("Dana Reyes");
    l.address1 = QStringLiteral("12 Elm St");
    l.city = QStringLiteral("Springfield");
    l.state = QStringLiteral("IL");
    l.zip = QStringLiteral("62701");
    l.phone = QStringLiteral("5551234567");
    l.principal_cents = 1000000;
    l.annual_rate_pct = 6.0;
    l.origination_date = QStringLiteral("2024-01-15");
    l.first_payment_date = QStringLiteral("2024-02-15");
    l.term_months = 12;
    l.payment_cents = 86066;
    // The escrow flag is stored as an integer 1 or 0, and the monthly amount is 200.00 only when
    // escrow is on, so a loan without escrow carries zero.
    l.escrow_enabled = escrowOn ? 1 : 0;
    l.escrow_monthly_cents = escrowOn ? 20000 : 0;
    return l;
}

inline LoanEvent loanEvent(std::int64_t id, const QString& date, const QString& type, Cents cents,
                           Cents escrow = 0, const QString& memo = {}) {
    // Escrow comes before memo in this helper's arguments, while LoanEvent keeps memo before
    // escrow.
    return LoanEvent{id, date, type, cents, memo, escrow};
}

inline EscrowEventRow escrowRow(std::int64_t id, const QString& date, const QString& type,
                                Cents cents, bool credits = false, const QString& memo = {}) {
    EscrowEventRow r;
    r.id = id;
    r.date = date;
    r.type = type;
    r.amount_cents = cents;
    r.memo = memo;
    // The bool becomes the integer 1 or 0 that the row stores.
    r.credits_installments = credits ? 1 : 0;
    return r;
}

/// The ten-thousand loan with 200.00 a month of escrow from origination when escrow is on.
inline LoanBundle tenThousandBundle(bool escrowOn, QList<LoanEvent> events = {},
                                    QList<EscrowEventRow> escrowEvents = {},
                                    QList<EscrowItem> items = {}) {
    QList<EscrowRate> rates;
    // With escrow on, one rate of 200.00 takes effect on the origination date, matching the loan's
    // own monthly figure; with escrow off the rate list stays empty.
    if (escrowOn) rates << EscrowRate{QStringLiteral("2024-01-15"), 20000};
    // The lists are moved into the bundle, so the caller's defaults or temporaries are consumed
    // here.
    return makeLoanBundle(tenThousandLoan(escrowOn), std::move(events), std::move(rates),
                          std::move(items), std::move(escrowEvents));
}

}  // namespace tallivo::test
