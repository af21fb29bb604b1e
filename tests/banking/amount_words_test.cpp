/*
 * Checks amountInWords, which turns a count of cents into the words written on a check's amount
 * line. Dollars are spelled in title case with hyphenated tens, and the cents always follow as a
 * two-digit fraction over 100. The tests walk a table of amounts, then every unit and tens word,
 * then the bounds outside which the function throws AmountRangeError with a fixed message.
 */
#include "core/banking/amount_words.h"

#include <gtest/gtest.h>
#include <limits>

namespace tallivo {
namespace {

// Cases sit at each word boundary: under a dollar, teens, exact tens, hundreds with and without a
// remainder, and millions with empty groups. For example, 100001000 cents is 1,000,010 dollars, so
// the zero thousands group drops out and the result reads One Million Ten.
TEST(AmountInWords, Examples) {
    const struct {
        Cents cents;
        const char* words;
    } cases[] = {
        {0, "Zero and 00/100"},
        {5, "Zero and 05/100"},
        {99, "Zero and 99/100"},
        {100, "One and 00/100"},
        {1999, "Nineteen and 99/100"},
        {2000, "Twenty and 00/100"},
        {4200, "Forty-Two and 00/100"},
        {1000, "Ten and 00/100"},
        {1100, "Eleven and 00/100"},
        {9000, "Ninety and 00/100"},
        {10000, "One Hundred and 00/100"},
        {10100, "One Hundred One and 00/100"},
        {11500, "One Hundred Fifteen and 00/100"},
        {99999, "Nine Hundred Ninety-Nine and 99/100"},
        {123456, "One Thousand Two Hundred Thirty-Four and 56/100"},
        {10000000, "One Hundred Thousand and 00/100"},
        {100001000, "One Million Ten and 00/100"},
        {100000000, "One Million and 00/100"},
        {200000001, "Two Million and 01/100"},
        {1234567801, "Twelve Million Three Hundred Forty-Five Thousand Six Hundred Seventy-Eight "
                     "and 01/100"},
        {7000070000, "Seventy Million Seven Hundred and 00/100"},
        {1300001300, "Thirteen Million Thirteen and 00/100"},
        {99999999999, "Nine Hundred Ninety-Nine Million Nine Hundred Ninety-Nine Thousand Nine "
                      "Hundred Ninety-Nine and 99/100"},
    };
    for (const auto& c : cases) {
        // One test walks the whole table, so each failure is tagged with its cents value.
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(amountInWords(c.cents), QString::fromUtf8(c.words));
    }
}

TEST(AmountInWords, EveryUnitAndTensWord) {
    const char* units[] = {"One",     "Two",      "Three",    "Four",      "Five",
                           "Six",     "Seven",    "Eight",    "Nine",      "Ten",
                           "Eleven",  "Twelve",   "Thirteen", "Fourteen",  "Fifteen",
                           "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
    // n dollars is n * 100 cents, and units[n - 1] maps n = 1 to One.
    for (int n = 1; n <= 19; ++n)
        EXPECT_EQ(amountInWords(Cents(n) * 100), QString::fromUtf8(units[n - 1]) + " and 00/100");
    const char* tens[] = {"Twenty", "Thirty",  "Forty",  "Fifty",
                          "Sixty",  "Seventy", "Eighty", "Ninety"};
    for (int t = 2; t <= 9; ++t) {
        // t * 1000 cents is t tens of dollars: t = 4 gives 4000 cents, which reads Forty. Adding
        // 300 cents adds three dollars, hyphenated onto the tens word.
        EXPECT_EQ(amountInWords(Cents(t) * 1000), QString::fromUtf8(tens[t - 2]) + " and 00/100");
        EXPECT_EQ(amountInWords(Cents(t) * 1000 + 300),
                  QString::fromUtf8(tens[t - 2]) + "-Three and 00/100");
    }
}

// The helper fails if the call returns normally. A thrown UserError must be the AmountRangeError
// subtype and carry exactly the given text. Any other exception type escapes the catch, and gtest
// fails the test on its own.
void expectError(Cents cents, const char* message) {
    try {
        amountInWords(cents);
        ADD_FAILURE() << "no error for " << cents;
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), message);
        EXPECT_NE(dynamic_cast<const AmountRangeError*>(&e), nullptr);
    }
}

// Both edges are covered. -1 and the Cents minimum are refused as negative. 100000000000 cents and
// above is refused as too large, even with cents added. 99999999999 cents, the largest accepted
// amount, must not throw.
TEST(AmountInWords, RangeErrors) {
    expectError(-1, "cents must be a non-negative integer");
    expectError(-100, "cents must be a non-negative integer");
    expectError(std::numeric_limits<Cents>::min(), "cents must be a non-negative integer");
    expectError(100000000000, "amount too large for a check");
    expectError(100000000099, "amount too large for a check");
    expectError(std::numeric_limits<Cents>::max(), "amount too large for a check");
    EXPECT_NO_THROW(amountInWords(99999999999));
}

}  // namespace
}  // namespace tallivo
