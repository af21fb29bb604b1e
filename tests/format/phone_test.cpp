/*
 * Tests the phone helpers. phoneDigits pulls the ASCII digits out of a string, drops the 1 from an
 * eleven-digit number that starts with 1, and otherwise keeps the first ten. formatPhone rebuilds
 * the (555) 123-4567 pattern from whatever digits a string holds, including partial numbers.
 * phoneCaretIndex turns a count of digits into a caret position in the text. phoneBackspace
 * deletes the digit before a caret and reports how many digits precede it. Each table case runs
 * under SCOPED_TRACE so a failure names its input.
 */
#include "core/format/phone.h"

#include <gtest/gtest.h>

namespace tallivo {
namespace {

// Worked: "15551234567" has eleven digits and starts with 1, so the 1 goes; "25551234567" does not
// start with 1, so only its first ten digits, "2555123456", remain.
TEST(PhoneDigits, KeepsTenDigitsAndDropsANationalPrefix) {
    const struct {
        const char *text, *digits;
    } cases[] = {
        {"", ""},
        {"abc", ""},
        {"(555) 123-4567", "5551234567"},
        {"+1 555 123 4567", "5551234567"},
        {"15551234567", "5551234567"},
        {"25551234567", "2555123456"},
        {"155512345678", "1555123456"},  // twelve digits: no prefix rule, first ten
        {"1555", "1555"},                // a short number keeps its 1
        {"1", "1"},
        {"٥٥٥", ""},  // only ASCII digits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both strings go through fromUtf8 so that the Arabic-Indic digits arrive as real
        // non-ASCII characters and are rejected as such.
        EXPECT_EQ(phoneDigits(QString::fromUtf8(c.text)), QString::fromUtf8(c.digits));
    }
}

// The closing ") " appears only once a fourth digit follows: "(555) " gives "(555", while "555-1"
// gives "(555) 1". A lone "(" has no digits and gives an empty string.
TEST(FormatPhone, CompleteAndPartialNumbers) {
    const struct {
        const char *text, *formatted;
    } cases[] = {
        {"5551234567", "(555) 123-4567"},
        {"555.123.4567", "(555) 123-4567"},
        {"+1 555 123 4567", "(555) 123-4567"},
        {"1-555-123-4567", "(555) 123-4567"},
        {"25551234567", "(255) 512-3456"},
        {"no digits here", ""},
        {"", ""},
        {"(", ""},
        {"(555) ", "(555"},
        {"555-1", "(555) 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatPhone(QString::fromUtf8(c.text)), QString::fromUtf8(c.formatted));
    }
}

TEST(FormatPhone, TypingDigitByDigit) {
    const char* steps[] = {"(5",          "(55",          "(555",          "(555) 1",
                           "(555) 12",    "(555) 123",    "(555) 123-4",   "(555) 123-45",
                           "(555) 123-456", "(555) 123-4567"};
    const QString digits = QStringLiteral("5551234567");
    QString shown;
    for (int i = 0; i < digits.size(); ++i) {
        // Each step feeds the previous formatted output plus one new digit back in, as a field
        // reformatting on every keystroke would, so formatPhone must read its own output
        // correctly.
        shown = formatPhone(shown + digits[i]);
        EXPECT_EQ(shown, QString::fromUtf8(steps[i])) << "after digit " << i + 1;
    }
    // An eleventh digit changes nothing when the number does not begin with 1...
    EXPECT_EQ(formatPhone(shown + u'8'), QStringLiteral("(555) 123-4567"));
    // ...and makes a leading 1 fall away when it does.
    EXPECT_EQ(formatPhone(QStringLiteral("(155) 512-3456") + u'7'),
              QStringLiteral("(555) 123-4567"));
}

// Worked on "(555) 123-4567": a count of 3 gives 4, just after the third 5; a count of 4 gives 7,
// stepping past ") " to follow the 1. Counts below zero give 1 and counts past the last digit give
// the text's end. Unformatted "5551234567" with count 0 gives 0, since there is no "(" to skip.
TEST(PhoneCaretIndex, PositionsAfterTheNthDigit) {
    const QString full = QStringLiteral("(555) 123-4567");
    const struct {
        const char* text;
        int count, caret;
    } cases[] = {
        {"(555) 123-4567", 3, 4},   {"(555) 123-4567", 0, 1},  {"(555) 123-4567", -2, 1},
        {"(555) 123-4567", 12, 14}, {"(555) 123-4567", 1, 2},  {"(555) 123-4567", 4, 7},
        {"(555) 123-4567", 6, 9},   {"(555) 123-4567", 7, 11}, {"(555) 123-4567", 10, 14},
        {"", 0, 0},                 {"", 3, 0},                {"5551234567", 0, 0},
        {"(55", 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.count));
        EXPECT_EQ(phoneCaretIndex(QString::fromUtf8(c.text), c.count), c.caret);
    }
    EXPECT_EQ(phoneCaretIndex(full, 3), 4);
}

// Worked: caret 10 sits just after "-", so the 3 is the digit removed; the remaining 555124567
// reformats as "(555) 124-567" with 5 digits before the caret. With no digit before the caret, the
// text comes back unchanged.
TEST(PhoneBackspace, RemovesTheLastDigitBeforeTheCaret) {
    const struct {
        const char* text;
        int caret;
        const char* result;
        int digits;
    } cases[] = {
        {"(555) 123-4567", 10, "(555) 124-567", 5},  // just after "-": the 3 goes
        {"(555) 123-4567", 6, "(551) 234-567", 2},   // just after ") ": the third 5 goes
        {"(555) 123-4567", 5, "(551) 234-567", 2},   // just after ")"
        {"(555) 123-4567", 1, "(555) 123-4567", 0},  // only "(" before the caret
        {"(555) 123-4567", 0, "(555) 123-4567", 0},
        {"(555) 123-4567", 14, "(555) 123-456", 9},
        {"(555) 123-4567", 99, "(555) 123-456", 9},  // caret beyond the end counts as the end
        {"(5", 2, "", 0},
        {"(555) 1", 6, "(551", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
        const PhoneBackspace r = phoneBackspace(QString::fromUtf8(c.text), c.caret);
        EXPECT_EQ(r.text, QString::fromUtf8(c.result));
        EXPECT_EQ(r.digitsBefore, c.digits);
    }
}

}  // namespace
}  // namespace tallivo
