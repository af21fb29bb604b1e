// Random loans (fixed seed) against invariants every ledger must keep, and against a deliberately
// naive reference walk: text dates, a full sort of every entry, and two separate runs for a
// projection. The engine's single pass with its snapshot at the as-of date must agree with it
// line for line.

#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <cmath>
#include <random>

#include "loans/calendar.h"
#include "loans/loan_engine.h"
#include "loans/loan_test_util.h"

using namespace tallivo;

namespace {

// Wraps a 64-bit Mersenne Twister so every draw comes from one seeded sequence, which makes a
// failing loan number reproducible.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : gen_(seed) {}
    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        // The range width hi - lo + 1 is taken as unsigned and used as a modulus. For example,
        // between(1, 100) takes gen_() % 100 (0..99) and adds 1, giving 1..100.
        return lo + std::int64_t(gen_() % std::uint64_t(hi - lo + 1));
    }
    // True for draws 1..percent out of 1..100, so chance(10) holds for 10 of the 100 outcomes.
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::mt19937_64 gen_;
};

// Formats cents as dollars with a two-digit fraction, so 12345 gives "123.45" and 5 gives "0.05".
// The consistency check builds expected warning text with it, so it has to produce the same text
// as the engine's warnings.
QString dollars(Cents c) {
    return QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
}

// ---- the reference walk ------------------------------------------------------------------------

struct RefRun {
    // Lines in walk order, starting with the origination line.
    QList<ScheduleLine> lines;
    // Balances after the last entry walked; interest here is billed but unpaid, separate from
    // accrual.
    Cents principal = 0, interest = 0;
    // Interest earned since the last billing, kept in fractional cents. Billing moves its rounded
    // whole cents into interest and keeps the remainder here.
    double accrued = 0;
    // Date up to which accrued has been brought forward; it starts at origination.
    QString accrualDate;
    QStringList warnings;
};

