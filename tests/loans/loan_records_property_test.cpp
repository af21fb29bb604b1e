// Random loans with escrow (fixed seed) against the rules every figure must keep: the escrow
// ledger adds up, amounts due split into parts that add up and match installments paid oldest
// first, receipts add up, statements reconcile and chain from one period to the next.

#include <gtest/gtest.h>

#include <random>

#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "loans/loan_test_util.h"
#include "loans/receipt.h"

using namespace tallivo;

namespace {

class Rng {
public:
    // The fixed seed gives the same sequence on every run, so a failure reported for loan n can be
    // reproduced.
    explicit Rng(std::uint64_t seed) : gen_(seed) {}
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        // Inclusive at both ends: between(1, 100) yields one of 100 values, so chance(10) is true
        // for 10 of them.
        return lo + std::int64_t(gen_() % std::uint64_t(hi - lo + 1));
    }
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::mt19937_64 gen_;
};

// Negative day counts move earlier; the callers pass offsets down to -10.
QString dayAfter(const QString& date, int days) { return addDays(date, days); }

LoanBundle randomBundle(Rng& rng, std::int64_t id) {
    Loan l;
    l.id = id;
    l.borrower_name = QStringLiteral("Borrower %1").arg(id);
    // From 1,000.00 to 500,000.00 in cents. The rate is 0.00% to 12.00% in hundredths of a
    // percent.
    l.principal_cents = rng.between(100000, 50000000);
    l.annual_rate_pct = double(rng.between(0, 1200)) / 100.0;
    // Years 2018 to 2024. Days are capped at 28, so each of them exists in every month.
    l.origination_date = QStringLiteral("20%1-%2-%3")
                             .arg(rng.between(18, 24))
                             .arg(rng.between(1, 12), 2, 10, QLatin1Char('0'))
                             .arg(rng.between(1, 28), 2, 10, QLatin1Char('0'));
    // The first payment falls one month after a day 0 to 20 days past origination.
    l.first_payment_date = addMonths(dayAfter(l.origination_date, int(rng.between(0, 20))), 1);
    l.term_months = int(rng.between(6, 72));
    l.day_count = rng.chance(50) ? QStringLiteral("30/360") : QStringLiteral("actual/365");
    l.payment_cents = levelPayment(l.principal_cents, l.annual_rate_pct, l.term_months);
    l.escrow_enabled = rng.chance(80) ? 1 : 0;
    const Cents escrow = rng.between(0, 60000);
    l.escrow_monthly_cents = escrow;

    // An escrow rate starting at origination only when the monthly amount is positive. Half the
    // loans get a second rate, possibly zero, 3 to 30 months later.
    QList<EscrowRate> rates;
    if (escrow > 0) rates << EscrowRate{l.origination_date, escrow};
    if (rng.chance(50))
        rates << EscrowRate{addMonths(l.origination_date, int(rng.between(3, 30))),
                            rng.between(0, 80000)};

    QList<LoanEvent> events;
    std::int64_t nextId = id * 1000;
    const QStringList due = dueDates(loanTerms(l), l.term_months);
    // One payment per due date, with about 10% missed. Each is dated 5 days early to 10 days late,
    // and 15% carry an odd amount up to twice the installment. The last field is the escrow rate
    // in force on the due date 70% of the time, otherwise a random amount up to 5000.
    for (const QString& d : due) {
        if (rng.chance(10)) continue;  // missed
        const QString date = dayAfter(d, int(rng.between(-5, 10)));
        const Cents amount = rng.chance(15) ? rng.between(1, l.payment_cents * 2) : l.payment_cents;
        events << LoanEvent{
            nextId++, date, "payment",
            amount,   {},   rng.chance(70) ? rateInForce(rates, d) : rng.between(0, 5000)};
        if (rng.chance(8))
            events << LoanEvent{nextId++, date, "extra_principal", rng.between(1, 200000), {}, 0};
        if (rng.chance(3))
            events << LoanEvent{nextId++, date, "advance", rng.between(1, 300000), {}, 0};
    }
    // Orders events by date. Stability keeps an extra principal or an advance after the payment
    // recorded on the same day.
    std::stable_sort(events.begin(), events.end(),
                     [](const LoanEvent& a, const LoanEvent& b) { return a.date < b.date; });

    QList<EscrowItem> items;
    const int itemCount = int(rng.between(0, 3));
    const QStringList freqs = escrowFrequencies();
    for (int i = 0; i < itemCount; ++i) {
        EscrowItem item;
        // Bill ids are derived from the loan number, so they differ within a loan.
        item.id = id * 10 + i;
        item.description = QStringLiteral("Bill %1").arg(i);
        item.amountCents = rng.between(1000, 300000);
        item.firstDueDate = addMonths(l.origination_date, int(rng.between(1, 14)));
        item.frequency = freqs[int(rng.between(0, freqs.size() - 1))];
        items << item;
    }

    // Escrow events are kept only when the guard allows them, as storage would.
    QList<EscrowEventRow> rows;
    const QStringList types = {"deposit", "disbursement", "refund"};
    for (int i = 0; i < int(rng.between(0, 12)); ++i) {
        EscrowEventRow r;
        r.id = id * 100 + i;
        // Dates run from 10 days before origination to about two and a half years after, so some
        // rows come before any payment.
        r.date = dayAfter(l.origination_date, int(rng.between(-10, 900)));
        r.type = types[int(rng.between(0, 2))];
        r.amount_cents = rng.between(1, 200000);
        r.credits_installments = r.type == QLatin1String("deposit") && rng.chance(40) ? 1 : 0;
        // The row is tried on a copy. If the guard throws, the copy is dropped and the rows kept
        // so far stay as they were.
        QList<EscrowEventRow> trial = rows;
        trial << r;
        try {
            assertEscrowNonNegative(escrowEntries(events, trial));
            rows = trial;
        } catch (const UserError&) {
        }
    }
    // Rows were added in random date order; ties on a date are broken by id.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const EscrowEventRow& a, const EscrowEventRow& b) {
                         return a.date != b.date ? a.date < b.date : a.id < b.id;
                     });
    return makeLoanBundle(l, events, rates, items, rows);
}

