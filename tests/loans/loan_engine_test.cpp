// Known answers for the loan engine, to the cent. The reference loan: 10,000.00 lent on
// 2024-01-15 at 6 % for 12 months, first payment 2024-02-15, payment 860.66.

#include "loans/loan_engine.h"

#include <gtest/gtest.h>

#include "loans/loan_test_util.h"

using namespace tallivo;

namespace {

// The defaults give the reference loan at 30/360 with the level payment 860.66; tests pass another
// day-count text or payment to vary just those terms.
LoanTerms referenceLoan(const char* dayCount = "30/360", Cents payment = 86066) {
    LoanTerms t;
    t.principalCents = 1000000;
    t.annualRatePct = 6;
    t.originationDate = QStringLiteral("2024-01-15");
    t.firstPaymentDate = QStringLiteral("2024-02-15");
    t.termMonths = 12;
    t.paymentCents = payment;
    t.dayCount = QString::fromLatin1(dayCount);
    return t;
}

// Arguments arrive as date, type, amount, memo, escrow and are laid into LoanEvent's own order,
// which puts memo before escrow; memo and escrow default to empty and zero.
LoanEvent event(std::int64_t id, const char* date, const char* type, Cents amount,
                const char* memo = "", Cents escrow = 0) {
    return LoanEvent{id,     QString::fromLatin1(date), QString::fromLatin1(type),
                     amount, QString::fromLatin1(memo), escrow};
}

// Keeps the schedule's order, so index 0 is the earliest line of that kind.
QList<ScheduleLine> linesOfKind(const LoanState& s, const char* kind) {
    QList<ScheduleLine> out;
    for (const ScheduleLine& l : s.lines)
        if (l.kind == QLatin1String(kind)) out.append(l);
    return out;
}

QString q(const char* s) { return QString::fromLatin1(s); }

}  // namespace

TEST(LoanEngine, LevelPaymentOfTheReferenceLoan) {
    // 10,000.00 at 6 % over 12 months, rounded to the cent, gives 860.66.
    EXPECT_EQ(levelPayment(1000000, 6, 12), 86066);
    // At zero rate 1000000 / 12 = 83333.33, and the payment rounds up to 83334 so twelve payments
    // never fall short of the principal.
    EXPECT_EQ(levelPayment(1000000, 0, 12), 83334);  // rounded up
    // An exact division, 1200000 / 12 = 100000, is not pushed up by the rounding.
    EXPECT_EQ(levelPayment(1200000, 0, 12), 100000);
    // A term of zero or fewer months asks for the whole principal as one payment.
    EXPECT_EQ(levelPayment(1000000, 6, 0), 1000000);
    EXPECT_EQ(levelPayment(1000000, 6, -3), 1000000);
}

TEST(LoanEngine, DueDatesAreAnchoredOnTheFirstPaymentDay) {
    LoanTerms t = referenceLoan();
    // Due dates keep the anchor day 31 and fall back to each month's last day when it is shorter:
    // Feb 29 in 2024 and Apr 30, then back to the 31st in March and May.
    t.firstPaymentDate = q("2024-01-31");
    EXPECT_EQ(dueDates(t, 5), (QStringList{q("2024-01-31"), q("2024-02-29"), q("2024-03-31"),
                                           q("2024-04-30"), q("2024-05-31")}));
    // Asking for zero dates gives an empty list rather than the first date.
    EXPECT_TRUE(dueDates(t, 0).isEmpty());
}

