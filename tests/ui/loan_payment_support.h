/*
 * Builds loans for the loan screen tests through the store's own save operations. A LoanSpec holds
 * defaults for a 10,000.00 loan at 6% over 12 months from 2025-01-15 at 860.66 a month, and tests
 * override only the fields they name with designated initializers. makeLoan saves the loan with a
 * fixed address and returns its id, and pay records one entry of any type.
 */
#pragma once

// Loans stored through the real operations for the loan screen tests.

#include "check_road_support.h"
#include "loans/escrow.h"
#include "loans/loan_store.h"

namespace tallivo::test {

struct LoanSpec {
    QString borrower = QStringLiteral("Dana Reyes");
    Cents principal = 1000000;
    double rate = 6.0;
    QString origination = QStringLiteral("2025-01-15");
    QString firstPayment = QStringLiteral("2025-02-15");
    int term = 12;
    Cents payment = 86066;
    Cents escrowMonthly = 0;  ///< escrow on from origination when above 0
};

inline qint64 makeLoan(const LoanSpec& s) {
    Loan l;
    l.borrower_name = s.borrower;
    l.address1 = QStringLiteral("12 Elm St");
    l.city = QStringLiteral("Springfield");
    l.state = QStringLiteral("IL");
    l.zip = QStringLiteral("62701");
    l.principal_cents = s.principal;
    l.annual_rate_pct = s.rate;
    l.origination_date = s.origination;
    l.first_payment_date = s.firstPayment;
    l.term_months = s.term;
    l.payment_cents = s.payment;
    const qint64 id = saveLoan(l);
    // Escrow settings need the id that saveLoan returns, so they are saved afterwards, taking
    // effect from the origination date; a zero monthly amount leaves escrow off.
    if (s.escrowMonthly > 0) {
        EscrowSettingsChange c;
        c.enabled = true;
        c.monthlyCents = s.escrowMonthly;
        c.effective = s.origination;
        saveEscrowSettings(id, c);
    }
    return id;
}

inline qint64 pay(qint64 loan, const QString& date, Cents cents,
                  LoanEventType type = LoanEventType::Payment, Cents escrow = 0) {
    NewLoanEvent e;
    e.date = date;
    e.type = type;
    e.amountCents = cents;
    // Escrow defaults to 0 cents here, so every entry made through pay carries an explicit escrow
    // amount rather than none.
    e.escrowCents = escrow;
    return addLoanEvent(loan, e);
}

}  // namespace tallivo::test
