// Escrow rules on plain records: occurrences, yearly totals, projection, required amount,
// entries, ledger, guard, rates and credits.

#include "loans/escrow.h"

#include <gtest/gtest.h>

#include "core/platform/errors.h"
#include "loans/loan_test_util.h"

using namespace tallivo;

namespace {

// Payee is always "Payee " plus the description; the check at 186 relies on this.
EscrowItem item(std::int64_t id, const QString& description, Cents cents, const QString& first,
                const QString& frequency) {
    EscrowItem i;
    i.id = id;
    i.description = description;
    i.payee = QStringLiteral("Payee ") + description;
    i.amountCents = cents;
    i.firstDueDate = first;
    i.frequency = frequency;
    return i;
}

QStringList dates(const QList<EscrowBill>& bills) {
    QStringList out;
    for (const EscrowBill& b : bills) out << b.date;
    return out;
}

// Gives count first-of-month dates starting at first's year and month; the day of first is
// ignored. The month index (m - 1 + i) carries into the year by integer division. For example,
// "2024-02-01" with 12 gives index 12 on the last step, which is 2025-01-01.
QStringList monthlyFrom(const QString& first, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1-%2-01")
                   .arg(first.left(4).toInt() + (first.mid(5, 2).toInt() - 1 + i) / 12)
                   .arg((first.mid(5, 2).toInt() - 1 + i) % 12 + 1, 2, 10, QLatin1Char('0'));
    return out;
}

// The kind string fills both fields after the date.
EscrowEntry entry(const QString& date, const QString& kind, Cents cents, const QString& key,
                  bool credit = false) {
    return EscrowEntry{date, kind, kind, cents, key, credit};
}

// Unset payee and memo stay empty and credits stays 0, which the description cases at 270 depend
// on.
EscrowEventRow row(std::int64_t id, const QString& date, const QString& type, Cents cents,
                   const QString& payee = {}, const QString& memo = {}, int credits = 0) {
    EscrowEventRow r;
    r.id = id;
    r.date = date;
    r.type = type;
    r.amount_cents = cents;
    r.payee = payee;
    r.memo = memo;
    r.credits_installments = credits;
    return r;
}

// The annual window after 2024-12-31 through 2026-12-31 holds only the two later January 31sts.
// The monthly series cuts to Feb 29 but returns to the 31st in March, so each date comes from the
// first due date, not from the previous cut date.
TEST(EscrowOccurrences, AnchorDayComesBackAfterShortMonths) {
    const EscrowItem annual = item(1, "Tax", 100, "2024-01-31", "annual");
    EXPECT_EQ(dates(itemOccurrences(annual, "2024-12-31", "2026-12-31")),
              QStringList({"2025-01-31", "2026-01-31"}));
    const EscrowItem monthly = item(2, "Ins", 100, "2024-01-31", "monthly");
    EXPECT_EQ(dates(itemOccurrences(monthly, "2024-01-31", "2024-04-30")),
              QStringList({"2024-02-29", "2024-03-31", "2024-04-30"}));
}

// The quarterly series is 03-15, 06-15, 09-15: after=03-15 drops the first date and through=09-15
// keeps the last. A "once" item yields only its first due date, and only when that date is inside
// the window.
TEST(EscrowOccurrences, AfterIsExclusiveThroughIsInclusive) {
    const EscrowItem q = item(1, "Q", 100, "2024-03-15", "quarterly");
    EXPECT_EQ(dates(itemOccurrences(q, "2024-03-15", "2024-09-15")),
              QStringList({"2024-06-15", "2024-09-15"}));
    const EscrowItem once = item(2, "Once", 100, "2024-03-15", "once");
    EXPECT_TRUE(itemOccurrences(once, "2024-03-15", "2025-01-01").isEmpty());
    EXPECT_EQ(dates(itemOccurrences(once, "2024-03-14", "2024-03-15")),
              QStringList({"2024-03-15"}));
}

TEST(EscrowOccurrences, StopsAfterTwoThousandFourHundredCandidates) {
    // A monthly bill first due in 1900: candidate 2,399 is 2099-12, so 2100 is never reached.
    const EscrowItem m = item(1, "M", 100, "1900-01-01", "monthly");
    const QList<EscrowBill> bills = itemOccurrences(m, "2099-10-15", "2100-06-30");
    EXPECT_EQ(dates(bills), QStringList({"2099-11-01", "2099-12-01"}));
    // Each bill carries its item's id and payee as well as its date.
    EXPECT_EQ(bills.first().itemId, 1);
    EXPECT_EQ(bills.first().payee, QStringLiteral("Payee M"));
}

// Date sorts first, so April's "Early" leads. Within May, lower and upper case interleave (alpha,
// Beta, zeta) rather than capitals sorting first.
TEST(EscrowBills, SortByDateThenDescriptionLocaleAware) {
    const QList<EscrowItem> items = {
        item(1, "zeta", 1, "2024-05-01", "once"), item(2, "Beta", 1, "2024-05-01", "once"),
        item(3, "alpha", 1, "2024-05-01", "once"), item(4, "Early", 1, "2024-04-01", "once")};
    QStringList order;
    for (const EscrowBill& b : escrowBills(items, "2024-01-01", "2024-12-31"))
        order << b.description;
    EXPECT_EQ(order, QStringList({"Early", "alpha", "Beta", "zeta"}));
}

// Quarterly 4 x 10000, semiannual 2 x 500, monthly 12 x 7 and annual 1 add to 41085. The "once"
// item adds nothing.
TEST(EscrowTotals, YearlyTotalCountsRecurringBillsOnly) {
    EXPECT_EQ(annualEscrowCents({item(1, "Q", 10000, "2024-01-01", "quarterly"),
                                 item(2, "O", 99999, "2020-01-01", "once"),
                                 item(3, "S", 500, "2024-01-01", "semiannual"),
                                 item(4, "M", 7, "2024-01-01", "monthly"),
                                 item(5, "A", 1, "2024-01-01", "annual")}),
              40000 + 1000 + 84 + 1);
    EXPECT_EQ(frequencyLabel("semiannual"), QStringLiteral("Twice a year"));
    EXPECT_EQ(frequencyMonths("once"), 0);
}

// One cushion setting, in months, with its expected requiredEscrow figures.
struct RequiredCase {
    int cushion;
    Cents monthly, sustain, projection, cushionCents, lump;
};

// Bills: insurance 30000 on 03-15, 06-15, 09-15 and 12-15, and tax 120000 on 10-01, so sustain is
// 240000/12 = 20000. By 10-01 bills total 210000 against 9 deposits (Feb to Oct), and 210000/9
// rounds up to 23334. With a two-month cushion of 40000 the worst point becomes 03-15: (30000 +
// 40000)/2 = 35000. Monthly is the larger of sustain and projection.
TEST(RequiredEscrow, SpreadsBillsOverTheDepositsMadeByThen) {
    const QList<EscrowItem> items = {item(1, "Tax", 120000, "2024-10-01", "annual"),
                                     item(2, "Ins", 30000, "2024-03-15", "quarterly")};
    const QStringList pay = monthlyFrom("2024-02-01", 12);
    ASSERT_EQ(pay.last(), QStringLiteral("2025-01-01"));
    EXPECT_EQ(annualEscrowCents(items), 240000);
    for (const RequiredCase& c : {RequiredCase{0, 23334, 20000, 23334, 0, 0},
                                  RequiredCase{2, 35000, 20000, 35000, 40000, 0}}) {
        const RequiredEscrow r = requiredEscrow(items, c.cushion, "2024-01-10", 0, pay);
        EXPECT_EQ(r.monthlyCents, c.monthly) << c.cushion;
        EXPECT_EQ(r.sustainCents, c.sustain);
        EXPECT_EQ(r.projectionCents, c.projection);
        EXPECT_EQ(r.cushionCents, c.cushionCents);
        EXPECT_EQ(r.lumpSumCents, c.lump);
    }
    // At 23334 the lowest point is 9 x 23334 - 210000 = 6, so the minimum stays the starting 0 and
    // has no date. At 20000 the same point is 180000 - 210000 = -30000.
    const EscrowProjection enough = projectEscrow("2024-01-10", items, pay, 23334, 0);
    EXPECT_EQ(enough.minBalance, 0);
    EXPECT_FALSE(enough.minDate.has_value());
    const EscrowProjection shortfall = projectEscrow("2024-01-10", items, pay, 20000, 0);
    EXPECT_EQ(shortfall.minBalance, -30000);
    EXPECT_EQ(shortfall.minDate, QStringLiteral("2024-10-01"));
    EXPECT_EQ(shortfall.endBalance, 12 * 20000 - 240000);
}

// The tax falls due on 01-20, before the 02-01 first deposit, so the 10000 balance leaves 80000
// for a lump sum. Monthly falls back to sustain: 90000/12 = 7500.
TEST(RequiredEscrow, BillBeforeTheFirstDepositNeedsALumpSum) {
    const QList<EscrowItem> items = {item(1, "Tax", 90000, "2024-01-20", "annual")};
    const RequiredEscrow r =
        requiredEscrow(items, 0, "2024-01-10", 10000, monthlyFrom("2024-02-01", 12));
    EXPECT_EQ(r.lumpSumCents, 80000);
    EXPECT_EQ(r.projectionCents, 0);
    EXPECT_EQ(r.monthlyCents, 7500);
}

TEST(RequiredEscrow, CushionRoundsHalfUp) {
    // One month of a 1.26 yearly total is 10.5 cents: the cushion rounds it to 11, sustain too.
    const QList<EscrowItem> items = {item(1, "A", 126, "2030-01-01", "annual")};
    // There are no deposit dates and the bill is years away, so only the cushion and sustain
    // figures are checked here.
    EXPECT_EQ(requiredEscrow(items, 1, "2024-01-01", 0, {}).cushionCents, 11);
    EXPECT_EQ(requiredEscrow(items, 1, "2024-01-01", 0, {}).sustainCents, 11);
}

// The deposit dates are given out of order, yet the rows come out by date. 1000 + 3000 on 02-01
// gives 4000. On 03-01 a 3000 deposit and 7000 in bills share one row and net to 0. That is below
// the starting 1000, so the minimum is dated 03-01.
TEST(EscrowProjection, DepositAndBillsOnOneDateNetInOneRow) {
    const QList<EscrowItem> items = {item(1, "A", 5000, "2024-03-01", "once"),
                                     item(2, "B", 2000, "2024-03-01", "once")};
    const EscrowProjection p =
        projectEscrow("2024-01-01", items, {"2024-03-01", "2024-02-01"}, 3000, 1000);
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[0].date, QStringLiteral("2024-02-01"));
    EXPECT_EQ(p.rows[0].balance, 4000);
    EXPECT_EQ(p.rows[1].depositCents, 3000);
    EXPECT_EQ(p.rows[1].bills.size(), 2);
    EXPECT_EQ(p.rows[1].balance, 0);
    EXPECT_EQ(p.minBalance, 0);
    EXPECT_EQ(p.minDate, QStringLiteral("2024-03-01"));
}