// Drops every event dated after asOf. Without project it keeps due dates up to asOf only; with
// project it keeps all generated due dates and makes unrecorded scheduled payments on those after
// asOf.
RefRun referenceRun(const LoanTerms& t, const QList<LoanEvent>& events, const QString& asOf,
                    bool project) {
    // Any day count other than exactly "30/360" is treated as actual/365.
    const bool thirty = t.dayCount == QLatin1String("30/360");
    const double basis = thirty ? 360 : 365;
    auto days = [&](const QString& a, const QString& b) {
        return thirty ? days30360(a, b) : actualDays(a, b);
    };
    // Rounds half up: 12.5 gives 13 and 12.49 gives 12.
    auto roundCents = [](double x) { return Cents(std::floor(x + 0.5)); };

    // pos is the due-date index and ev the event index; whichever does not apply is -1.
    struct Entry {
        QString date;
        int rank;
        int pos;
        int ev;
    };
    std::vector<Entry> entries;
    // Generates termMonths + 360 due dates, so a ledger whose asOf lies far past the term still
    // bills on dates after the last installment.
    const QStringList due = dueDates(t, t.termMonths + 360);
    for (int i = 0; i < due.size(); ++i)
        if (project || due[i] <= asOf) entries.push_back({due[i], 0, i, -1});
    for (int i = 0; i < events.size(); ++i) {
        if (events[i].date > asOf) continue;
        const QString& ty = events[i].type;
        // Rank sets the order within one day: due date 0, advance 1, payment 2, and any other type
        // 3, which covers extra principal.
        entries.push_back({events[i].date, ty == "advance" ? 1 : ty == "payment" ? 2 : 3, -1, i});
    }
    // Compares dates as text, which orders correctly for fixed-width year-month-day strings like
    // those built from "2000-01-01". The stable sort keeps due dates in index order and same-rank
    // events in input order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.date != b.date ? a.date < b.date : a.rank < b.rank;
    });

    RefRun r;
    r.principal = t.principalCents;
    r.accrualDate = t.originationDate;
    QString periodStart = t.originationDate;
    // Appends a line that snapshots the current balances and returns it, so the caller fills in
    // amounts. Callers finish with the reference before the next append.
    auto line = [&](const QString& date, const QString& kind,
                    const QString& desc) -> ScheduleLine& {
        ScheduleLine l;
        l.date = date;
        l.kind = kind;
        l.description = desc;
        l.principalBalance = r.principal;
        l.interestBalance = r.interest;
        r.lines.append(l);
        return r.lines.last();
    };
    line(t.originationDate, "origination", "Loan originated");
    // Bills only whole cents. When accrued rounds to 0 (say 0.4), no line is written and
    // periodStart stays put, so the next interest line names the longer span.
    auto bill = [&](const QString& d) {
        const Cents amount = roundCents(r.accrued);
        // The remainder may be negative: accrued 2.6 bills 3 and leaves -0.4, which reduces the
        // next period's billing.
        r.accrued -= double(amount);
        if (amount > 0) {
            r.interest += amount;
            ScheduleLine& l = line(d, "interest", "Interest " + periodStart + " to " + d);
            l.chargeCents = amount;
            l.projected = d > asOf;
            periodStart = d;
        }
    };
    // Applies a payment to interest first, then principal. Anything beyond both is warned about
    // but not applied. For example, interest 500, principal 1000 and payment 2000 give toI 500 and
    // toP 1000, with a warning for "5.00".
    auto pay = [&](Cents a, const QString& d, const LoanEvent* e) {
        const Cents toI = std::min(a, r.interest);
        r.interest -= toI;
        const Cents toP = std::min(a - toI, r.principal);
        r.principal -= toP;
        if (a - toI - toP > 0)
            r.warnings.append(d + ": payment exceeds the amount owed by " + dollars(a - toI - toP));
        ScheduleLine& l = line(d, "payment",
                               !e                  ? QString("Scheduled payment")
                               : e->memo.isEmpty() ? QString("Payment")
                                                   : e->memo);
        l.paymentCents = a;
        l.toInterestCents = toI;
        l.toPrincipalCents = toP;
        // Only scheduled payments (e null) are marked projected; recorded events never are.
        l.projected = !e;
        if (e) l.eventId = e->id;
    };

    for (const Entry& en : entries) {
        // Stops the projection once past asOf with nothing owed. Up to asOf the walk keeps going
        // even on a zero balance.
        if (project && en.date > asOf && r.principal == 0 && r.interest == 0) break;
        // Any entry before origination, including a due date when the first payment precedes
        // origination, is warned about and skipped without accruing.
        if (en.date < t.originationDate) {
            r.warnings.append(en.date + ": entry is before origination");
            continue;
        }
        // Accrues on principal only, never on billed interest. Example: 100000 cents at 12% over
        // 30 days on 30/360 gives 100000*12/100*30/360 = 1000 cents.
        if (en.date > r.accrualDate) {
            r.accrued +=
                double(r.principal) * t.annualRatePct / 100 * days(r.accrualDate, en.date) / basis;
            r.accrualDate = en.date;
        }
        // A due date always bills; after asOf it also makes a scheduled payment. With termMonths
        // 12, the entry at pos 11 pays everything owed; earlier ones pay min(paymentCents, owed).
        if (en.rank == 0) {
            bill(en.date);
            if (en.date > asOf) {
                const Cents owed = r.principal + r.interest;
                if (owed > 0)
                    pay(en.pos + 1 >= t.termMonths ? owed : std::min(t.paymentCents, owed), en.date,
                        nullptr);
            }
            continue;
        }
        const LoanEvent& e = events[en.ev];
        if (en.rank == 2) {
            // Billing first lets the payment settle interest accrued through its own date.
            bill(en.date);
            pay(e.amountCents, en.date, &e);
        } else if (en.rank == 3) {
            // Extra principal is capped at the balance and bills nothing. The line records the
            // applied amount, not the requested one.
            const Cents applied = std::min(e.amountCents, r.principal);
            if (e.amountCents > r.principal)
                r.warnings.append(en.date + ": extra principal exceeds principal balance");
            r.principal -= applied;
            ScheduleLine& l = line(en.date, "extra_principal",
                                   e.memo.isEmpty() ? QString("Extra principal") : e.memo);
            l.paymentCents = applied;
            l.toPrincipalCents = applied;
            l.eventId = e.id;
        } else {
            r.principal += e.amountCents;
            ScheduleLine& l =
                line(en.date, "advance", e.memo.isEmpty() ? QString("Additional advance") : e.memo);
            // Stored negative so that subtracting toPrincipalCents raises principal, the same rule
            // the consistency check uses for every kind.
            l.toPrincipalCents = -e.amountCents;
            l.eventId = e.id;
        }
    }
    return r;
}

