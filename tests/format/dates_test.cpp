#include "core/format/dates.h"

#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "support/test_env.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <time.h>

namespace tallivo {
namespace {

TEST(FormatCheckDate, ThreeFormatsAndTheDefault) {
    const struct {
        const char* date;
        const char* format;
        const char* expected;
    } cases[] = {
        {"2025-03-09", "MM/dd/yyyy", "03/09/2025"},
        {"2025-03-09", "M/d/yyyy", "3/9/2025"},
        {"2025-03-09", "MMM d, yyyy", "Mar 9, 2025"},
        {"2025-03-09", "dd.MM.yyyy", "03/09/2025"},  // unknown name falls back
        {"2025-03-09", "", "03/09/2025"},
        {"2025-03-09", "mmm d, yyyy", "03/09/2025"},  // names are exact
        {"2025-01-05", "MMM d, yyyy", "Jan 5, 2025"},
        {"2025-01-05", "M/d/yyyy", "1/5/2025"},
        {"2025-01-05", "MM/dd/yyyy", "01/05/2025"},
        {"2024-12-31", "MMM d, yyyy", "Dec 31, 2024"},
        {"2024-12-31", "M/d/yyyy", "12/31/2024"},
        {"2024-11-20", "MM/dd/yyyy", "11/20/2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.format);
        EXPECT_EQ(formatCheckDate(QString::fromUtf8(c.date), QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(FormatCheckDate, EveryMonthAbbreviation) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        const QString iso = QStringLiteral("2026-%1-15").arg(m, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(formatCheckDate(iso, QStringLiteral("MMM d, yyyy")),
                  QString::fromUtf8(months[m - 1]) + QStringLiteral(" 15, 2026"));
    }
}

TEST(FormatCheckDate, UnreadableDateGivesEmptyText) {
    for (const char* date : {"", "2025", "2025-03", "2025/03/09", "2025-03-09-01", "2025-xx-09",
                             "2025--09", "2025-13-01"}) {
        SCOPED_TRACE(date);
        EXPECT_EQ(formatCheckDate(QString::fromUtf8(date), QStringLiteral("MMM d, yyyy")),
                  QString());
    }
    EXPECT_EQ(formatCheckDate(QString(), QStringLiteral("MM/dd/yyyy")), QString());
    EXPECT_EQ(formatCheckDate(QStringLiteral("2025-03"), QStringLiteral("M/d/yyyy")), QString());
}

TEST(TodayIso, IsTheClocksLocalDateNotTheUtcDate) {
    test::TestEnv env;
    // 00:30 on 2 March in Tokyo is still 1 March in UTC.
    env.clock.now = QDateTime(QDate(2025, 3, 1), QTime(15, 30), Qt::UTC);
    env.clock.day = QDate(2025, 3, 2);
    EXPECT_EQ(todayIso(), QStringLiteral("2025-03-02"));
    // Read afresh at each call.
    env.clock.day = QDate(2025, 3, 3);
    EXPECT_EQ(todayIso(), QStringLiteral("2025-03-03"));
    env.clock.day = QDate(999, 1, 2);
    EXPECT_EQ(todayIso(), QStringLiteral("0999-01-02"));
}

/// Sets TZ for the duration of a test and restores it.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

// With the real system clock: in a zone 14 hours ahead of UTC and in one 12 hours behind, the
// local date differs from the UTC date for most of every day (and in at least one of the two
// zones at any moment), so a UTC-based today fails here whenever the test runs.
TEST(TodayIso, SystemClockFollowsTheLocalTimeZone) {
    installServices(Services{});  // no clock installed: the system clock serves
    const struct {
        const char* tz;
        int offsetSeconds;
    } zones[] = {{"Pacific/Kiritimati", 14 * 3600}, {"Etc/GMT+12", -12 * 3600}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        ScopedTz tz(z.tz);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto expected = [&] {
                return QDateTime::currentDateTimeUtc()
                    .addSecs(z.offsetSeconds)
                    .date()
                    .toString(QStringLiteral("yyyy-MM-dd"));
            };
            const QString before = expected();
            const QString got = todayIso();
            if (before != expected()) continue;  // crossed midnight while measuring
            EXPECT_EQ(got, before);
            break;
        }
    }
}


TEST(IsIsoDate, OnlyARealDayInTheExactForm) {
    for (const char* good : {"2024-02-29", "2000-02-29", "2025-01-31", "2025-12-31", "0001-01-01",
                             "9999-12-31", "2025-04-30"}) {
        EXPECT_TRUE(isIsoDate(QString::fromLatin1(good))) << good;
        EXPECT_NO_THROW(requireIsoDate(QString::fromLatin1(good))) << good;
    }
    for (const char* bad :
         {"2024-02-30", "soon", "12/01/2026", "2025-13-01", "", "2023-02-29", " 2024-01-01",
          "2024-01-01 ", "2024-1-1", "1900-02-29", "2025-04-31", "2025-00-10", "2025-01-00",
          "0000-01-01", "2025/01/01", "2025-01-01T00:00", "+025-01-01", "２０２５-01-01"}) {
        EXPECT_FALSE(isIsoDate(QString::fromUtf8(bad))) << bad;
        try {
            requireIsoDate(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " accepted";
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Enter a valid date")) << bad;
        }
    }
}
}  // namespace
}  // namespace tallivo