TEST(LoanEngine, ScheduleAsWrittenAt30360) {
    const LoanState s = amortizationSchedule(referenceLoan());
    ASSERT_FALSE(s.lines.isEmpty());
    // The schedule always opens with an origination line holding the full principal.
    EXPECT_EQ(s.lines.first().kind, q("origination"));
    EXPECT_EQ(s.lines.first().description, q("Loan originated"));
    EXPECT_EQ(s.lines.first().principalBalance, 1000000);

    const auto payments = linesOfKind(s, "payment");
    ASSERT_EQ(payments.size(), 12);
    EXPECT_EQ(payments[0].date, q("2024-02-15"));
    EXPECT_EQ(payments[0].description, q("Scheduled payment"));
    // At 30/360 a month is 1000000 * 6 % / 12 = 5000 of interest, leaving 86066 - 5000 = 81066 for
    // principal and a balance of 918934.
    EXPECT_EQ(payments[0].toInterestCents, 5000);
    EXPECT_EQ(payments[0].toPrincipalCents, 81066);
    EXPECT_EQ(payments[0].principalBalance, 918934);
    // Schedule payments are projected and have no event id because no recorded event backs them.
    EXPECT_TRUE(payments[0].projected);
    EXPECT_FALSE(payments[0].eventId.has_value());

    const ScheduleLine& last = payments.last();
    EXPECT_EQ(last.date, q("2025-01-15"));
    // The last payment is 5 cents above the level 86066, taking up the rounding left over from the
    // eleven earlier payments: 428 interest plus 85643 principal.
    EXPECT_EQ(last.paymentCents, 86071);
    EXPECT_EQ(last.toInterestCents, 428);
    EXPECT_EQ(last.toPrincipalCents, 85643);
    EXPECT_EQ(last.principalBalance, 0);
    EXPECT_EQ(s.lines.last().date, q("2025-01-15"));  // the projection stops at payoff

    const auto interest = linesOfKind(s, "interest");
    // Each of the twelve payments comes with its own interest line, billed over the period that
    // ends on its due date.
    ASSERT_EQ(interest.size(), 12);
    EXPECT_EQ(interest[0].description, q("Interest 2024-01-15 to 2024-02-15"));
    EXPECT_EQ(interest[1].description, q("Interest 2024-02-15 to 2024-03-15"));

    const ScheduleTotals totals = scheduleTotals(s.lines);
    // Eleven payments of 86066 plus the last 86071 make 1032797, which is the principal plus 32797
    // of interest.
    EXPECT_EQ(totals.interest, 32797);
    EXPECT_EQ(totals.paid, 1032797);

    // The figures other than the lines are those as of origination.
    EXPECT_EQ(s.principal, 1000000);
    EXPECT_EQ(s.interestDue, 0);
    EXPECT_EQ(s.accruedInterest, 0);
    EXPECT_EQ(s.payoffCents, 1000000);
    EXPECT_EQ(s.nextDueDate, q("2024-02-15"));
    // Per diem is kept in fractional cents: 1000000 * 6 / 100 / 360, about 166.67.
    EXPECT_DOUBLE_EQ(s.perDiemCents, 1000000.0 * 6 / 100 / 360);
    EXPECT_TRUE(s.warnings.isEmpty());
}

TEST(LoanEngine, ScheduleAsWrittenAtActual365) {
    const LoanState s = amortizationSchedule(referenceLoan("actual/365", 86068));
    const auto interest = linesOfKind(s, "interest");
    ASSERT_FALSE(interest.isEmpty());
    // Actual/365 counts real days: 1000000 * 6 % * 31 / 365 = 5095.89, billed as 5096.
    EXPECT_EQ(interest[0].chargeCents, 5096);  // 31 days
    EXPECT_EQ(scheduleTotals(s.lines).interest, 32817);
    const auto payments = linesOfKind(s, "payment");
    ASSERT_EQ(payments.size(), 12);
    // At actual/365 the level payment is 860.68 and the final payment is 860.69.
    EXPECT_EQ(payments.last().paymentCents, 86069);
}

TEST(LoanEngine, LongFirstPeriodBillsFromOrigination) {
    LoanTerms t = referenceLoan();
    // Moving the first due date to 03-01 leaves one first period of 46 days by the 30/360 count
    // ((3 - 1) * 30 + (1 - 15)).
    t.firstPaymentDate = q("2024-03-01");
    const auto interest = linesOfKind(amortizationSchedule(t), "interest");
    ASSERT_FALSE(interest.isEmpty());
    EXPECT_EQ(interest[0].description, q("Interest 2024-01-15 to 2024-03-01"));
    // 1000000 * 6 % * 46 / 360 = 7666.67, billed as 7667.
    EXPECT_EQ(interest[0].chargeCents, 7667);  // 46 days
}

