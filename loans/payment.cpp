#include "loans/payment.h"

#include "core/format/dates.h"
#include "core/platform/errors.h"
#include "loans/escrow.h"
#include "loans/loan_store.h"
#include "loans/receipt.h"
#include "loans/write_guard.h"

namespace tallivo {

namespace {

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

}  // namespace

RecordedPayment recordPayment(const LoanBundle& bundle, const PaymentInput& input,
                              const QString& today) {
    const std::optional<Cents> amount = parseMoney(input.amount);
    if (!amount || *amount <= 0) throw UserError(QStringLiteral("Enter an amount"));
    const bool escrowPart = bundle.loan.escrow_enabled && input.kind == PaymentInput::Kind::Payment;
    std::optional<Cents> escrowCents = Cents{0};
    if (escrowPart && !input.escrow.trimmed().isEmpty()) escrowCents = parseMoney(input.escrow);
    if (!escrowCents) throw UserError(QStringLiteral("Escrow amount is not valid"));
    if (!isIsoDate(input.date)) throw UserError(invalidDateMessage());
    if (input.date < bundle.loan.origination_date)
        throw UserError(QStringLiteral("Date is before the loan date"));
    const std::int64_t loanId = bundle.loan.id;
    const QString asOf = today < input.date ? input.date : today;

    RecordedPayment done;
    done.amountCents = *amount;
    done.escrowCents = *escrowCents;
    if (input.kind == PaymentInput::Kind::PrepayEscrow) {
        NewEscrowEvent ev;
        ev.date = input.date;
        ev.type = QStringLiteral("deposit");
        ev.amountCents = *amount;
        ev.memo = input.memo.isEmpty() ? QStringLiteral("Escrow prepayment") : input.memo;
        ev.creditsInstallments = true;
        done.receiptKey =
            QStringLiteral("e") + QString::number(addEscrowEvent(loanId, ev, bundle.events));
        return done;
    }
    LoanEvent candidate;
    candidate.date = input.date;
    candidate.type = loanEventTypeText(eventTypeOf(input.kind));
    candidate.amountCents = *amount;
    candidate.escrowCents = *escrowCents;
    candidate.memo = input.memo;
    const PaymentPreview p =
        previewPayment(bundle.terms, bundle.events, bundle.raw, candidate, asOf);
    if (!p.warnings.isEmpty() && input.kind != PaymentInput::Kind::Advance)
        throw UserError(p.warnings.last() +
                        QStringLiteral(". Use \"Pay off in full\" to fill the exact payoff."));
    NewLoanEvent ev;
    ev.date = input.date;
    ev.type = eventTypeOf(input.kind);
    ev.amountCents = *amount;
    ev.memo = input.memo;
    ev.escrowCents = *escrowCents;
    done.receiptKey = QStringLiteral("p") + QString::number(addLoanEvent(loanId, ev));
    return done;
}

void deleteLoanEntry(const LoanBundle& bundle, std::int64_t eventId) {
    LoanWriteGuard tx;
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