// Only payment event 4 has a nonzero last field (20000), and it becomes entry "p4". Payment 5 with
// 0 and the extra_principal event add nothing, so 1 + 6 rows give 7 entries. For disbursements:
// payee alone gives "Bill paid — payee", memo alone gives the memo, and both give "memo — payee".
// A deposit with credits 1 is a credit keyed "e" plus its id. A memo replaces the default deposit
// text.
TEST(EscrowEntries, DescriptionsKeysAndCredit) {
    QList<LoanEvent> events;
    events << LoanEvent{4, "2024-02-15", "payment", 86066, "", 20000}
           << LoanEvent{5, "2024-02-20", "payment", 100, "", 0}
           << LoanEvent{6, "2024-02-21", "extra_principal", 100, "", 300};
    const QList<EscrowEventRow> rows = {row(1, "2024-01-01", "disbursement", 10, "County", ""),
                                        row(2, "2024-01-01", "disbursement", 10, "", "Tax bill"),
                                        row(3, "2024-01-01", "disbursement", 10, "County", "Tax"),
                                        row(7, "2024-01-01", "deposit", 10, "", "", 1),
                                        row(8, "2024-01-01", "refund", 10, "", ""),
                                        row(9, "2024-01-01", "deposit", 10, "", "Opening", 0)};
    const QList<EscrowEntry> e = escrowEntries(events, rows);
    ASSERT_EQ(e.size(), 7);
    EXPECT_EQ(e[0].key, QStringLiteral("p4"));
    EXPECT_EQ(e[0].kind, QStringLiteral("payment"));
    EXPECT_EQ(e[0].description, QStringLiteral("Escrow portion of payment"));
    EXPECT_EQ(e[0].cents, 20000);
    EXPECT_EQ(e[1].description, QStringLiteral("Bill paid \u2014 County"));
    EXPECT_EQ(e[2].description, QStringLiteral("Tax bill"));
    EXPECT_EQ(e[3].description, QStringLiteral("Tax \u2014 County"));
    EXPECT_EQ(e[4].description, QStringLiteral("Escrow deposit"));
    EXPECT_TRUE(e[4].credit);
    EXPECT_EQ(e[4].key, QStringLiteral("e7"));
    EXPECT_EQ(e[5].description, QStringLiteral("Escrow refund"));
    EXPECT_EQ(e[6].description, QStringLiteral("Opening"));
    EXPECT_FALSE(e[6].credit);
}