TEST(LoanEngine, LatePayment) {
    const QList<LoanEvent> events{event(7, "2024-03-20", "payment", 86066)};
    // No payment is made on 02-15 or 03-15, so both due dates bill their full month, and the
    // payment on 03-20 first bills the five days since 03-15.
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-04-01"));
    // Origination, three interest lines and the payment; as of 04-01 the 04-15 due date has not
    // come yet, so nothing is billed for it.
    ASSERT_EQ(s.lines.size(), 5);
    const struct {
        const char* desc;
        Cents charge;
    } expected[] = {
        {"Interest 2024-01-15 to 2024-02-15", 5000},
        {"Interest 2024-02-15 to 2024-03-15", 5000},
        {"Interest 2024-03-15 to 2024-03-20", 833},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.lines[i + 1].kind, q("interest"));
        EXPECT_EQ(s.lines[i + 1].description, q(expected[i].desc));
        // Five days at 30/360 are 1000000 * 6 % * 5 / 360 = 833.33; the 833 is billed and the
        // third of a cent is carried forward.
        EXPECT_EQ(s.lines[i + 1].chargeCents, expected[i].charge);
        EXPECT_FALSE(s.lines[i + 1].projected);
    }
    const ScheduleLine& pay = s.lines[4];
    EXPECT_EQ(pay.kind, q("payment"));
    // With no memo the payment line reads the plain text Payment.
    EXPECT_EQ(pay.description, q("Payment"));
    EXPECT_EQ(pay.paymentCents, 86066);
    // The payment clears all three bills, 5000 + 5000 + 833 = 10833, and the rest, 75233, reduces
    // the principal to 924767.
    EXPECT_EQ(pay.toInterestCents, 10833);
    EXPECT_EQ(pay.toPrincipalCents, 75233);
    EXPECT_EQ(pay.principalBalance, 924767);
    EXPECT_EQ(pay.interestBalance, 0);
    // A recorded payment is not projected and keeps the id of its event.
    EXPECT_EQ(pay.eventId, 7);
    EXPECT_FALSE(pay.projected);

    EXPECT_EQ(s.principal, 924767);
    EXPECT_EQ(s.interestDue, 0);
    EXPECT_EQ(s.accruedInterest, 1696);  // 11 days plus the carried third of a cent
    // Payoff is the principal plus the interest not yet billed: 924767 + 1696.
    EXPECT_EQ(s.payoffCents, 926463);
    // The next due date is the first one after the as-of date.
    EXPECT_EQ(s.nextDueDate, q("2024-04-15"));
    EXPECT_FALSE(s.paidOff);
    EXPECT_TRUE(s.warnings.isEmpty());
}

TEST(LoanEngine, EarlyPaymentSplitsTheInterestPeriod) {
    const QList<LoanEvent> events{event(3, "2024-02-10", "payment", 86066, "chk 101")};
    // The 02-10 payment comes before the 02-15 due date, so the period 01-15 to 02-15 is billed in
    // two pieces.
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-20"));
    ASSERT_EQ(s.lines.size(), 4);
    EXPECT_EQ(s.lines[1].description, q("Interest 2024-01-15 to 2024-02-10"));
    // 25 days at 30/360 on 10,000.00 come to 4166.67, billed as 4167, which carries a negative
    // third of a cent.
    EXPECT_EQ(s.lines[1].chargeCents, 4167);
    // A memo given with the event becomes the line's description.
    EXPECT_EQ(s.lines[2].description, q("chk 101"));
    EXPECT_EQ(s.lines[2].toInterestCents, 4167);
    EXPECT_EQ(s.lines[2].toPrincipalCents, 81899);
    EXPECT_EQ(s.lines[3].description, q("Interest 2024-02-10 to 2024-02-15"));
    // The 5 days to 02-15 on 918101 come to 765.08, less the carried third, billed as 765.
    EXPECT_EQ(s.lines[3].chargeCents, 765);
    EXPECT_EQ(s.lines[3].interestBalance, 765);
    EXPECT_EQ(s.interestDue, 765);
    EXPECT_EQ(s.accruedInterest, 765);
    // Payoff adds the principal 918101, the 765 billed on 02-15 and the 765 accrued from 02-15 to
    // 02-20.
    EXPECT_EQ(s.payoffCents, 919631);
    EXPECT_EQ(s.nextDueDate, q("2024-03-15"));
}

TEST(LoanEngine, MissedInstallmentsThenProjection) {
    // No events: each due date up to the as-of date bills interest that goes unpaid, and the
    // principal never moves.
    const LoanState s = computeLoan(referenceLoan(), {}, q("2024-04-20"));
    const auto interest = linesOfKind(s, "interest");
    ASSERT_EQ(interest.size(), 3);
    for (const auto& [i, date] :
         {std::pair{0, "2024-02-15"}, {1, "2024-03-15"}, {2, "2024-04-15"}}) {
        EXPECT_EQ(interest[i].date, q(date));
        EXPECT_EQ(interest[i].chargeCents, 5000);
    }
    EXPECT_TRUE(linesOfKind(s, "payment").isEmpty());  // a past due date never assumes a payment
    EXPECT_EQ(s.interestDue, 15000);
    // The 5 days from 04-15 to 04-20 accrue 833.
    EXPECT_EQ(s.accruedInterest, 833);
    EXPECT_EQ(s.payoffCents, 1015833);
    EXPECT_EQ(s.nextDueDate, q("2024-05-15"));

    // projectLoan keeps the recorded past and adds scheduled payments on the due dates after the
    // as-of date.
    const LoanState p = projectLoan(referenceLoan(), {}, q("2024-04-20"));
    const auto payments = linesOfKind(p, "payment");
    ASSERT_EQ(payments.size(), 9);
    EXPECT_EQ(payments[0].date, q("2024-05-15"));
    // The first projected payment pays the 15000 already due plus the 5000 of its own month.
    EXPECT_EQ(payments[0].toInterestCents, 20000);
    EXPECT_EQ(payments[0].paymentCents, 86066);
    EXPECT_EQ(payments.last().date, q("2025-01-15"));
    // The level payment cannot make up the three months missed, so the last due date takes the
    // remainder as one balloon of 3573.19.
    EXPECT_EQ(payments.last().paymentCents, 357319);
    EXPECT_EQ(p.lines.last().principalBalance, 0);
    // History stays history; only what follows the as-of date is projected.
    for (const ScheduleLine& l : p.lines)
        EXPECT_EQ(l.projected, l.date > q("2024-04-20")) << l.date.toStdString();
    // Everything but the lines is as of the date.
    EXPECT_EQ(p.payoffCents, 1015833);
    // The projection leaves the as-of figures the same as computeLoan gives for that date.
    EXPECT_EQ(p.interestDue, 15000);
    EXPECT_EQ(p.accruedInterest, 833);
    EXPECT_EQ(p.nextDueDate, q("2024-05-15"));
}

