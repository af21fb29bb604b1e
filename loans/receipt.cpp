/*
 * Builds a loan's receipt: one line per payment or extra principal on the engine's schedule and
 * one per escrow deposit up to asOf, sorted by date. Each line carries the principal, interest and
 * escrow balances after it. receiptTotals sums such lines. previewPayment runs the engine with a
 * candidate event added, to show what recording that event would do.
 */
#include "loans/receipt.h"

#include <QHash>
#include <algorithm>

#include "loans/loan_types.h"

namespace tallivo {

namespace {

// Sets the order on one date: payment, then extra principal, then anything else, such as an escrow
// deposit.
int kindRank(const QString& kind) {
    if (kind == QLatin1String("payment")) return 0;
    if (kind == QLatin1String("extra_principal")) return 1;
    return 2;
}

// Balances through a date, read off one ledger of every entry: the entries through any date are
// a prefix of the whole sorted ledger, so its last line on or before the date holds the balance.
class EscrowBalances {
public:
    explicit EscrowBalances(const QList<EscrowEntry>& entries) : ledger_(escrowLedger(entries)) {}

    // Relies on the ledger lines being sorted by date. For lines dated A, B, B, C and a date of B,
    // upper_bound stops at C and the second B line's balance is returned. A date before A gives 0.
    Cents through(const QString& date) const {
        const auto& lines = ledger_.lines;
        const auto it = std::upper_bound(
            lines.begin(), lines.end(), date,
            [](const QString& d, const EscrowLedgerLine& l) { return d < l.date; });
        return it == lines.begin() ? 0 : std::prev(it)->balance;
    }

private:
    EscrowLedger ledger_;
};

}  // namespace

QList<ReceiptLine> receiptLines(const LoanTerms& terms, const QList<LoanEvent>& events,
                                const QList<EscrowEntry>& escrowEntries, const QString& asOf) {
    return receiptLines(terms, events, escrowEntries, asOf, computeLoan(terms, events, asOf));
}

QList<ReceiptLine> receiptLines(const LoanTerms& terms, const QList<LoanEvent>& events,
                                const QList<EscrowEntry>& escrowEntries, const QString& asOf,
                                const LoanState& state) {
    const EscrowBalances escrow(escrowEntries);
    QHash<std::int64_t, const LoanEvent*> byId;
    byId.reserve(events.size());
    // Only the first event with a given id is kept, so a duplicate id maps to its earliest entry
    // in the list.
    for (const LoanEvent& e : events)
        if (!byId.contains(e.id)) byId.insert(e.id, &e);

    QList<ReceiptLine> out;
    out.reserve(events.size() + escrowEntries.size());
    for (const ScheduleLine& l : state.lines) {
        const bool payment = l.kind == QLatin1String("payment");
        // Advances and lines not tied to an event get no receipt line, and neither does a line
        // whose event is not in the list.
        if ((!payment && l.kind != QLatin1String("extra_principal")) || !l.eventId) continue;
        const LoanEvent* e = byId.value(*l.eventId, nullptr);
        if (!e) continue;
        const Cents toEscrow = payment ? e->escrowCents : 0;
        ReceiptLine r;
        r.key = QLatin1Char('p') + QString::number(*l.eventId);
        r.date = l.date;
        r.kind = l.kind;
        r.description = payment ? QStringLiteral("Payment") : QStringLiteral("Extra principal");
        // A payment's total includes its escrow part: 100000 cents applied on the schedule plus
        // 25000 to escrow totals 125000.
        r.totalCents = l.paymentCents + toEscrow;
        r.toInterestCents = l.toInterestCents;
        r.toPrincipalCents = l.toPrincipalCents;
        r.toEscrowCents = toEscrow;
        r.principalBalance = l.principalBalance;
        r.interestBalance = l.interestBalance;
        r.escrowBalance = escrow.through(l.date);
        r.memo = e->memo;
        out.append(std::move(r));
    }

    for (const EscrowEntry& d : escrowEntries) {
        // Deposits dated after asOf are left out. A deposit takes the balances of the last
        // schedule line on or before its date, or the full principal and no interest before the
        // first line. The loop's break relies on the schedule being in date order.
        if (d.kind != QLatin1String("deposit") || d.date > asOf) continue;
        Cents principal = terms.principalCents, interest = 0;
        for (const ScheduleLine& l : state.lines) {
            if (l.date > d.date) break;
            principal = l.principalBalance;
            interest = l.interestBalance;
        }
        ReceiptLine r;
        r.key = d.key;
        r.date = d.date;
        r.kind = QStringLiteral("escrow_deposit");
        r.description =
            d.credit ? QStringLiteral("Escrow prepayment") : QStringLiteral("Escrow deposit");
        r.totalCents = d.cents;
        r.toEscrowCents = d.cents;
        r.principalBalance = principal;
        r.interestBalance = interest;
        r.escrowBalance = escrow.through(d.date);
        r.memo = d.description;
        out.append(std::move(r));
    }

    std::stable_sort(out.begin(), out.end(), [](const ReceiptLine& a, const ReceiptLine& b) {
        if (a.date != b.date) return a.date < b.date;
        const int ra = kindRank(a.kind), rb = kindRank(b.kind);
        if (ra != rb) return ra < rb;
        // Keys compare as text, so on one date and kind "p12" sorts before "p9".
        return a.key < b.key;
    });
    return out;
}

ReceiptTotals receiptTotals(const QList<ReceiptLine>& lines) {
    ReceiptTotals t;
    for (const ReceiptLine& l : lines) {
        t.total += l.totalCents;
        t.interest += l.toInterestCents;
        t.principal += l.toPrincipalCents;
        t.escrow += l.toEscrowCents;
    }
    return t;
}

PaymentPreview previewPayment(const LoanTerms& terms, const QList<LoanEvent>& events,
                              const QList<EscrowEntry>& escrowEntries, const LoanEvent& candidate,
                              const QString& asOf) {
    // The candidate has no id of its own; an id no recorded event carries marks its line.
    std::int64_t marker = 0;
    // marker is one below both zero and the smallest id: ids 3 and 7 give -1, and an id of -2
    // gives -3.
    for (const LoanEvent& e : events) marker = std::min(marker, e.id);
    --marker;
    QList<LoanEvent> all = events;
    LoanEvent c = candidate;
    c.id = marker;
    all.append(c);

    // Figures are computed to the later of asOf and the candidate's date.
    const QString date = asOf > candidate.date ? asOf : candidate.date;
    const LoanState state = computeLoan(terms, all, date);
    const ScheduleLine* line = nullptr;
    for (const ScheduleLine& l : state.lines) {
        if (l.eventId && *l.eventId == marker &&
            (l.kind == QLatin1String("payment") || l.kind == QLatin1String("extra_principal") ||
             l.kind == QLatin1String("advance"))) {
            line = &l;
            break;
        }
    }
    const bool payment = candidate.type == loanEventTypeText(LoanEventType::Payment);
    PaymentPreview p;
    p.toInterest = line ? line->toInterestCents : 0;
    // When no line is found, the split stays at 0 and principalAfter takes the schedule's end
    // principal. An advance line's principal figure is not reported as toPrincipal.
    p.toPrincipal = line && line->kind != QLatin1String("advance") ? line->toPrincipalCents : 0;
    p.toEscrow = payment ? candidate.escrowCents : 0;
    p.principalAfter = line ? line->principalBalance : state.principal;
    p.interestOwedAfter = state.interestDue;
    p.warnings = state.warnings;
    p.paidOff = state.paidOff;
    // The escrow balance is the ledger through the candidate's date plus this payment's escrow
    // part, which only a payment carries.
    p.escrowAfter = escrowLedger(escrowEntries, candidate.date).balance + p.toEscrow;
    return p;
}

}  // namespace tallivo
