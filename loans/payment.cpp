/*
 * Turns what the Accept payment form holds into a preview or a recorded loan or escrow event, and
 * removes ledger entries. paymentAmounts is the one parse of the typed amounts that both the
 * preview and recordPayment use. Both build the same candidate event and run previewPayment on it
 * up to the later of today and the payment's date. Recording adds its own checks and then writes
 * through addLoanEvent, or through addEscrowEvent for an escrow prepayment.
 */
#include "loans/payment.h"

#include "core/format/dates.h"
#include "core/platform/errors.h"
#include "loans/escrow.h"
#include "loans/loan_store.h"
#include "loans/receipt.h"
#include "loans/write_guard.h"

namespace tallivo {

namespace {

// PrepayEscrow falls through to Payment, but recordPayment sends that kind to the escrow store and
// previewTypedPayment returns none for it, so the mapping never reaches the engine.
LoanEventType eventTypeOf(PaymentInput::Kind kind) {
    switch (kind) {
        case PaymentInput::Kind::ExtraPrincipal:
            return LoanEventType::ExtraPrincipal;
        case PaymentInput::Kind::Advance:
            return LoanEventType::Advance;
        case PaymentInput::Kind::Payment:
        case PaymentInput::Kind::PrepayEscrow:
            break;
    }
    return LoanEventType::Payment;
}

/// The loan event a payment as typed records, with its amounts already read.
LoanEvent candidateEvent(const PaymentInput& input, Cents amount, Cents escrow) {
    LoanEvent candidate;
    candidate.date = input.date;
    candidate.type = loanEventTypeText(eventTypeOf(input.kind));
    candidate.amountCents = amount;
    candidate.escrowCents = escrow;
    candidate.memo = input.memo;
    return candidate;
}

// ISO dates compare as text; on equal dates a is returned.
QString laterOf(const QString& a, const QString& b) { return a < b ? b : a; }

}  // namespace

bool takesEscrowPart(const LoanBundle& bundle, PaymentInput::Kind kind) {
    return bundle.loan.escrow_enabled && kind == PaymentInput::Kind::Payment;
}

PaymentAmounts paymentAmounts(const LoanBundle& bundle, const PaymentInput& input) {
    PaymentAmounts a;
    // Unparseable, zero and negative amounts all leave the amount empty, which recordPayment
    // reports as "Enter an amount".
    if (const std::optional<Cents> amount = parseMoney(input.amount); amount && *amount > 0)
        a.amount = amount;
    a.escrow = Cents{0};
    // Escrow typed on an extra principal payment, an advance, a prepayment or a loan without
    // escrow is ignored and stays 0.
    if (takesEscrowPart(bundle, input.kind) && !input.escrow.trimmed().isEmpty())
        a.escrow = parseMoney(input.escrow);
    return a;
}

std::optional<PaymentPreview> previewTypedPayment(const LoanBundle& bundle,
                                                  const PaymentInput& input, const QString& today) {
    if (input.kind == PaymentInput::Kind::PrepayEscrow || !isIsoDate(input.date)) return {};
    const PaymentAmounts a = paymentAmounts(bundle, input);
    if (!a.amount) return {};
    return previewPayment(bundle.terms, bundle.events, bundle.raw,
                          candidateEvent(input, *a.amount, a.escrow.value_or(0)),
                          laterOf(today, input.date));
}

RecordedPayment recordPayment(const LoanBundle& bundle, const PaymentInput& input,
                              const QString& today) {
    const PaymentAmounts a = paymentAmounts(bundle, input);
    if (!a.amount) throw UserError(QStringLiteral("Enter an amount"));
    if (!a.escrow) throw UserError(QStringLiteral("Escrow amount is not valid"));
    const Cents amount = *a.amount;
    const Cents escrowCents = *a.escrow;
    if (!isIsoDate(input.date)) throw UserError(invalidDateMessage());
    // Compares ISO dates as text, so a payment on the loan's own date passes.
    if (input.date < bundle.loan.origination_date)
        throw UserError(QStringLiteral("Date is before the loan date"));
    const std::int64_t loanId = bundle.loan.id;
    const QString asOf = laterOf(today, input.date);

    RecordedPayment done;
    done.amountCents = amount;
    done.escrowCents = escrowCents;
    // A prepayment skips the engine checks. Its escrowCents stays 0, since takesEscrowPart is
    // false for this kind, and its key carries the escrow event's id.
    if (input.kind == PaymentInput::Kind::PrepayEscrow) {
        NewEscrowEvent ev;
        ev.date = input.date;
        ev.type = QStringLiteral("deposit");
        ev.amountCents = amount;
        ev.memo = input.memo.isEmpty() ? QStringLiteral("Escrow prepayment") : input.memo;
        ev.creditsInstallments = true;
        done.receiptKey =
            QStringLiteral("e") + QString::number(addEscrowEvent(loanId, ev, bundle.events));
        return done;
    }
    const PaymentPreview p = previewPayment(bundle.terms, bundle.events, bundle.raw,
                                            candidateEvent(input, amount, escrowCents), asOf);
    // Any engine warning refuses a payment or an extra principal payment, and the message uses the
    // last warning; an advance is recorded despite warnings.
    if (!p.warnings.isEmpty() && input.kind != PaymentInput::Kind::Advance)
        throw UserError(p.warnings.last() +
                        QStringLiteral(". Use \"Pay off in full\" to fill the exact payoff."));
    NewLoanEvent ev;
    ev.date = input.date;
    ev.type = eventTypeOf(input.kind);
    ev.amountCents = amount;
    ev.memo = input.memo;
    ev.escrowCents = escrowCents;
    // The "p" key matches the key receiptLines gives a payment line.
    done.receiptKey = QStringLiteral("p") + QString::number(addLoanEvent(loanId, ev));
    return done;
}

void deleteLoanEntry(const LoanBundle& bundle, std::int64_t eventId) {
    LoanWriteGuard tx;
    // The escrow check runs inside the guard, so the escrow events it reads and the delete share
    // one transaction. The event is taken out of the list before the check, and loans without
    // escrow skip the check.
    if (bundle.loan.escrow_enabled) {
        QList<LoanEvent> rest;
        for (const LoanEvent& e : bundle.events)
            if (e.id != eventId) rest << e;
        assertEscrowNonNegative(escrowEntries(rest, listEscrowEvents(bundle.loan.id)));
    }
    deleteLoanEvent(eventId);
    tx.commit();
}

}  // namespace tallivo