TEST(LoanEngine, PartialPaymentGoesToInterestFirst) {
    const QList<LoanEvent> events{event(1, "2024-02-15", "payment", 3000)};
    // The payment and the due date fall on the same day, and the as-of date is that day too.
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-15"));
    ASSERT_EQ(s.lines.size(), 3);
    EXPECT_EQ(s.lines[1].kind, q("interest"));  // the due date bills before the payment applies
    EXPECT_EQ(s.lines[1].chargeCents, 5000);
    EXPECT_EQ(s.lines[2].toInterestCents, 3000);
    // 30.00 is less than the 50.00 billed, so nothing reaches principal and 20.00 of interest
    // stays due.
    EXPECT_EQ(s.lines[2].toPrincipalCents, 0);
    EXPECT_EQ(s.lines[2].interestBalance, 2000);
    EXPECT_EQ(s.principal, 1000000);
    EXPECT_EQ(s.interestDue, 2000);
    EXPECT_TRUE(s.warnings.isEmpty());
}

TEST(LoanEngine, OverpaymentWarnsAndPaysOff) {
    // 20,000.00 against 10,000.00 of principal plus 50.00 of interest leaves an excess of 995000
    // cents, shown as 9950.00.
    const QList<LoanEvent> events{event(1, "2024-02-15", "payment", 2000000)};
    // The warning and the paid-off state are the same whether the as-of date is the payment day or
    // long after it.
    for (const char* asOf : {"2024-02-15", "2026-06-01"}) {
        const LoanState s = computeLoan(referenceLoan(), events, q(asOf));
        EXPECT_EQ(s.warnings,
                  QStringList{q("2024-02-15: payment exceeds the amount owed by 9950.00")});
        EXPECT_TRUE(s.paidOff) << asOf;
        EXPECT_FALSE(s.nextDueDate.has_value()) << asOf;
        EXPECT_EQ(s.payoffCents, 0);
        // Once paid off, both the payoff and the per diem are zero.
        EXPECT_EQ(s.perDiemCents, 0.0);
        const ScheduleLine& pay = s.lines.last();
        EXPECT_EQ(pay.paymentCents, 2000000);  // the whole amount, excess included
        EXPECT_EQ(pay.toInterestCents, 5000);
        // The split records only what was owed, 5000 and 1000000, while paymentCents keeps the
        // full amount that came in.
        EXPECT_EQ(pay.toPrincipalCents, 1000000);
    }
    // The projection repeats the same warning once, and projects nothing after payoff.
    const LoanState p = projectLoan(referenceLoan(), events, q("2024-03-01"));
    // Projecting after the payoff repeats the warning from the recorded history a single time and
    // adds no line beyond the 02-15 payment.
    EXPECT_EQ(p.warnings.size(), 1);
    EXPECT_EQ(p.lines.last().kind, q("payment"));
    EXPECT_EQ(p.lines.last().date, q("2024-02-15"));
}

