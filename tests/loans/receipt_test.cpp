// Receipt lists, totals and payment previews on plain records.

#include "loans/receipt.h"

#include <gtest/gtest.h>

#include "loans/loan_fixtures.h"
#include "loans/loan_test_util.h"

using namespace tallivo;
using namespace tallivo::test;

namespace {

// Keeps the line order, so comparing keys checks both which lines appear and in what order.
QStringList keys(const QList<ReceiptLine>& lines) {
    QStringList out;
    for (const ReceiptLine& l : lines) out << l.key;
    return out;
}

// The payment's total adds its 20000 escrow portion: 86066 + 20000 = 106066. Of the 86066, 5000
// pays interest and 81066 pays principal, leaving 1000000 - 81066 = 918934.
TEST(Receipts, PaymentWithEscrowThenExtraPrincipalOfTheSameDate) {
    const LoanBundle b =
        tenThousandBundle(true, {loanEvent(3, "2024-02-15", "payment", 86066, 20000, "Feb"),
                                 loanEvent(4, "2024-02-15", "extra_principal", 10000)});
    const QList<ReceiptLine> r = receiptLines(b.terms, b.events, b.raw, "2024-03-01");
    ASSERT_EQ(keys(r), QStringList({"p3", "p4"}));
    EXPECT_EQ(r[0].kind, QStringLiteral("payment"));
    EXPECT_EQ(r[0].description, QStringLiteral("Payment"));
    EXPECT_EQ(r[0].totalCents, 106066);
    EXPECT_EQ(r[0].toEscrowCents, 20000);
    EXPECT_EQ(r[0].toInterestCents, 5000);
    EXPECT_EQ(r[0].toPrincipalCents, 81066);
    EXPECT_EQ(r[0].principalBalance, 918934);
    EXPECT_EQ(r[0].interestBalance, 0);
    EXPECT_EQ(r[0].escrowBalance, 20000);
    EXPECT_EQ(r[0].memo, QStringLiteral("Feb"));
    EXPECT_EQ(r[1].description, QStringLiteral("Extra principal"));
    EXPECT_EQ(r[1].totalCents, 10000);
    EXPECT_EQ(r[1].toEscrowCents, 0);
    // The 10000 extra principal goes straight to principal: 918934 - 10000 = 908934.
    EXPECT_EQ(r[1].principalBalance, 908934);

    // Totals add up the lines: 106066 + 10000 = 116066, and principal is 81066 + 10000 = 91066.
    const ReceiptTotals t = receiptTotals(r);
    EXPECT_EQ(t.total, 116066);
    EXPECT_EQ(t.interest, 5000);
    EXPECT_EQ(t.principal, 91066);
    EXPECT_EQ(t.escrow, 20000);
}

// The 2024-01-01 deposit comes before any loan event, so it shows the full original principal. A
// deposit with no memo takes its description as the memo.
TEST(Receipts, DepositBeforeAnyHistoryShowsTheOriginalPrincipal) {
    const LoanBundle b =
        tenThousandBundle(true, {loanEvent(1, "2024-02-15", "payment", 86066)},
                          {escrowRow(5, "2024-01-01", "deposit", 30000, false),
                           escrowRow(6, "2024-02-20", "deposit", 1000, true, "Prepaid")});
    const QList<ReceiptLine> r = receiptLines(b.terms, b.events, b.raw, "2024-03-01");
    ASSERT_EQ(keys(r), QStringList({"e5", "p1", "e6"}));
    EXPECT_EQ(r[0].kind, QStringLiteral("escrow_deposit"));
    EXPECT_EQ(r[0].description, QStringLiteral("Escrow deposit"));
    EXPECT_EQ(r[0].memo, QStringLiteral("Escrow deposit"));
    EXPECT_EQ(r[0].principalBalance, 1000000);
    EXPECT_EQ(r[0].interestBalance, 0);
    EXPECT_EQ(r[0].escrowBalance, 30000);
    EXPECT_EQ(r[0].toPrincipalCents, 0);
    // The deposit flagged true is labelled as a prepayment. The payment added no escrow, so 30000
    // + 1000 = 31000.
    EXPECT_EQ(r[2].description, QStringLiteral("Escrow prepayment"));
    EXPECT_EQ(r[2].memo, QStringLiteral("Prepaid"));
    EXPECT_EQ(r[2].principalBalance, r[1].principalBalance);
    EXPECT_EQ(r[2].escrowBalance, 31000);
}

// On one date, payment lines come first, then extra principal, then escrow. Within a kind, keys
// compare as text, so "p10" sorts before "p9".
TEST(Receipts, OneDateOrdersKindThenKeyAsText) {
    const LoanBundle b = tenThousandBundle(true,
                                           {loanEvent(9, "2024-02-15", "payment", 40000),
                                            loanEvent(10, "2024-02-15", "payment", 46066),
                                            loanEvent(2, "2024-02-15", "extra_principal", 100)},
                                           {escrowRow(1, "2024-02-15", "deposit", 500)});
    EXPECT_EQ(keys(receiptLines(b.terms, b.events, b.raw, "2024-02-15")),
              QStringList({"p10", "p9", "p2", "e1"}));
}

// Lines dated after the as-of date are left out. A far-off date shows every line in date order,
// with e1 (03-01) between p1 and p2.
TEST(Receipts, AsOfLeavesOutLaterPaymentsAndDeposits) {
    const LoanBundle b = tenThousandBundle(true,
                                           {loanEvent(1, "2024-02-15", "payment", 86066),
                                            loanEvent(2, "2024-03-15", "payment", 86066)},
                                           {escrowRow(1, "2024-03-01", "deposit", 500)}, {});
    EXPECT_EQ(keys(receiptLines(b.terms, b.events, b.raw, "2024-02-28")), QStringList({"p1"}));
    EXPECT_EQ(keys(receiptLines(b.terms, b.events, b.raw, "9999-12-31")),
              QStringList({"p1", "e1", "p2"}));
}

// An advance adds to principal and splits nothing. Its 9999 escrow argument is not counted.
TEST(PaymentPreview, AdvanceReportsNothingToPrincipal) {
    const LoanBundle b = tenThousandBundle(true, {loanEvent(1, "2024-02-15", "payment", 86066)});
    const PaymentPreview p = previewPayment(
        b.terms, b.events, b.raw, loanEvent(0, "2024-02-20", "advance", 50000, 9999), "2024-02-20");
    EXPECT_EQ(p.toPrincipal, 0);
    EXPECT_EQ(p.toInterest, 0);
    EXPECT_EQ(p.toEscrow, 0);
    EXPECT_EQ(p.principalAfter, 918934 + 50000);
    EXPECT_FALSE(p.paidOff);
}

// Owed on 2024-02-15: 5000 interest + 1000000 principal = 1005000. The 2000000 payment exceeds
// that by 995000 cents, which the warning shows as 9950.00. Escrow is separate: 700 + 20000 =
// 20700.
TEST(PaymentPreview, OverpaymentPaysOffAndWarns) {
    const LoanBundle b = tenThousandBundle(true, {}, {escrowRow(1, "2024-01-20", "deposit", 700)});
    const PaymentPreview p =
        previewPayment(b.terms, b.events, b.raw,
                       loanEvent(0, "2024-02-15", "payment", 2000000, 20000), "2024-02-01");
    EXPECT_TRUE(p.paidOff);
    EXPECT_EQ(p.toInterest, 5000);
    EXPECT_EQ(p.toPrincipal, 1000000);
    EXPECT_EQ(p.principalAfter, 0);
    EXPECT_EQ(p.interestOwedAfter, 0);
    EXPECT_EQ(p.toEscrow, 20000);
    EXPECT_EQ(p.escrowAfter, 20700);
    EXPECT_EQ(p.warnings, QStringList({"2024-02-15: payment exceeds the amount owed by 9950.00"}));
}

// The recorded 3000 pays part of the 5000 interest due, leaving 2000 for the candidate. Then 86066
// - 2000 = 84066 goes to principal.
TEST(PaymentPreview, BackDatedPaymentRunsToTheLaterDateAfterSameDayPayments) {
    // Recorded payment id 5 on the same date goes first; the candidate takes what is left.
    const LoanBundle b = tenThousandBundle(false, {loanEvent(5, "2024-02-15", "payment", 3000),
                                                   loanEvent(6, "2024-03-15", "payment", 86066)});
    const PaymentPreview p = previewPayment(
        b.terms, b.events, b.raw, loanEvent(0, "2024-02-15", "payment", 86066), "2024-04-01");
    EXPECT_EQ(p.toInterest, 2000);
    EXPECT_EQ(p.toPrincipal, 84066);
    // Billed interest still owed as of the later date, after everything recorded up to it.
    EXPECT_EQ(p.interestOwedAfter, 0);
    EXPECT_FALSE(p.paidOff);
}

}  // namespace