// Installments paid oldest first, one at a time: an independent way to the same split.
AmountDue referenceDue(const LoanBundle& b, const QString& asOf, Cents payoff) {
    // With escrow disabled no rate applies, so every escrow part is zero.
    const QList<EscrowRate> rates = b.loan.escrow_enabled ? b.rates : QList<EscrowRate>();
    Cents paid = 0;
    // All payments made by asOf form one pool, and installment credits form a second pool for
    // escrow.
    for (const LoanEvent& e : b.events)
        if (e.type == "payment" && e.date <= asOf) paid += e.amountCents;
    Cents credits = escrowCredits(b.raw, asOf);
    AmountDue d;
    Cents piPast = 0, piCurrent = 0, escPast = 0, escCurrent = 0;
    // Each due date takes what it can from the pools, oldest first. The first date on or after
    // asOf is the current one and ends the walk. For example, with a 100.00 installment and 250.00
    // paid, two past dates are covered and the current one still owes 50.00.
    for (const QString& date : dueDates(b.terms, b.terms.termMonths)) {
        const bool current = date >= asOf;
        Cents pi = b.terms.paymentCents;
        const Cents fromPaid = std::min(pi, paid);
        paid -= fromPaid;
        pi -= fromPaid;
        Cents esc = rateInForce(rates, date);
        const Cents fromCredit = std::min(esc, credits);
        credits -= fromCredit;
        esc -= fromCredit;
        if (current) {
            d.dueDate = date;
            piCurrent = pi;
            escCurrent = esc;
            break;
        }
        piPast += pi;
        escPast += esc;
    }
    // Capped at the payoff, with past due filled first. For example, past 300.00, current 100.00
    // and payoff 350.00 give past due 300.00 and current 50.00.
    const Cents piDue = std::min(piPast + piCurrent, payoff);
    d.piPastDue = std::min(piPast, piDue);
    d.escrowPastDue = escPast;
    d.pastDueCents = d.piPastDue + escPast;
    d.currentPICents = piDue - d.piPastDue;
    d.currentEscrowCents = escCurrent;
    d.totalCents = piDue + escPast + escCurrent;
    // A paid-off loan has no due date. A walk that finds no date on or after asOf also leaves it
    // unset.
    if (payoff == 0) d.dueDate.reset();
    return d;
}