TEST(LoanEngine, SameDateEventsApplyAdvanceThenPaymentThenExtra) {
    // Ids in the opposite order: the type decides, not the id.
    const QList<LoanEvent> events{event(1, "2024-02-15", "extra_principal", 10000),
                                  event(2, "2024-02-15", "payment", 86066),
                                  event(3, "2024-02-15", "advance", 100000)};
    // Three events on one date are applied advance first, then payment, then extra principal,
    // whatever their order in the list or by id.
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-15"));
    ASSERT_EQ(s.lines.size(), 5);
    // The due date bills 5000 on the balance before the advance, since the interest line is
    // written ahead of all three events.
    EXPECT_EQ(s.lines[1].kind, q("interest"));
    EXPECT_EQ(s.lines[2].kind, q("advance"));
    EXPECT_EQ(s.lines[2].description, q("Additional advance"));
    // An advance is shown as negative principal paid, adding 1000.00 to the balance, and counts no
    // payment.
    EXPECT_EQ(s.lines[2].toPrincipalCents, -100000);
    EXPECT_EQ(s.lines[2].paymentCents, 0);
    EXPECT_EQ(s.lines[2].principalBalance, 1100000);
    EXPECT_EQ(s.lines[2].eventId, 3);
    EXPECT_EQ(s.lines[3].kind, q("payment"));
    EXPECT_EQ(s.lines[3].toInterestCents, 5000);
    // The payment is split on the balance after the advance: all 5000 of interest, then 81066 to
    // principal, leaving 1018934.
    EXPECT_EQ(s.lines[3].toPrincipalCents, 81066);
    EXPECT_EQ(s.lines[3].principalBalance, 1018934);
    EXPECT_EQ(s.lines[4].kind, q("extra_principal"));
    EXPECT_EQ(s.lines[4].description, q("Extra principal"));
    // Extra principal is counted as a payment and goes wholly to principal.
    EXPECT_EQ(s.lines[4].paymentCents, 10000);
    EXPECT_EQ(s.lines[4].toPrincipalCents, 10000);
    EXPECT_EQ(s.lines[4].principalBalance, 1008934);
    EXPECT_EQ(s.principal, 1008934);
}

TEST(LoanEngine, EventsOfOneTypeAndDateKeepTheirGivenOrder) {
    const QList<LoanEvent> events{event(4, "2024-02-15", "payment", 3000, "first"),
                                  event(9, "2024-02-15", "payment", 3000, "second")};
    // The two payments share a type and a date, so they apply in list order, each splitting on
    // what the one before left.
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-15"));
    const auto pays = linesOfKind(s, "payment");
    ASSERT_EQ(pays.size(), 2);
    EXPECT_EQ(pays[0].description, q("first"));
    EXPECT_EQ(pays[0].toInterestCents, 3000);
    EXPECT_EQ(pays[1].description, q("second"));
    // The first payment covers 3000 of the 5000 bill; the second covers the remaining 2000 and
    // puts 1000 toward principal.
    EXPECT_EQ(pays[1].toInterestCents, 2000);
    EXPECT_EQ(pays[1].toPrincipalCents, 1000);
}

TEST(LoanEngine, ZeroRateLoan) {
    LoanTerms t = referenceLoan();
    t.annualRatePct = 0;
    // suggestPayment at zero rate agrees with levelPayment's rounded-up 83334.
    EXPECT_EQ(suggestPayment(t), 83334);
    t.paymentCents = 83334;
    const LoanState s = amortizationSchedule(t);
    // With no interest there is no interest line at all, not even a line of zero.
    EXPECT_TRUE(linesOfKind(s, "interest").isEmpty());
    const auto payments = linesOfKind(s, "payment");
    ASSERT_EQ(payments.size(), 12);
    EXPECT_EQ(payments[10].paymentCents, 83334);
    // Eleven payments of 83334 are 916674, so the last is only 83326, for a total of exactly the
    // principal.
    EXPECT_EQ(payments.last().paymentCents, 83326);
    EXPECT_EQ(scheduleTotals(s.lines).paid, 1000000);
}

TEST(LoanEngine, SmallPaymentEndsInABalloon) {
    // 500.00 a month cannot amortize the loan within twelve months.
    const LoanState s = amortizationSchedule(referenceLoan("30/360", 50000));
    const auto payments = linesOfKind(s, "payment");
    ASSERT_EQ(payments.size(), 12);
    EXPECT_EQ(payments[10].paymentCents, 50000);
    EXPECT_EQ(payments.last().date, q("2025-01-15"));
    // The final due date takes the whole remaining balance and its interest as a balloon of
    // 4949.00.
    EXPECT_EQ(payments.last().paymentCents, 494900);
    EXPECT_EQ(s.lines.last().principalBalance, 0);
}