// All figures come from the non-projecting run; the projecting run contributes only its lines and
// extra warnings, so both modes report the same payoff.
LoanState referenceCompute(const LoanTerms& t, const QList<LoanEvent>& events, const QString& asOf,
                           bool project) {
    const RefRun plain = referenceRun(t, events, asOf, false);
    const bool thirty = t.dayCount == QLatin1String("30/360");
    const double basis = thirty ? 360 : 365;
    LoanState s;
    s.lines = plain.lines;
    s.principal = plain.principal;
    s.interestDue = plain.interest;
    double extra = 0;
    // Accrual from the last entry to asOf is added to the leftover fraction and rounded once. When
    // asOf is before accrualDate, for example before origination, nothing is added.
    if (asOf > plain.accrualDate)
        extra =
            double(plain.principal) * t.annualRatePct / 100 *
            (thirty ? days30360(plain.accrualDate, asOf) : actualDays(plain.accrualDate, asOf)) /
            basis;
    s.accruedInterest = Cents(std::floor(plain.accrued + extra + 0.5));
    s.payoffCents = s.principal + s.interestDue + s.accruedInterest;
    // Left fractional: 3650000 cents at 10% actual/365 gives 1000.0 cents per day.
    s.perDiemCents = double(s.principal) * t.annualRatePct / 100 / basis;
    s.paidOff = s.principal == 0 && s.interestDue + s.accruedInterest == 0;
    // When payoff is zero, nextDueDate stays unset; otherwise it is the first generated due date
    // after asOf.
    if (s.payoffCents != 0)
        for (const QString& d : dueDates(t, t.termMonths + 360))
            if (d > asOf) {
                s.nextDueDate = d;
                break;
            }
    s.warnings = plain.warnings;
    if (project) {
        const RefRun projected = referenceRun(t, events, asOf, true);
        s.lines = projected.lines;
        QStringList merged;
        // Drops duplicates while keeping first-seen order, with the plain run's warnings ahead of
        // the projection's.
        for (const QString& w : plain.warnings + projected.warnings)
            if (!merged.contains(w)) merged.append(w);
        s.warnings = merged;
    }
    return s;
}

// ---- random loans ------------------------------------------------------------------------------

struct Sample {
    LoanTerms terms;
    QList<LoanEvent> events;
    QString asOf;
};

