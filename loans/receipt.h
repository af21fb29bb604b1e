#pragma once

// Receipts are derived, never stored: the payments, extra principal payments and escrow deposits
// of a loan with the allocation and balances the engine gives as of a date.

#include <QList>
#include <QString>
#include <QStringList>

#include "core/format/money.h"
#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "loans/loan_engine.h"

namespace tallivo {

struct ReceiptLine {
    QString key;  ///< "p" + loan event id, or "e" + escrow event id; printed as R-P12
    QString date;
    QString kind;         ///< "payment", "extra_principal" or "escrow_deposit"
    QString description;  ///< "Payment", "Extra principal", "Escrow prepayment", "Escrow deposit"
    Cents totalCents = 0;
    Cents toInterestCents = 0;
    Cents toPrincipalCents = 0;
    Cents toEscrowCents = 0;
    Cents principalBalance = 0;  ///< just after the receipt
    Cents interestBalance = 0;   ///< billed interest still owed at that point
    Cents escrowBalance = 0;     ///< at the end of the receipt's date
    QString memo;
};

struct ReceiptTotals {
    Cents total = 0;
    Cents interest = 0;
    Cents principal = 0;
    Cents escrow = 0;
};

/// How a payment not yet recorded would be applied.
struct PaymentPreview {
    Cents toInterest = 0;
    Cents toPrincipal = 0;
    Cents toEscrow = 0;
    Cents principalAfter = 0;
    Cents interestOwedAfter = 0;
    QStringList warnings;
    bool paidOff = false;
    Cents escrowAfter = 0;
};

/// One receipt as printed.
struct ReceiptPrint {
    AddressBlock lender;
    AddressBlock borrower;
    QString loanNumber;
    ReceiptLine line;
    bool escrowOn = false;  ///< the receipt also shows the escrow balance
};

/// A list of receipts over a period as printed.
struct PaymentsReceivedPrint {
    AddressBlock lender;
    AddressBlock borrower;
    QString loanNumber;
    QString from;
    QString to;
    QList<ReceiptLine> lines;
    bool escrowOn = false;
    QString printed;  ///< today's date
};

/// The receipts as of `asOf`, oldest first; on one date payments, extra principal, deposits, then
/// by key as text.
QList<ReceiptLine> receiptLines(const LoanTerms& terms, const QList<LoanEvent>& events,
                                const QList<EscrowEntry>& escrowEntries, const QString& asOf);
/// As above from the loan already computed as of `asOf` without projection (a snapshot's state),
/// for callers that hold it and need not compute it again.
QList<ReceiptLine> receiptLines(const LoanTerms& terms, const QList<LoanEvent>& events,
                                const QList<EscrowEntry>& escrowEntries, const QString& asOf,
                                const LoanState& history);
ReceiptTotals receiptTotals(const QList<ReceiptLine>& lines);
/// The candidate (its id unused) appended after the recorded events, computed as of the later of
/// `asOf` and its date.
PaymentPreview previewPayment(const LoanTerms& terms, const QList<LoanEvent>& events,
                              const QList<EscrowEntry>& escrowEntries, const LoanEvent& candidate,
                              const QString& asOf);

}  // namespace tallivo