TEST(LoanEngine, LargePaymentPaysOffEarlyAndTheProjectionStops) {
    // 2000.00 a month clears the loan before the term ends.
    const LoanState s = amortizationSchedule(referenceLoan("30/360", 200000));
    const auto payments = linesOfKind(s, "payment");
    ASSERT_EQ(payments.size(), 6);
    EXPECT_EQ(payments.last().date, q("2024-07-15"));
    // The sixth payment is cut down to what remains, 152.77, and no due date after payoff is
    // scheduled.
    EXPECT_EQ(payments.last().paymentCents, 15277);
    EXPECT_EQ(s.lines.last().date, q("2024-07-15"));
    EXPECT_EQ(s.lines.last().principalBalance, 0);
    EXPECT_EQ(s.lines.last().interestBalance, 0);
}

TEST(LoanEngine, SuggestPayment) {
    // The search for a level payment depends only on the principal, rate, term and day count, so a
    // payment of one cent gives the same answer.
    EXPECT_EQ(suggestPayment(referenceLoan("30/360", 1)), 86066);
    EXPECT_EQ(suggestPayment(referenceLoan("actual/365", 1)), 86068);
    // The payment on the terms does not enter the search.
    EXPECT_EQ(suggestPayment(referenceLoan("actual/365", 999999)), 86068);
}

TEST(LoanEngine, AsOfADueDateBillsThatDate) {
    // As of a due date, that day's interest is already billed and nothing more is accrued.
    const LoanState s = computeLoan(referenceLoan(), {}, q("2024-02-15"));
    EXPECT_EQ(s.interestDue, 5000);
    EXPECT_EQ(s.accruedInterest, 0);
    EXPECT_EQ(s.payoffCents, 1005000);
    // The next due date is strictly after the as-of date, so it is 03-15 and not 02-15 itself.
    EXPECT_EQ(s.nextDueDate, q("2024-03-15"));
    EXPECT_EQ(s.lines.last().date, q("2024-02-15"));
}

TEST(LoanEngine, EventBeforeOriginationIsSkippedWithAWarning) {
    const QList<LoanEvent> events{event(1, "2024-01-10", "payment", 50000),
                                  event(2, "2023-12-31", "advance", 50000)};
    // Both events are dated before 2024-01-15 and are skipped, so the loan should match one with
    // no events.
    const LoanState with = computeLoan(referenceLoan(), events, q("2024-04-01"));
    const LoanState without = computeLoan(referenceLoan(), {}, q("2024-04-01"));
    // The warnings follow date order, so the 12-31 advance, listed second, is reported first.
    EXPECT_EQ(with.warnings, (QStringList{q("2023-12-31: entry is before origination"),
                                          q("2024-01-10: entry is before origination")}));
    EXPECT_EQ(with.principal, without.principal);
    EXPECT_EQ(with.interestDue, without.interestDue);
    EXPECT_EQ(with.payoffCents, without.payoffCents);
    EXPECT_EQ(with.lines.size(), without.lines.size());
}

TEST(LoanEngine, DueDatesBeforeOriginationWarnOnceInAProjection) {
    LoanTerms t = referenceLoan();
    // The first due date, 2023-12-15, comes before origination, and the next one falls on the
    // origination date itself.
    t.firstPaymentDate = q("2023-12-15");
    const LoanState s = computeLoan(t, {}, q("2024-02-20"));
    // 2024-01-15 is the origination date itself: not before it, and it bills nothing.
    EXPECT_EQ(s.warnings, QStringList{q("2023-12-15: entry is before origination")});
    const auto interest = linesOfKind(s, "interest");
    ASSERT_EQ(interest.size(), 1);
    // The first interest line runs from origination to 02-15.
    EXPECT_EQ(interest[0].description, q("Interest 2024-01-15 to 2024-02-15"));
    const LoanState p = projectLoan(t, {}, q("2024-02-20"));
    // The projection reports the same single warning, not a second copy for its own walk.
    EXPECT_EQ(p.warnings, s.warnings);
}

TEST(LoanEngine, ExtraPrincipalBeyondTheBalanceAppliesOnlyTheBalance) {
    const QList<LoanEvent> events{event(1, "2024-02-01", "extra_principal", 1500000, "lump sum")};
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-10"));
    // 15,000.00 of extra principal is more than the 10,000.00 owed, so it warns and applies only
    // the balance.
    EXPECT_EQ(s.warnings, QStringList{q("2024-02-01: extra principal exceeds principal balance")});
    const auto extra = linesOfKind(s, "extra_principal");
    ASSERT_EQ(extra.size(), 1);
    EXPECT_EQ(extra[0].description, q("lump sum"));
    // paymentCents records the 10,000.00 applied, not the 15,000.00 given.
    EXPECT_EQ(extra[0].paymentCents, 1000000);
    EXPECT_EQ(extra[0].toPrincipalCents, 1000000);
    EXPECT_EQ(s.principal, 0);
    // The interest earned before it stays accrued (16 days at 30/360) and is still owed.
    EXPECT_EQ(s.interestDue, 0);
    // 16 days at 30/360 on 10,000.00 are 2666.67, billed as 2667.
    EXPECT_EQ(s.accruedInterest, 2667);
    // Interest is still owed, so a zero principal alone does not make the loan paid off.
    EXPECT_FALSE(s.paidOff);
    EXPECT_EQ(s.nextDueDate, q("2024-02-15"));
}