TEST(LoanRecordProperties, RandomLoansWithEscrowAddUp) {
    // 250 loans from a fixed seed; the trace names the loan in each failure.
    Rng rng(20240615);
    for (std::int64_t n = 1; n <= 250; ++n) {
        const LoanBundle b = randomBundle(rng, n);
        SCOPED_TRACE(QStringLiteral("loan %1").arg(n).toStdString());

        // The ledger: final balance is inflows less outflows, each line follows from the last.
        const EscrowLedger ledger = escrowLedger(b.raw);
        Cents in = 0, out = 0, running = 0, lowest = 0;
        for (const EscrowEntry& e : b.raw)
            (e.kind == "payment" || e.kind == "deposit" ? in : out) += e.cents;
        for (const EscrowLedgerLine& line : ledger.lines) {
            running += line.inCents - line.outCents;
            ASSERT_EQ(line.balance, running);
            // Each ledger line moves money in one direction only.
            ASSERT_TRUE((line.inCents == 0) != (line.outCents == 0));
            // The lowest value starts at zero, so the opening balance counts as a low point.
            lowest = std::min(lowest, running);
        }
        ASSERT_EQ(ledger.lines.size(), b.raw.size());
        ASSERT_EQ(ledger.balance, in - out);
        ASSERT_EQ(ledger.minBalance, lowest);
        ASSERT_GE(ledger.minBalance, 0);  // only guarded events were kept

        // Three due dates past the term, so dates after the last installment are also checked.
        const QStringList due = dueDates(b.terms, b.terms.termMonths + 3);
        for (int k = 0; k < due.size(); k += int(rng.between(1, 5))) {
            // A random step through the due dates, each within three days of a due date, so both
            // sides of a due boundary are hit.
            const QString asOf = addDays(due[k], int(rng.between(-3, 3)));
            const LoanSnapshot s = loanSnapshot(b, asOf);
            const AmountDue& d = s.due;
            ASSERT_EQ(d.pastDueCents, d.piPastDue + d.escrowPastDue) << asOf.toStdString();
            ASSERT_EQ(d.totalCents, d.pastDueCents + d.currentPICents + d.currentEscrowCents);
            for (Cents part :
                 {d.piPastDue, d.escrowPastDue, d.currentPICents, d.currentEscrowCents})
                ASSERT_GE(part, 0);
            ASSERT_LE(d.currentPICents, b.terms.paymentCents);
            // The principal and interest asked for never exceed the payoff.
            ASSERT_LE(d.piPastDue + d.currentPICents, s.state.payoffCents);
            const AmountDue r = referenceDue(b, asOf, s.state.payoffCents);
            ASSERT_EQ(d.dueDate, r.dueDate) << asOf.toStdString();
            ASSERT_EQ(d.piPastDue, r.piPastDue) << asOf.toStdString();
            ASSERT_EQ(d.escrowPastDue, r.escrowPastDue) << asOf.toStdString();
            ASSERT_EQ(d.currentPICents, r.currentPICents) << asOf.toStdString();
            ASSERT_EQ(d.currentEscrowCents, r.currentEscrowCents) << asOf.toStdString();
            ASSERT_EQ(s.escrowBalance, escrowLedger(b.raw, asOf).balance);
        }

        // Receipts add up, line by line and in total; only money beyond what was owed (which the
        // engine warns about) is received without being applied.
        const QList<ReceiptLine> receipts = receiptLines(b.terms, b.events, b.raw, "9999-12-31");
        // A far-future date takes in every event.
        const QStringList warnings = computeLoan(b.terms, b.events, "9999-12-31").warnings;
        ReceiptTotals sum;
        Cents unapplied = 0;
        for (const ReceiptLine& r : receipts) {
            const Cents parts = r.toInterestCents + r.toPrincipalCents + r.toEscrowCents;
            // Only a payment may bring in more than it applies. The engine's warning states the
            // excess in two decimals; for example, 1234 cents appears as "12.34".
            if (r.totalCents != parts) {
                ASSERT_GT(r.totalCents, parts) << r.key.toStdString();
                ASSERT_EQ(r.kind, QStringLiteral("payment"));
                ASSERT_TRUE(warnings.contains(
                    r.date + QStringLiteral(": payment exceeds the amount owed by ") +
                    QString::number(double(r.totalCents - parts) / 100, 'f', 2)))
                    << r.key.toStdString();
                unapplied += r.totalCents - parts;
            }
            ASSERT_EQ(r.escrowBalance, escrowLedger(b.raw, r.date).balance);
            sum.total += r.totalCents;
            sum.escrow += r.toEscrowCents;
        }
        const ReceiptTotals totals = receiptTotals(receipts);
        ASSERT_EQ(totals.total, sum.total);
        // Money applied plus money left unapplied equals money received.
        ASSERT_EQ(totals.total, totals.interest + totals.principal + totals.escrow + unapplied);
        ASSERT_EQ(totals.escrow, sum.escrow);
        for (int i = 1; i < receipts.size(); ++i) ASSERT_LE(receipts[i - 1].date, receipts[i].date);

        // Statements reconcile and chain month to month.
        QString from = addDays(b.terms.originationDate, -int(rng.between(0, 40)));
        std::optional<Cents> previousNew;
        for (int m = 0; m < 8; ++m) {
            // A period ends the day before the same day of the next month.
            const QString to = addDays(addMonths(from, 1), -1);
            const StatementData st = statementFor(b, LenderProfile{}, from, to);
            ASSERT_EQ(
                st.summary.previousPrincipal - st.summary.paymentsToPrincipal + st.summary.advances,
                st.summary.newPrincipal)
                << from.toStdString();
            if (previousNew) {
                // Each period opens with the principal the last one closed with.
                ASSERT_EQ(st.summary.previousPrincipal, *previousNew);
            }
            previousNew = st.summary.newPrincipal;
            ASSERT_EQ(st.escrow.has_value(), b.loan.escrow_enabled != 0);
            if (st.escrow) {
                Cents activityNet = 0;
                for (const EscrowLedgerLine& l : st.escrow->activity)
                    activityNet += l.inCents - l.outCents;
                // Escrow opens at the ledger balance through the day before the period, and the
                // period's activity brings it to the closing balance.
                ASSERT_EQ(escrowLedger(b.raw, addDays(from, -1)).balance + activityNet,
                          st.escrow->balance);
            }
            from = addDays(to, 1);
        }
    }
}

}  // namespace
