#pragma once

// Calendar arithmetic for the loan subsystem. Dates are `yyyy-mm-dd` texts in the proleptic
// Gregorian calendar with no time zone involved. Functions that take a text accept only that exact
// form; an unparseable date gives an empty text (date results) or 0 (day counts), never a throw.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace tallivo {

/// Number of days in a month (1 to 12) of a Gregorian year; 0 for a month out of range.
inline int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

/// The date n months after (n < 0: before) the given one. The day is the anchor day (default: the
/// date's own day) clipped to the length of the new month, so 2024-01-31 plus 1 month is
/// 2024-02-29.
QString addMonths(const QString& date, int months, std::optional<int> anchorDay = std::nullopt);

/// The date n calendar days after (n < 0: before) the given one.
QString addDays(const QString& date, int days);

/// Calendar days from `from` to `to`; negative when `to` is earlier.
int actualDays(const QString& from, const QString& to);

/// Days from `from` to `to` under the 30/360 bond basis (no special end-of-February rule).
int days30360(const QString& from, const QString& to);

// Integer building blocks, for callers that walk many dates and want to parse each text once.

/// yyyymmdd of a text of the `yyyy-mm-dd` shape (ten characters: digits with dashes at the fifth
/// and eighth), the month and day not checked; -1 for any other text. Texts of that shape order
/// exactly as these numbers do, so a comparison of stored dates needs no full parse. Inline, as
/// it runs for every event of every loan.
inline int isoShapeKey(QStringView text) {
    if (text.size() != 10) return -1;
    const char16_t* p = text.utf16();
    if (p[4] != u'-' || p[7] != u'-') return -1;
    unsigned bad = 0;
    auto digit = [&](int i) {
        const unsigned d = unsigned(p[i]) - unsigned(u'0');
        bad |= d > 9 ? 1u : 0u;
        return int(d);
    };
    const int key = ((digit(0) * 10 + digit(1)) * 10 + digit(2)) * 10 + digit(3);
    const int md = ((digit(5) * 10 + digit(6)) * 10 + digit(8)) * 10 + digit(9);
    return bad ? -1 : key * 10000 + md;
}

struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;

    /// yyyymmdd as one integer: orders exactly as the `yyyy-mm-dd` texts do.
    int key() const { return year * 10000 + month * 100 + day; }
    /// Days since 1970-01-01. Inline: the engine takes one for every event it reads.
    std::int64_t serial() const {
        // Days from civil (proleptic Gregorian), with years counted from March so that the leap
        // day ends a year; eras of 400 years, floored for years before 1 BC.
        const std::int64_t y = std::int64_t(year) - (month <= 2 ? 1 : 0);
        const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        const std::int64_t yoe = y - era * 400;
        const std::int64_t mp = month > 2 ? month - 3 : month + 9;
        const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
        const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

/// Parses exactly `yyyy-mm-dd` (a real calendar date); nothing otherwise. Inline, as the engine
/// reads every event's date with it on every computation.
inline std::optional<CivilDate> parseIsoDate(QStringView text) {
    if (text.size() != 10) return std::nullopt;
    const char16_t* p = text.utf16();
    if (p[4] != u'-' || p[7] != u'-') return std::nullopt;
    unsigned bad = 0;
    auto digit = [&](int i) {
        const unsigned d = unsigned(p[i]) - unsigned(u'0');
        bad |= d > 9 ? 1u : 0u;
        return int(d);
    };
    const CivilDate d{((digit(0) * 10 + digit(1)) * 10 + digit(2)) * 10 + digit(3),
                      digit(5) * 10 + digit(6), digit(8) * 10 + digit(9)};
    if (bad || d.day < 1 || d.day > daysInMonth(d.year, d.month)) return std::nullopt;
    return d;  // daysInMonth is 0 for a month out of range, so the month is checked too
}
/// Writes `yyyy-mm-dd` with a four-digit year and two-digit month and day.
QString formatIsoDate(const CivilDate& date);
/// The date of a day number counted from 1970-01-01.
CivilDate civilFromSerial(std::int64_t serial);
/// `addMonths` on parsed dates.
CivilDate addMonths(const CivilDate& date, int months, int anchorDay);
/// `days30360` on parsed dates.
int days30360(const CivilDate& from, const CivilDate& to);

/// The shared characters of the day's `yyyy-mm-dd` text (ten, then a zero) for the days of the
/// years 1900 to 2299, kept for the life of the process; nullptr for any other day.
const char16_t* sharedIsoDateChars(std::int64_t serial);

/// The shared texts come in blocks of consecutive days, each text `kIsoDateTextStride`
/// characters after the one before: a caller walking many nearby days asks once per block.
constexpr int kIsoDateTextStride = 11;
struct IsoDateTextBlock {
    std::int64_t first = 0;  ///< the day of the block's first text
    std::int64_t end = 0;    ///< the day after its last
    const char16_t* chars = nullptr;
};
/// The block holding the day's text; empty (no chars) for a day the table does not hold.
IsoDateTextBlock isoDateTextBlock(std::int64_t serial);
/// The `yyyy-mm-dd` text of a day number. Days of the years 1900 to 2299 come from one text
/// table that is filled a block at a time and kept for the life of the process, so the result
/// shares that storage and copying it costs nothing; other days are formatted each time.
QString isoDateText(std::int64_t serial);
/// The day number of `yyyy-mm-dd`, month and day checked; nothing otherwise.
std::optional<std::int64_t> serialOfIsoDate(QStringView text);

}  // namespace tallivo