TEST(LoanEngine, ExtraPrincipalDoesNotBillInterest) {
    const QList<LoanEvent> events{event(1, "2024-02-01", "extra_principal", 100000)};
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-15"));
    const auto interest = linesOfKind(s, "interest");
    // Extra principal writes no interest line of its own, so the single bill on 02-15 covers the
    // whole period.
    ASSERT_EQ(interest.size(), 1);
    // 16 days on 10,000.00 then 14 days on 9,000.00.
    EXPECT_EQ(interest[0].description, q("Interest 2024-01-15 to 2024-02-15"));
    // 2667 for 16 days on 10,000.00 plus 2100 for 14 days on 9,000.00 at 6 % / 360.
    EXPECT_EQ(interest[0].chargeCents, 2667 + 2100);
}

TEST(LoanEngine, AdvanceAccruesFromItsDate) {
    const QList<LoanEvent> events{event(5, "2024-01-25", "advance", 360000, "roof repair")};
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-02-15"));
    // Origination, the advance and then the 02-15 interest line.
    ASSERT_EQ(s.lines.size(), 3);
    EXPECT_EQ(s.lines[1].description, q("roof repair"));
    EXPECT_EQ(s.lines[1].principalBalance, 1360000);
    // 10 days on 10,000.00 + 20 days on 13,600.00 at 6 % / 360.
    EXPECT_EQ(s.lines[2].chargeCents, 1667 + 4533);
}

TEST(LoanEngine, NegativeHalfCentRemainderBillsNothing) {
    // 1.00 at 6 % accrues exactly half a cent a 30/360 month. The due date bills 1 cent and
    // carries -0.5; a payment that same day bills round(-0.5) = 0, not -1, so no phantom cent
    // appears in the next period.
    LoanTerms t = referenceLoan();
    // 100 cents at 6 % is half a cent per 30/360 month, which puts the rounding of exactly -0.5 to
    // the test.
    t.principalCents = 100;
    t.paymentCents = 10;
    const QList<LoanEvent> events{event(1, "2024-02-15", "payment", 1)};
    const LoanState s = computeLoan(t, events, q("2024-04-15"));
    const auto interest = linesOfKind(s, "interest");
    // The 03-15 due date works out to zero, writes no interest line, and leaves its period open
    // until 04-15.
    ASSERT_EQ(interest.size(), 2);
    EXPECT_EQ(interest[0].date, q("2024-02-15"));
    EXPECT_EQ(interest[1].date, q("2024-04-15"));
    EXPECT_EQ(interest[1].description, q("Interest 2024-02-15 to 2024-04-15"));
    // The 04-15 bill is the carried -0.5 plus two months of 0.5 each, 0.5 in all, billed as 1
    // cent.
    EXPECT_EQ(interest[1].chargeCents, 1);
    EXPECT_EQ(s.interestDue, 1);
    // Billing on 04-15 clears the accrual, so nothing more is accrued as of that same date.
    EXPECT_EQ(s.accruedInterest, 0);
}

TEST(LoanEngine, PastMaturityProjectionPaysEverythingAtTheNextDueDate) {
    // The as-of date is after the last term due date of 2025-01-15 and nothing has been paid.
    const LoanState p = projectLoan(referenceLoan(), {}, q("2025-03-01"));
    const auto payments = linesOfKind(p, "payment");
    // Past maturity the projection makes one payment, on the next due date, and that payment
    // settles everything.
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments[0].date, q("2025-03-15"));
    EXPECT_EQ(payments[0].principalBalance, 0);
    EXPECT_EQ(payments[0].interestBalance, 0);
    EXPECT_EQ(p.lines.last().date, q("2025-03-15"));
    // 14 monthly bills of 50.00 by 2025-03-15, all paid there with the principal.
    EXPECT_EQ(payments[0].paymentCents, 1000000 + 14 * 5000);
    EXPECT_EQ(p.nextDueDate, q("2025-03-15"));
}