Sample randomLoan(Rng& rng) {
    Sample s;
    LoanTerms& t = s.terms;
    // One loan in ten gets a tiny principal of 1..10000 cents, so billing often rounds to zero.
    t.principalCents = rng.chance(10) ? rng.between(1, 10000) : rng.between(10000, 200000000);
    t.annualRatePct = rng.chance(10) ? 0.0 : double(rng.between(1, 2400)) / 100.0;  // to 24 %
    t.termMonths = int(rng.chance(50) ? rng.between(1, 36) : rng.between(37, 480));
    t.dayCount = rng.chance(50) ? QStringLiteral("30/360") : QStringLiteral("actual/365");
    const QString orig = addDays(QStringLiteral("2000-01-01"), int(rng.between(0, 12000)));
    t.originationDate = orig;
    // Mostly one month later on any day (month ends included); sometimes odd first periods,
    // rarely a first due date before origination.
    if (rng.chance(5))
        t.firstPaymentDate = addDays(orig, -int(rng.between(1, 60)));
    else if (rng.chance(30))
        t.firstPaymentDate = addDays(orig, int(rng.between(0, 75)));
    else
        t.firstPaymentDate = addMonths(orig, 1);
    const Cents level = levelPayment(t.principalCents, t.annualRatePct, t.termMonths);
    // The payment is 50%..150% of the level payment and never below 1 cent. Short payments leave a
    // balance that the last installment clears in full.
    t.paymentCents = std::max<Cents>(1, level * rng.between(50, 150) / 100);

    // Roughly the term in days plus 400, so events and asOf can fall after the last installment.
    const int span = t.termMonths * 31 + 400;
    const int n = int(rng.between(0, 30));
    for (int i = 0; i < n; ++i) {
        LoanEvent e;
        e.id = rng.between(1, 1000);  // duplicates and any order on purpose
        const int offset = int(rng.between(-40, span));
        // Clustered dates so that several events share one day, often a due date.
        e.date = rng.chance(30) ? addMonths(t.firstPaymentDate, int(rng.between(0, t.termMonths)))
                                : addDays(orig, offset);
        const auto kind = rng.between(0, 9);
        e.type = kind < 6   ? QStringLiteral("payment")
                 : kind < 8 ? QStringLiteral("extra_principal")
                            : QStringLiteral("advance");
        // One event in twenty is twice the original principal, forcing overpayment warnings and
        // capped extra principal.
        e.amountCents =
            rng.chance(5) ? t.principalCents * 2 : rng.between(1, std::max<Cents>(2, level * 2));
        if (rng.chance(30)) e.memo = QStringLiteral("memo %1").arg(i);
        // Escrow is set on payments only. Neither the reference nor the checks read it, so
        // matching requires the engine's compared figures not to depend on it.
        e.escrowCents = e.type == "payment" ? rng.between(0, 50000) : 0;
        s.events.append(e);
    }
    // Events are passed in date order; the stable sort keeps generated order within a day.
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const LoanEvent& a, const LoanEvent& b) { return a.date < b.date; });
    const auto asOfKind = rng.between(0, 9);
    // In tenths: far future, before origination, exactly on a due date, and otherwise anywhere
    // within span.
    s.asOf = asOfKind == 0   ? QStringLiteral("9999-12-31")
             : asOfKind == 1 ? addDays(orig, -int(rng.between(1, 100)))
             : asOfKind == 2 ? addMonths(t.firstPaymentDate, int(rng.between(0, t.termMonths)))
                             : addDays(orig, int(rng.between(0, span)));
    return s;
}

// A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test.
void expectSameLines(const QList<ScheduleLine>& a, const QList<ScheduleLine>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        EXPECT_EQ(a[i].date, b[i].date);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].description, b[i].description);
        EXPECT_EQ(a[i].chargeCents, b[i].chargeCents);
        EXPECT_EQ(a[i].paymentCents, b[i].paymentCents);
        EXPECT_EQ(a[i].toInterestCents, b[i].toInterestCents);
        EXPECT_EQ(a[i].toPrincipalCents, b[i].toPrincipalCents);
        EXPECT_EQ(a[i].principalBalance, b[i].principalBalance);
        EXPECT_EQ(a[i].interestBalance, b[i].interestBalance);
        EXPECT_EQ(a[i].projected, b[i].projected);
        EXPECT_EQ(a[i].eventId, b[i].eventId);
    }
}

// perDiemCents is a double compared with exact equality, so it must come out bit-for-bit the same
// as the reference expression.
void expectSameState(const LoanState& a, const LoanState& b) {
    expectSameLines(a.lines, b.lines);
    EXPECT_EQ(a.principal, b.principal);
    EXPECT_EQ(a.interestDue, b.interestDue);
    EXPECT_EQ(a.accruedInterest, b.accruedInterest);
    EXPECT_EQ(a.payoffCents, b.payoffCents);
    EXPECT_EQ(a.perDiemCents, b.perDiemCents);
    EXPECT_EQ(a.nextDueDate, b.nextDueDate);
    EXPECT_EQ(a.paidOff, b.paidOff);
    EXPECT_EQ(a.warnings, b.warnings);
}

