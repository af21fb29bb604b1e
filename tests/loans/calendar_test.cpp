/*
 * Checks the civil-date helpers on ISO "YYYY-MM-DD" strings: month lengths, month and day
 * arithmetic, signed actual and 30/360 day counts, and the empty or zero results for unreadable
 * input. Each test compares literal dates with hand-worked answers. The last test walks every day
 * of one 400-year cycle, checking that serial numbers, parsing and formatting agree.
 */
#include "loans/calendar.h"

#include <gtest/gtest.h>

using namespace tallivo;

TEST(Calendar, DaysInMonthFollowsGregorianLeapYears) {
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(2023, 2), 28);
    EXPECT_EQ(daysInMonth(1900, 2), 28);  // century not divisible by 400
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2024, 4), 30);
    EXPECT_EQ(daysInMonth(2024, 12), 31);
    // Month 13 is out of range and gives 0 rather than failing.
    EXPECT_EQ(daysInMonth(2024, 13), 0);
}

TEST(Calendar, AddMonths) {
    struct Case {
        const char* date;
        int n;
        std::optional<int> anchor;
        const char* expected;
    };
    // Without an anchor the day is cut to the target month's length: Jan 31 + 1 gives Feb 29 in
    // 2024 and Feb 28 in 2023. With an anchor the anchor day is cut instead, so 2024-02-29 + 2
    // with anchor 31 gives April's 30th. Negative counts borrow across years: Jan 2024 - 13 gives
    // Dec 2022. The 0999 case shows years stay four digits with leading zeros.
    const Case cases[] = {
        {"2024-01-31", 1, std::nullopt, "2024-02-29"},
        {"2023-01-31", 1, std::nullopt, "2023-02-28"},
        {"2023-12-15", 1, std::nullopt, "2024-01-15"},
        {"2024-03-15", -1, std::nullopt, "2024-02-15"},
        {"2024-01-15", -13, std::nullopt, "2022-12-15"},
        {"2024-01-15", 0, std::nullopt, "2024-01-15"},
        {"2024-02-29", 1, 31, "2024-03-31"},  // the anchor restores the day a short month cut
        {"2024-02-29", 2, 31, "2024-04-30"},
        {"2024-02-29", 12, std::nullopt, "2025-02-28"},
        {"0999-12-01", 1, std::nullopt, "1000-01-01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addMonths(QString::fromLatin1(c.date), c.n, c.anchor),
                  QString::fromLatin1(c.expected))
            << c.date << " + " << c.n;
}

TEST(Calendar, AddDays) {
    EXPECT_EQ(addDays(QStringLiteral("2024-02-28"), 1), QStringLiteral("2024-02-29"));
    EXPECT_EQ(addDays(QStringLiteral("2023-02-28"), 1), QStringLiteral("2023-03-01"));
    EXPECT_EQ(addDays(QStringLiteral("2024-01-01"), -1), QStringLiteral("2023-12-31"));
    EXPECT_EQ(addDays(QStringLiteral("2024-01-15"), 366), QStringLiteral("2025-01-15"));
    // Counting 719468 days back from 1970-01-01 lands on 0000-03-01, so year zero must format and
    // parse like any other year.
    EXPECT_EQ(addDays(QStringLiteral("1970-01-01"), -719468), QStringLiteral("0000-03-01"));
}

TEST(Calendar, ActualDays) {
    // The count is signed (second date minus first), as 54 shows. Leap February makes this span 29
    // days.
    EXPECT_EQ(actualDays(QStringLiteral("2024-02-15"), QStringLiteral("2024-03-15")), 29);
    EXPECT_EQ(actualDays(QStringLiteral("2023-02-15"), QStringLiteral("2023-03-15")), 28);
    EXPECT_EQ(actualDays(QStringLiteral("2024-03-15"), QStringLiteral("2024-02-15")), -29);
    EXPECT_EQ(actualDays(QStringLiteral("2024-01-15"), QStringLiteral("2025-01-15")), 366);
    // 31 days to Jan 31, then 29 in February 2000 (divisible by 400, so a leap year), then 1 more:
    // 61.
    EXPECT_EQ(actualDays(QStringLiteral("1999-12-31"), QStringLiteral("2000-03-01")), 61);
}

TEST(Calendar, Days30360) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The expected values fit 360 per year, 30 per month plus the day difference, after a 31st
    // start becomes 30. For example, Jan 15 to Mar 1 is 2*30 + (1 - 15) = 46, and Jan 31 to Feb 29
    // is 30 + (29 - 30) = 29.
    const Case cases[] = {
        {"2024-01-31", "2024-02-29", 29},  // no end-of-February rule
        {"2024-02-29", "2024-03-31", 32},  // d2 stays 31 because d1 is not 30
        {"2024-01-15", "2024-03-01", 46},
        {"2024-01-30", "2024-03-31", 60},  // d1 30 turns a 31st into the 30th
        {"2024-01-31", "2024-03-31", 60},
        {"2024-01-15", "2025-01-15", 360},
        {"2024-03-15", "2024-02-15", -30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(days30360(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " to " << c.b;
}

// An impossible day, a slash format, an unpadded month and an empty string each give an empty
// string or 0 days.
TEST(Calendar, UnreadableDatesGiveEmptyResultsInsteadOfThrowing) {
    EXPECT_EQ(addMonths(QStringLiteral("2024-02-30"), 1), QString());
    EXPECT_EQ(addDays(QStringLiteral("15/01/2024"), 1), QString());
    EXPECT_EQ(actualDays(QStringLiteral("2024-1-5"), QStringLiteral("2024-02-15")), 0);
    EXPECT_EQ(days30360(QString(), QStringLiteral("2024-02-15")), 0);
}

// 146097 days is one full Gregorian cycle. Each day must map back to its serial, sort strictly
// after the day before by key(), and survive format then parse unchanged. ASSERT stops at the
// first bad day rather than reporting thousands.
TEST(Calendar, SerialRoundTripsOverFourCenturies) {
    const auto start = parseIsoDate(u"1900-01-01");
    ASSERT_TRUE(start);
    std::int64_t serial = start->serial();
    CivilDate prev = *start;
    for (int i = 1; i < 146097; ++i) {
        const CivilDate d = civilFromSerial(serial + i);
        ASSERT_EQ(d.serial(), serial + i);
        ASSERT_GT(d.key(), prev.key());
        const auto parsed = parseIsoDate(formatIsoDate(d));
        ASSERT_TRUE(parsed) << formatIsoDate(d).toStdString();
        ASSERT_EQ(*parsed, d);
        prev = d;
    }
}
