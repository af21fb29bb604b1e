#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/format/money.h"
#include "loans/loan_bundle.h"
#include "loans/receipt.h"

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

/// The escrow part of a payment counts only for a payment on a loan that keeps escrow.
bool takesEscrowPart(const LoanBundle& bundle, PaymentInput::Kind kind);

/// The amounts of a payment as typed, read the one way the form's preview and recordPayment
/// both read them.
struct PaymentAmounts {
    std::optional<Cents> amount;  ///< none unless an amount above zero
    /// 0 when the payment takes no escrow part or it was left empty; none when it is not an
    /// amount.
    std::optional<Cents> escrow;
};
PaymentAmounts paymentAmounts(const LoanBundle& bundle, const PaymentInput& input);

/// How the payment as typed would be applied to the loan, for a form to show before it is
/// recorded (computed to the later of `today` and the payment's date, as recordPayment does):
/// none while the amount is not above zero or the date is not a date, and none for an escrow
/// prepayment, which touches no figure of the loan. An escrow part that is not an amount counts
/// as none here; recording refuses it.
std::optional<PaymentPreview> previewTypedPayment(const LoanBundle& bundle,
                                                  const PaymentInput& input, const QString& today);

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
