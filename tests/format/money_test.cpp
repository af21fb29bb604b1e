/*
 * Tests the money text functions: parseMoney turns typed text into integer cents or no value, and
 * formatCents and formatMoney write cents with grouped thousands. A round trip ties the two
 * directions together. Each table runs under SCOPED_TRACE so a failure names its input.
 */
#include "core/format/money.h"

#include <gtest/gtest.h>
#include <limits>

namespace tallivo {
namespace {

// Worked row: "  $1,234.56  " loses its spaces, dollar sign and commas, leaving 1234.56, which is
// 1234 × 100 + 56 = 123456 cents; a single decimal as in 12.5 counts as 50 cents.
TEST(ParseMoney, AcceptsDigitsWithOptionalTwoDecimals) {
    const struct {
        const char* text;
        Cents cents;
    } cases[] = {
        {"12", 1200},
        {"12.", 1200},
        {"12.5", 1250},
        {"12.05", 1205},
        {"12.50", 1250},
        {"  $1,234.56  ", 123456},
        {"0", 0},
        {"0.00", 0},
        {"0.01", 1},
        {"1,2,3", 12300},           // grouping is not validated
        {"$ 1 234 . 5 6", 123456},  // spaces are ignored anywhere
        {"1$,000", 100000},
        {"007.10", 710},
        {"\t99999999999\n", 9999999999900},
        {"999999999.99", 99999999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseMoney(QString::fromUtf8(c.text));
        // ASSERT_TRUE leaves the whole test at the first refused row, so the dereference below
        // never reads an empty optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.cents);
    }
}

// Signs, exponents, hex, parentheses, more than two decimals, a leading point, repeated points and
// non-ASCII digits are all refused.
TEST(ParseMoney, RefusesEverythingElse) {
    const char* cases[] = {"",     "   ",  "$",    ",",     ".",      "-5",    "-0",  "+5",
                           ".50",  "1.005", "1.2.3", "1e3",  "1E3",    "abc",   "12a", "a12",
                           "1..2", "12.5x", "١٢",   "1.-5",  "(5)",    "0x10",  "５"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseMoney(QString::fromUtf8(text)).has_value());
    }
}

TEST(ParseMoney, ZeroIsAnAmountNotNoAmount) {
    ASSERT_TRUE(parseMoney(QStringLiteral("0")).has_value());
    EXPECT_EQ(*parseMoney(QStringLiteral("0")), 0);
}

// 92233720368547758.07 is exactly the Cents maximum of 9223372036854775807 cents, so one more
// cent, or any larger whole part, gives no value.
TEST(ParseMoney, AmountsBeyond64BitCentsGiveNoAmountAndNeverWrap) {
    constexpr Cents max = std::numeric_limits<Cents>::max();  // 92233720368547758.07 dollars
    EXPECT_EQ(parseMoney(QStringLiteral("92233720368547758.07")), max);
    EXPECT_EQ(parseMoney(QStringLiteral("92233720368547758")), max - 7);
    const char* tooLarge[] = {"92233720368547758.08", "92233720368547759", "92233720368547760",
                              "184467440737095516.16",  // would wrap to 0 in 64 bits
                              "99999999999999999999999999999", "1000000000000000000000.00"};
    for (const char* text : tooLarge) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseMoney(QString::fromUtf8(text)).has_value());
    }
    // Leading zeros do not count towards the size.
    EXPECT_EQ(parseMoney(QStringLiteral("0000000000000000000000000001.50")), 150);
}

TEST(FormatCents, GroupsThousandsAndKeepsTwoCentDigits) {
    const struct {
        Cents cents;
        const char* plain;
        const char* money;
    } cases[] = {
        {0, "0.00", "$0.00"},
        {5, "0.05", "$0.05"},
        {50, "0.50", "$0.50"},
        {100, "1.00", "$1.00"},
        {99999, "999.99", "$999.99"},
        {100000, "1,000.00", "$1,000.00"},
        {123456, "1,234.56", "$1,234.56"},
        {100000000, "1,000,000.00", "$1,000,000.00"},
        {99999999999, "999,999,999.99", "$999,999,999.99"},
        {-100, "-1.00", "$-1.00"},
        {-5, "-0.05", "$-0.05"},
        {-2500, "-25.00", "$-25.00"},
        {-123456789, "-1,234,567.89", "$-1,234,567.89"},
        {std::numeric_limits<Cents>::max(), "92,233,720,368,547,758.07",
         "$92,233,720,368,547,758.07"},
        {std::numeric_limits<Cents>::min(), "-92,233,720,368,547,758.08",
         "$-92,233,720,368,547,758.08"},
    };
    // formatMoney is formatCents with a leading dollar sign, which goes before the minus of a
    // negative amount: -100 gives $-1.00.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(formatCents(c.cents), QString::fromUtf8(c.plain));
        EXPECT_EQ(formatMoney(c.cents), QString::fromUtf8(c.money));
    }
}

// Only zero and positive values go round, since parseMoney refuses a leading minus; the maximum
// shows that grouping commas and the dollar sign parse back.
TEST(FormatCents, RoundTripsThroughParseMoney) {
    for (Cents c : {Cents(0), Cents(1), Cents(10), Cents(123456), Cents(99999999999),
                    std::numeric_limits<Cents>::max()}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(parseMoney(formatCents(c)), c);
        EXPECT_EQ(parseMoney(formatMoney(c)), c);
    }
}

}  // namespace
}  // namespace tallivo