// The 04-01 entry is past the 2024-03-31 limit and is dropped. On 03-01 the inflows e2 and p4 keep
// their given order ahead of the outflow e1. Running balance: refund -100, then 400, 500, 0, so
// the lowest is -100 at e3.
TEST(EscrowLedger, InflowsBeforeOutflowsOnOneDateOtherwiseGivenOrder) {
    const QList<EscrowEntry> entries = {
        entry("2024-03-01", "disbursement", 500, "e1"), entry("2024-03-01", "deposit", 500, "e2"),
        entry("2024-02-01", "refund", 100, "e3"), entry("2024-03-01", "payment", 100, "p4"),
        entry("2024-04-01", "deposit", 999, "e5")};
    const EscrowLedger l = escrowLedger(entries, QString("2024-03-31"));
    QStringList keys;
    for (const EscrowLedgerLine& line : l.lines) keys << line.key;
    EXPECT_EQ(keys, QStringList({"e3", "e2", "p4", "e1"}));
    EXPECT_EQ(l.lines[0].outCents, 100);
    EXPECT_EQ(l.lines[1].inCents, 500);
    EXPECT_EQ(l.balance, 0);
    EXPECT_EQ(l.minBalance, -100);
    ASSERT_TRUE(l.firstNegative.has_value());
    EXPECT_EQ(l.firstNegative->key, QStringLiteral("e3"));
    // Same-day deposit and bill of one amount never dip below zero.
    const EscrowLedger even = escrowLedger({entry("2024-03-01", "disbursement", 500, "e1"),
                                            entry("2024-03-01", "deposit", 500, "e2")});
    EXPECT_EQ(even.minBalance, 0);
    EXPECT_FALSE(even.firstNegative.has_value());
}

