#pragma once

#include <QString>
#include <cstdint>

#include "core/format/money.h"
#include "loans/loan_bundle.h"

namespace tallivo {

/// What the Accept payment form gathers, as typed.
struct PaymentInput {
    enum class Kind { Payment, ExtraPrincipal, Advance, PrepayEscrow };
    Kind kind = Kind::Payment;
    QString date;        ///< yyyy-mm-dd; empty when the date field holds no date
    QString amount;      ///< as typed ("1,200.00")
    QString escrow;      ///< the escrow part of a payment as typed; empty for none
    QString memo;
};

/// A recorded payment: the key of its receipt line ("p12" for a loan event, "e7" for an escrow
/// prepayment), for the screen to find it in the re-read loan.
struct RecordedPayment {
    QString receiptKey;
    Cents amountCents = 0;
    Cents escrowCents = 0;
};

/// Accepts a payment on the loan as the Accept payment screen and any other front end takes it:
/// refuses (UserError, nothing written) an amount that is not above zero ("Enter an amount"),
/// an escrow part that is not an amount ("Escrow amount is not valid"), a date before the loan
/// ("Date is before the loan date"), and, except for an advance, an amount the loan engine warns
/// about (its warning, then how to pay it off exactly); then writes the event with its audit row
/// in one transaction. The escrow part counts only for a payment on a loan that keeps escrow.
/// `today` is the date figures are computed to when the payment's own date is earlier.
RecordedPayment recordPayment(const LoanBundle& bundle, const PaymentInput& input,
                              const QString& today);

/// Deletes an entry of the loan's ledger (a payment, an advance, ...) with its audit row. On a
/// loan that keeps escrow it refuses (UserError "Escrow would go negative on ...", nothing
/// written) a payment whose escrow part paid a later bill; the check reads the escrow entries
/// afresh inside the delete's transaction, so an entry recorded meanwhile counts.
void deleteLoanEntry(const LoanBundle& bundle, std::int64_t eventId);

}  // namespace tallivo