// Each line's balances follow from the previous line and what the line says it did; nothing
// goes negative; a payment's parts add up to it unless a warning names the excess.
void expectConsistentLedger(const LoanState& s, const LoanTerms& t) {
    ASSERT_FALSE(s.lines.isEmpty());
    EXPECT_EQ(s.lines[0].kind, QStringLiteral("origination"));
    EXPECT_EQ(s.lines[0].principalBalance, t.principalCents);
    // Rebuilds the balances from each line's stated amounts alone and compares them with the
    // balances the line reports.
    Cents principal = t.principalCents, interest = 0, charged = 0, paidInterest = 0;
    for (int i = 1; i < s.lines.size(); ++i) {
        const ScheduleLine& l = s.lines[i];
        SCOPED_TRACE(testing::Message()
                     << "line " << i << " " << l.date.toStdString() << " " << l.kind.toStdString());
        ASSERT_GE(l.date, s.lines[i - 1].date);
        ASSERT_GE(l.principalBalance, 0);
        ASSERT_GE(l.interestBalance, 0);
        if (l.kind == QLatin1String("interest")) {
            ASSERT_GT(l.chargeCents, 0);
            interest += l.chargeCents;
            charged += l.chargeCents;
        } else if (l.kind == QLatin1String("payment")) {
            interest -= l.toInterestCents;
            principal -= l.toPrincipalCents;
            paidInterest += l.toInterestCents;
            // Overpayment is the only way a payment's parts can fall short of it, and then both
            // balances must be zero.
            const Cents excess = l.paymentCents - l.toInterestCents - l.toPrincipalCents;
            ASSERT_GE(excess, 0);
            if (excess > 0) {
                ASSERT_EQ(l.principalBalance, 0);
                ASSERT_EQ(l.interestBalance, 0);
                ASSERT_TRUE(s.warnings.contains(
                    l.date + QStringLiteral(": payment exceeds the amount owed by ") +
                    dollars(excess)));
            }
        } else if (l.kind == QLatin1String("extra_principal")) {
            principal -= l.toPrincipalCents;
            ASSERT_EQ(l.paymentCents, l.toPrincipalCents);
        } else if (l.kind == QLatin1String("advance")) {
            principal -= l.toPrincipalCents;
            ASSERT_LT(l.toPrincipalCents, 0);
        } else {
            FAIL() << "unexpected kind";
        }
        ASSERT_EQ(l.principalBalance, principal);
        ASSERT_EQ(l.interestBalance, interest);
    }
    // Interest billed is either paid or still owed.
    EXPECT_EQ(charged, paidInterest + s.lines.last().interestBalance);
}

}  // namespace

