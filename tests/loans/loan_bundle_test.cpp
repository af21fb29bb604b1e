// Amount due, snapshots, blocks, loan numbers, rate labels and statements on plain records.

#include "loans/loan_bundle.h"

#include <gtest/gtest.h>

#include "loans/loan_fixtures.h"
#include "loans/loan_test_util.h"

using namespace tallivo;
using namespace tallivo::test;

namespace {

// One as-of date with its loan and escrow events, and the expected due date and the split of
// past-due and current amounts.
struct DueCase {
    const char* name;
    QString asOf;
    QList<LoanEvent> events;
    QList<EscrowEventRow> escrowEvents;
    std::optional<QString> dueDate;
    Cents piPast, escrowPast, currentPI, currentEscrow, total;
};

TEST(AmountDue, TenThousandLoanWithEscrow) {
    const QList<DueCase> cases = {
        {"before the first due date",
         "2024-02-10",
         {},
         {},
         "2024-02-15",
         0,
         0,
         86066,
         20000,
         106066},
        {"on the first due date", "2024-02-15", {}, {}, "2024-02-15", 0, 0, 86066, 20000, 106066},
        {"the day after", "2024-02-16", {}, {}, "2024-03-15", 86066, 20000, 86066, 20000, 212132},
        {"one payment without escrow",
         "2024-03-20",
         {loanEvent(1, "2024-02-15", "payment", 86066)},
         {},
         "2024-04-15",
         86066,
         40000,
         86066,
         20000,
         86066 * 2 + 60000},
        {"a partial payment",
         "2024-03-20",
         {loanEvent(1, "2024-02-20", "payment", 50000)},
         {},
         "2024-04-15",
         122132,
         40000,
         86066,
         20000,
         122132 + 86066 + 60000},
        {"after the term with nothing paid",
         "2025-03-01",
         {},
         {},
         std::nullopt,
         1032792,
         240000,
         0,
         0,
         1272792},
        {"extra principal does not count",
         "2024-02-16",
         {loanEvent(1, "2024-02-01", "extra_principal", 50000)},
         {},
         "2024-03-15",
         86066,
         20000,
         86066,
         20000,
         212132},
        {"a prepayment deposit counts",
         "2024-02-16",
         {},
         {escrowRow(1, "2024-01-20", "deposit", 30000, true)},
         "2024-03-15",
         86066,
         0,
         86066,
         10000,
         86066 * 2 + 10000},
        {"an opening deposit does not",
         "2024-02-16",
         {},
         {escrowRow(1, "2024-01-20", "deposit", 30000, false)},
         "2024-03-15",
         86066,
         20000,
         86066,
         20000,
         212132},
    };
    for (const DueCase& c : cases) {
        const LoanSnapshot s =
            loanSnapshot(tenThousandBundle(true, c.events, c.escrowEvents), c.asOf);
        const AmountDue& d = s.due;
        EXPECT_EQ(d.dueDate, c.dueDate) << c.name;
        EXPECT_EQ(d.piPastDue, c.piPast) << c.name;
        EXPECT_EQ(d.escrowPastDue, c.escrowPast) << c.name;
        EXPECT_EQ(d.pastDueCents, c.piPast + c.escrowPast) << c.name;
        EXPECT_EQ(d.currentPICents, c.currentPI) << c.name;
        EXPECT_EQ(d.currentEscrowCents, c.currentEscrow) << c.name;
        EXPECT_EQ(d.totalCents, c.total) << c.name;
        // escrowNow stays at the 20000 rate whatever was paid.
        EXPECT_EQ(s.escrowNow, 20000) << c.name;
    }
}

// Extra principal equal to the 1000000 loan clears it, so nothing is due and there is no next
// date.
TEST(AmountDue, PaidOffLoanHasNoDueDateAndNothingToPay) {
    const LoanBundle b =
        tenThousandBundle(false, {loanEvent(1, "2024-01-15", "extra_principal", 1000000)});
    const LoanSnapshot s = loanSnapshot(b, "2024-06-01");
    EXPECT_EQ(s.state.payoffCents, 0);
    EXPECT_FALSE(s.due.dueDate.has_value());
    EXPECT_EQ(s.due.totalCents, 0);
    EXPECT_EQ(s.due.pastDueCents, 0);
}

// As of 03-16 the 02-15 installment uses 20000 and the 03-15 one uses 25000. The current 04-15
// installment also uses 25000.
TEST(AmountDue, EscrowInstallmentsAtTheRateInForceOnEachDate) {
    LoanBundle b = tenThousandBundle(true);
    b.rates = {{"2024-01-15", 20000}, {"2024-03-01", 25000}};
    const AmountDue d = loanSnapshot(b, "2024-03-16").due;
    EXPECT_EQ(d.escrowPastDue, 20000 + 25000);
    EXPECT_EQ(d.currentEscrowCents, 25000);
    // With escrow off no escrow is due even though rates exist.
    b.loan.escrow_enabled = 0;
    const LoanSnapshot off = loanSnapshot(b, "2024-03-16");
    EXPECT_EQ(off.due.escrowPastDue + off.due.currentEscrowCents, 0);
    EXPECT_EQ(off.escrowNow, 0);
}

// A date before the first rate, or a rate of 0 in force, gives 25000, the earliest rate. With no
// rates the loan's own monthly figure is used.
TEST(EscrowNow, FallsBackToTheEarliestRateOrTheLoanAmount) {
    LoanBundle b = tenThousandBundle(true);
    b.rates = {{"2024-03-01", 25000}, {"2024-06-01", 0}};
    EXPECT_EQ(escrowNow(b, "2024-01-01"), 25000);  // before the first rate
    EXPECT_EQ(escrowNow(b, "2024-04-01"), 25000);
    EXPECT_EQ(escrowNow(b, "2024-07-01"), 25000);  // a rate of 0 in force
    b.rates.clear();
    b.loan.escrow_monthly_cents = 1234;
    EXPECT_EQ(escrowNow(b, "2024-07-01"), 1234);
}

TEST(Blocks, LoanNumberRateLabelAndAddressBlocks) {
    // The number is zero-padded to four digits; longer ids are kept whole.
    EXPECT_EQ(loanNumber(7), QStringLiteral("L-0007"));
    EXPECT_EQ(loanNumber(12345), QStringLiteral("L-12345"));
    // Labels use the shortest exact decimal, so 0.1 + 0.2 shows its full binary value. Exponent
    // form appears only for 1e-7 and 1e21, not for 0.000001 or 123456789012.
    const QList<std::pair<double, QString>> rates = {{6, "6%"},
                                                     {6.5, "6.5%"},
                                                     {7.25, "7.25%"},
                                                     {0, "0%"},
                                                     {0.1 + 0.2, "0.30000000000000004%"},
                                                     {0.000001, "0.000001%"},
                                                     {1e-7, "1e-7%"},
                                                     {1e21, "1e+21%"},
                                                     {123456789012, "123456789012%"}};
    for (const auto& [rate, label] : rates) EXPECT_EQ(rateLabel(rate), label);

    const AddressBlock b = borrowerBlock(tenThousandLoan(false));
    EXPECT_EQ(b.name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(b.lines, QStringList({"12 Elm St", "Springfield, IL 62701"}));
    EXPECT_EQ(b.phone, QStringLiteral("(555) 123-4567"));
    LenderProfile lender;
    lender.name = QStringLiteral("Pat Lender");
    lender.address2 = QStringLiteral("Suite 4");
    // Only address2 is set on this lender, so the block holds just that line and the phone stays
    // empty.
    const AddressBlock l = lenderBlock(lender);
    EXPECT_EQ(l.lines, QStringList({"Suite 4"}));
    EXPECT_EQ(l.phone, QString());
}

TEST(Statement, PeriodSummaryYearToDateAndEscrowSection) {
    const QList<LoanEvent> events = {loanEvent(1, "2024-02-15", "payment", 86066, 20000),
                                     loanEvent(2, "2024-03-15", "payment", 86066, 20000),
                                     loanEvent(3, "2024-03-20", "extra_principal", 10000),
                                     loanEvent(4, "2024-03-25", "advance", 50000)};
    const QList<EscrowEventRow> escrowEvents = {
        escrowRow(1, "2024-03-10", "disbursement", 15000, false, "Insurance"),
        escrowRow(2, "2024-04-10", "disbursement", 5000)};
    EscrowItem tax;
    tax.id = 9;
    tax.description = QStringLiteral("Tax");
    tax.amountCents = 30000;
    tax.firstDueDate = QStringLiteral("2024-05-01");
    tax.frequency = QStringLiteral("monthly");
    const LoanBundle b = tenThousandBundle(true, events, escrowEvents, {tax});
    LenderProfile lender;
    lender.name = QStringLiteral("Pat Lender");
    lender.message = QStringLiteral("Thank you");

    // The statement covers March 2024, so the previous principal is the state at 02-29.
    const StatementData s = statementFor(b, lender, "2024-03-01", "2024-03-31");
    EXPECT_EQ(s.loanNumber, QStringLiteral("L-0007"));
    EXPECT_EQ(s.message, QStringLiteral("Thank you"));
    EXPECT_EQ(s.rateLabel, QStringLiteral("6%"));
    EXPECT_EQ(s.paymentPI, 86066);
    EXPECT_EQ(s.paymentEscrow, 20000);
    EXPECT_EQ(s.dayCount, QStringLiteral("30/360"));

    const LoanState before = computeLoan(b.terms, b.events, "2024-02-29");
    EXPECT_EQ(s.summary.previousPrincipal, before.principal);
    EXPECT_EQ(s.summary.advances, 50000);
    EXPECT_EQ(s.summary.previousPrincipal - s.summary.paymentsToPrincipal + s.summary.advances,
              s.summary.newPrincipal);
    EXPECT_EQ(s.summary.interestCharged, 4595);  // half a per cent of 9,189.34
    Cents escrowInActivity = 0;
    for (const ScheduleLine& l : s.activity) {
        EXPECT_GE(l.date, QStringLiteral("2024-03-01"));
        // value_or(-1) makes a payment line without an escrow value show up as a wrong total.
        if (l.kind == QLatin1String("payment")) escrowInActivity += l.escrowCents.value_or(-1);
    }
    EXPECT_EQ(escrowInActivity, 20000);

    EXPECT_EQ(s.ytd.year, QStringLiteral("2024"));
    // Both payments' 20000 escrow count for the year to date, but only the March disbursement
    // does, since the April one is after the period. Principal paid is the original 1000000 plus
    // the 50000 advance, less the new principal.
    EXPECT_EQ(s.ytd.escrowPaid, 40000);
    EXPECT_EQ(s.ytd.escrowDisbursed, 15000);
    EXPECT_EQ(s.ytd.principalPaid, 1000000 + 50000 - s.summary.newPrincipal);

    ASSERT_TRUE(s.escrow.has_value());
    // Two 20000 portions in, one 15000 bill out: 25000.
    EXPECT_EQ(s.escrow->balance, 40000 - 15000);
    EXPECT_EQ(s.escrow->monthlyCents, 20000);
    ASSERT_EQ(s.escrow->activity.size(), 2);  // the March disbursement and payment portion
    EXPECT_EQ(s.escrow->activity[0].key, QStringLiteral("e1"));
    EXPECT_EQ(s.escrow->activity[1].key, QStringLiteral("p2"));
    QStringList upcoming;
    for (const EscrowBill& bill : s.escrow->upcoming) upcoming << bill.date;
    EXPECT_EQ(upcoming, QStringList({"2024-05-01", "2024-06-01"}));
    // The next due date after the March period is 04-15.
    EXPECT_EQ(s.due.dueDate, QStringLiteral("2024-04-15"));
}

TEST(Statement, WithoutEscrowAndFromOrigination) {
    // This loan has no escrow, so the statement has no escrow section. Payment lines carry no
    // escrow value even though the payment's last field is 0.
    const LoanBundle b =
        tenThousandBundle(false, {loanEvent(1, "2024-02-15", "payment", 86066, 0)});
    const StatementData s = statementFor(b, LenderProfile{}, "2024-01-01", "2024-02-29");
    // A period starting before origination reports the full 1000000 as previous principal. The
    // origination line heads the activity.
    EXPECT_EQ(s.summary.previousPrincipal, 1000000);
    EXPECT_FALSE(s.escrow.has_value());
    EXPECT_EQ(s.paymentEscrow, 0);
    for (const ScheduleLine& l : s.activity) EXPECT_FALSE(l.escrowCents.has_value());
    EXPECT_EQ(s.activity.first().kind, QStringLiteral("origination"));
    // From the origination date itself the origination line is in the period.
    EXPECT_EQ(statementFor(b, {}, "2024-01-15", "2024-02-29").summary.previousPrincipal, 1000000);
}

}  // namespace