TEST(LoanEngine, InterestIsBilledForThirtyYearsAfterMaturity) {
    // An as-of date at the end of the date range shows where the billing stops when nothing is
    // ever paid.
    const LoanState s = computeLoan(referenceLoan(), {}, q("9999-12-31"));
    // The 12 due dates of the term plus 360 more, thirty years of months, ending 2055-01-15.
    EXPECT_EQ(linesOfKind(s, "interest").size(), 12 + 360);
    EXPECT_EQ(s.lines.last().date, q("2055-01-15"));
    EXPECT_EQ(s.interestDue, 372 * 5000);
    EXPECT_FALSE(s.nextDueDate.has_value());  // no due date remains
    // Interest still accrues after the last due date, though no date remains to bill it.
    EXPECT_GT(s.accruedInterest, 0);
}

TEST(LoanEngine, FuturePaymentsTakeNoPartEvenInAProjection) {
    const QList<LoanEvent> events{event(1, "2024-02-15", "payment", 86066),
                                  event(2, "2024-03-15", "payment", 500000)};
    // The 03-15 payment is recorded but dated after the as-of date.
    const LoanState p = projectLoan(referenceLoan(), events, q("2024-03-01"));
    for (const ScheduleLine& l : p.lines)
        if (l.kind == q("payment") && l.date == q("2024-03-15")) {
            EXPECT_TRUE(l.projected);
            // On 03-15 the projection uses the scheduled 860.66 and ignores the recorded 5,000.00.
            EXPECT_EQ(l.paymentCents, 86066);
        }
    // One recorded payment plus eleven projected ones keep the twelve of the term.
    EXPECT_EQ(linesOfKind(p, "payment").size(), 12);
}

TEST(LoanEngine, EscrowPortions) {
    const QList<LoanEvent> events{event(11, "2024-02-15", "payment", 86066, "", 25000),
                                  event(12, "2024-02-20", "extra_principal", 10000, "", 0)};
    // Recorded history here holds one payment with 250.00 of escrow and one extra principal with
    // none.
    const LoanState p = projectLoan(referenceLoan(), events, q("2024-03-01"));

    // A plain amount gives every projected payment the same escrow portion.
    const auto fixed = withEscrowPortions(p.lines, events, Cents(30000));
    ASSERT_EQ(fixed.size(), p.lines.size());
    for (const ScheduleLine& l : fixed) {
        if (l.kind != q("payment")) {
            // Only payment lines carry an escrow portion; interest, origination and
            // extra-principal lines have none.
            EXPECT_FALSE(l.escrowCents.has_value()) << l.kind.toStdString();
            continue;
        }
        ASSERT_TRUE(l.escrowCents.has_value());
        // A recorded payment takes the escrow amount from its own event, and a projected one takes
        // the amount given.
        EXPECT_EQ(*l.escrowCents, l.projected ? 30000 : 25000) << l.date.toStdString();
    }

    // A function of the date lets each projected payment take the escrow rate in force on its own
    // date.
    const auto byDate = withEscrowPortions(p.lines, events, [](const QString& date) -> Cents {
        return date >= QStringLiteral("2024-07-01") ? 32000 : 30000;
    });
    for (const ScheduleLine& l : byDate) {
        if (l.kind != q("payment") || !l.projected) continue;
        EXPECT_EQ(*l.escrowCents, l.date >= q("2024-07-01") ? 32000 : 30000);
    }

    // A recorded payment whose event is not supplied carries no escrow.
    const auto missing = withEscrowPortions(p.lines, {}, Cents(30000));
    for (const ScheduleLine& l : missing) {
        if (l.kind == q("payment") && !l.projected) {
            // The recorded payment still carries an escrow value, and it is zero.
            EXPECT_EQ(*l.escrowCents, 0);
        }
    }
}

TEST(LoanEngine, UnreadableDatesWarnInsteadOfThrowing) {
    // A date lacking zero padding is not read as a date; the event is skipped with a warning
    // rather than applied.
    const QList<LoanEvent> events{event(1, "2024-2-15", "payment", 86066)};
    const LoanState s = computeLoan(referenceLoan(), events, q("2024-03-01"));
    EXPECT_EQ(s.warnings, QStringList{q("2024-2-15: entry has an invalid date")});
    // With the payment skipped, the principal is unchanged.
    EXPECT_EQ(s.principal, 1000000);

    LoanTerms bad = referenceLoan();
    // An unreadable origination date leaves the loan with no dates to walk.
    bad.originationDate = q("someday");
    const LoanState b = computeLoan(bad, {}, q("2024-03-01"));
    // Only the origination line remains, and the payoff is the bare principal.
    EXPECT_EQ(b.lines.size(), 1);
    EXPECT_EQ(b.payoffCents, 1000000);
    EXPECT_EQ(b.warnings, QStringList{q("someday: entry has an invalid date")});
}