// Checks each random loan against the reference in both modes, then checks the ledger's own
// invariants and how its projection relates to it.
TEST(LoanEngineProperties, RandomLoansKeepTheirInvariantsAndMatchTheReference) {
    Rng rng(20240115);
    for (int n = 0; n < 2500; ++n) {
        const Sample s = randomLoan(rng);
        SCOPED_TRACE(testing::Message()
                     << "loan " << n << ": " << s.terms.principalCents << " at "
                     << s.terms.annualRatePct << " " << s.terms.dayCount.toStdString() << " "
                     << s.terms.termMonths << " months from "
                     << s.terms.originationDate.toStdString() << " first "
                     << s.terms.firstPaymentDate.toStdString() << " payment "
                     << s.terms.paymentCents << " as of " << s.asOf.toStdString());

        // A plain ledger never contains projected lines.
        const LoanState ledger = computeLoan(s.terms, s.events, s.asOf);
        ASSERT_NO_FATAL_FAILURE(
            expectSameState(ledger, referenceCompute(s.terms, s.events, s.asOf, false)));
        ASSERT_NO_FATAL_FAILURE(expectConsistentLedger(ledger, s.terms));
        EXPECT_EQ(ledger.payoffCents,
                  ledger.principal + ledger.interestDue + ledger.accruedInterest);
        EXPECT_GE(ledger.accruedInterest, 0);
        // nextDueDate is tested for presence before use; when present it is strictly after asOf.
        if (ledger.nextDueDate) {
            EXPECT_GT(*ledger.nextDueDate, s.asOf);
        }
        for (const ScheduleLine& l : ledger.lines) ASSERT_FALSE(l.projected);

        const LoanState projection = projectLoan(s.terms, s.events, s.asOf);
        ASSERT_NO_FATAL_FAILURE(
            expectSameState(projection, referenceCompute(s.terms, s.events, s.asOf, true)));
        ASSERT_NO_FATAL_FAILURE(expectConsistentLedger(projection, s.terms));
        // The projection's history is the ledger, and its figures are the ledger's.
        ASSERT_GE(projection.lines.size(), ledger.lines.size());
        // The projection must start with exactly the ledger's lines, field for field.
        expectSameLines(projection.lines.mid(0, ledger.lines.size()), ledger.lines);
        EXPECT_EQ(projection.payoffCents, ledger.payoffCents);
        // Every line after the history is projected, and each follows a line with something still
        // owed.
        for (int i = ledger.lines.size(); i < projection.lines.size(); ++i) {
            const ScheduleLine& prev = projection.lines[i - 1];
            ASSERT_TRUE(projection.lines[i].projected);
            // Nothing is projected once the loan is paid off.
            ASSERT_GT(prev.principalBalance + prev.interestBalance, 0) << "line " << i;
        }
        // A projection that adds lines ends fully paid.
        if (projection.lines.size() > ledger.lines.size()) {
            EXPECT_EQ(projection.lines.last().principalBalance, 0);
            EXPECT_EQ(projection.lines.last().interestBalance, 0);
        }
        // Warnings appear once each in a projection.
        EXPECT_EQ(QSet<QString>(projection.warnings.begin(), projection.warnings.end()).size(),
                  projection.warnings.size());

        // Every fifth loan also checks the schedule built from the terms alone, with no events.
        if (n % 5 == 0) {
            const LoanState schedule = amortizationSchedule(s.terms);
            ASSERT_NO_FATAL_FAILURE(expectConsistentLedger(schedule, s.terms));
            Cents principalParts = 0;
            int payments = 0;
            for (const ScheduleLine& l : schedule.lines) {
                if (l.kind != QLatin1String("payment")) continue;
                principalParts += l.toPrincipalCents;
                ++payments;
                EXPECT_TRUE(l.projected);
            }
            // The payoff checks are limited to loans whose first due date is after origination.
            if (s.terms.firstPaymentDate > s.terms.originationDate) {
                EXPECT_EQ(principalParts, s.terms.principalCents);
                EXPECT_LE(payments, s.terms.termMonths);
                EXPECT_EQ(schedule.lines.last().principalBalance, 0);
                EXPECT_EQ(schedule.lines.last().interestBalance, 0);
            }
            const ScheduleTotals totals = scheduleTotals(schedule.lines);
            // Across the schedule, total paid equals principal plus all interest billed.
            EXPECT_EQ(totals.paid, s.terms.principalCents + totals.interest);
        }
        // Stops at the first failing loan so the trace names one loan.
        if (HasFatalFailure() || HasNonfatalFailure()) return;  // one loan's report is enough
    }
}

// For actual/365 loans, the suggested payment's final installment is at least as close to the
// payment itself as with one cent less or one cent more.
TEST(LoanEngineProperties, SuggestedActual365PaymentEndsClosestToItself) {
    Rng rng(42);
    for (int n = 0; n < 60; ++n) {
        LoanTerms t;
        t.principalCents = rng.between(100000, 100000000);
        t.annualRatePct = double(rng.between(100, 1500)) / 100.0;
        t.termMonths = int(rng.between(6, 360));
        t.dayCount = QStringLiteral("actual/365");
        t.originationDate = addDays(QStringLiteral("2010-01-01"), int(rng.between(0, 5000)));
        t.firstPaymentDate = addMonths(t.originationDate, 1);
        const Cents best = suggestPayment(t);
        // Sets the payment on t, builds the schedule, and measures how far its last payment amount
        // is from the regular one.
        auto gap = [&](Cents payment) {
            t.paymentCents = payment;
            Cents last = 0;
            for (const ScheduleLine& l : amortizationSchedule(t).lines)
                if (l.kind == QLatin1String("payment")) last = l.paymentCents;
            return std::llabs(last - payment);
        };
        const Cents g = gap(best);
        EXPECT_LE(g, gap(best - 1)) << n;
        EXPECT_LE(g, gap(best + 1)) << n;
    }
}
