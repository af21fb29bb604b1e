// The checks of a new loan, the same for every front end, in the order the form shows them.
#include <gtest/gtest.h>

#include <functional>

#include "loans/loan_form.h"

namespace tallivo {
namespace {

// Every field passes here, with the principal written using a thousands separator and the rate
// with a percent sign; each case below breaks a single field of this form.
NewLoanForm valid() {
    NewLoanForm f;
    f.borrower = QStringLiteral("Dana Reyes");
    f.principal = QStringLiteral("10,000.00");
    f.rate = QStringLiteral("6%");
    f.termMonths = 12;
    f.originationDate = QStringLiteral("2024-01-15");
    f.firstPaymentDate = QStringLiteral("2024-02-15");
    f.payment = QStringLiteral("860.66");
    return f;
}

TEST(NewLoanChecks, TheFirstFailedCheckSaysWhatToFix) {
    const struct {
        const char* name;
        std::function<void(NewLoanForm&)> change;
        const char* message;
    } cases[] = {
        {"blank borrower", [](NewLoanForm& f) { f.borrower = QStringLiteral("   "); },
         "Borrower name is required"},
        {"no principal", [](NewLoanForm& f) { f.principal = QStringLiteral("0"); },
         "Enter the principal amount"},
        {"rate text", [](NewLoanForm& f) { f.rate = QStringLiteral("six"); },
         "Interest rate must be between 0 and 100"},
        {"rate over 100", [](NewLoanForm& f) { f.rate = QStringLiteral("100.5"); },
         "Interest rate must be between 0 and 100"},
        {"no term", [](NewLoanForm& f) { f.termMonths = 0; }, "Term must be at least 1 month"},
        {"first payment on the loan date",
         [](NewLoanForm& f) { f.firstPaymentDate = f.originationDate; },
         "First payment must be after the loan date"},
        {"unreadable date", [](NewLoanForm& f) { f.originationDate.clear(); },
         "Enter a valid date"},
        {"date that is not a day", [](NewLoanForm& f) { f.firstPaymentDate = QStringLiteral("2025-02-30"); },
         "Enter a valid date"},
        {"no payment", [](NewLoanForm& f) { f.payment.clear(); },
         "Enter the monthly payment, or click Calculate"},
        // Two problems: the first one in the form's order is named.
        {"borrower and principal",
         [](NewLoanForm& f) {
             f.borrower.clear();
             f.principal.clear();
         },
         "Borrower name is required"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh valid form, so only its own change can fail.
        NewLoanForm f = valid();
        c.change(f);
        EXPECT_EQ(newLoanProblem(f), QString::fromUtf8(c.message)) << c.name;
        // Terms for the engine only from a form whose figures all pass.
        if (std::string(c.message) != "Borrower name is required")
            EXPECT_FALSE(pricedLoanTerms(f).has_value()) << c.name;
    }
    // A valid form has no problem, and its terms are priced in cents with the rate as a number.
    EXPECT_EQ(newLoanProblem(valid()), std::nullopt);
    const std::optional<LoanTerms> t = pricedLoanTerms(valid());
    ASSERT_TRUE(t);
    // 10,000.00 is read as 1000000 cents and 860.66 as 86066.
    EXPECT_EQ(t->principalCents, 1000000);
    EXPECT_EQ(t->annualRatePct, 6.0);
    EXPECT_EQ(t->paymentCents, 86066);
    // A form with no payment still gives complete terms, with a payment of zero, while
    // pricedLoanTerms refuses that form.
    NewLoanForm unpriced = valid();
    unpriced.payment.clear();
    ASSERT_TRUE(completeLoanTerms(unpriced));
    EXPECT_EQ(completeLoanTerms(unpriced)->paymentCents, 0);
}

}  // namespace
}  // namespace tallivo