// 45000 minus the 50000 bill leaves -5000 on 06-01, shown as $-50.00. The 06-15 deposit later does
// not excuse the dip.
TEST(EscrowGuard, NamesTheFirstNegativeDayAndTheLowestBalance) {
    const QList<EscrowEntry> entries = {entry("2024-05-01", "deposit", 45000, "e1"),
                                        entry("2024-06-01", "disbursement", 50000, "e2"),
                                        entry("2024-06-15", "deposit", 100000, "e3")};
    try {
        assertEscrowNonNegative(entries);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral(
                "Escrow would go negative on 2024-06-01 ($-50.00). Deposit the shortage first."));
    }
    // The amount is the lowest balance, which may come after the first negative day.
    const QList<EscrowEntry> deeper = {entry("2024-06-01", "refund", 100, "e1"),
                                       entry("2024-07-01", "refund", 250, "e2")};
    // Refunds reach -100 on 06-01 and -350 on 07-01. The message dates the first dip but quotes
    // the lowest balance. The inner catch checks the text and rethrows so EXPECT_THROW can also
    // check the type.
    EXPECT_THROW(
        {
            try {
                assertEscrowNonNegative(deeper);
            } catch (const UserError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Escrow would go negative on 2024-06-01 "
                                                      "($-3.50). Deposit the shortage first."));
                throw;
            }
        },
        UserError);
    EXPECT_NO_THROW(assertEscrowNonNegative({entry("2024-06-01", "deposit", 1, "e1")}));
}

TEST(EscrowRates, RateInForceAndCredits) {
    // The rate in force is the last one dated on or before the asked date. Before the first rate,
    // or with no rates, it is 0.
    const QList<EscrowRate> rates = {{"2024-01-15", 20000}, {"2024-07-01", 25000}};
    EXPECT_EQ(rateInForce(rates, "2024-01-14"), 0);
    EXPECT_EQ(rateInForce(rates, "2024-01-15"), 20000);
    EXPECT_EQ(rateInForce(rates, "2024-06-30"), 20000);
    EXPECT_EQ(rateInForce(rates, "2024-07-01"), 25000);
    EXPECT_EQ(rateInForce({}, "2024-07-01"), 0);

    const QList<EscrowEntry> entries = {
        entry("2024-02-01", "payment", 100, "p1"), entry("2024-02-01", "deposit", 1000, "e1", true),
        entry("2024-02-01", "deposit", 5000, "e2", false), entry("2024-02-01", "refund", 7, "e3"),
        entry("2024-03-01", "payment", 100, "p2")};
    // Through 02-01 only the payment (100) and the credit-flagged deposit (1000) count: the plain
    // deposit and the refund do not. The total is cumulative, so 03-01 adds p2 for 1200, and
    // before any entry it is 0.
    EXPECT_EQ(escrowCredits(entries, "2024-02-01"), 1100);
    EXPECT_EQ(escrowCredits(entries, "2024-03-01"), 1200);
    EXPECT_EQ(escrowCredits(entries, "2024-01-31"), 0);
}

}  // namespace
