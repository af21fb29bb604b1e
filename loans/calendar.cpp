/*
 * Converts between day numbers counted from 1970-01-01 and civil dates, steps and counts dates,
 * and keeps a shared table of `yyyy-mm-dd` texts that is built on demand. The text-taking
 * functions parse with parseIsoDate, compute on CivilDate values or day numbers, and format the
 * result back, giving an empty text or 0 when a parse fails. The table is an array of atomic block
 * pointers: textBlock fills a 512-day block once under a mutex and publishes it with release
 * order, so later readers need only one acquire load. sharedIsoDateChars, isoDateTextBlock and
 * isoDateText all index that table, and outside 1900 to 2299 they give nullptr, an empty block or
 * a freshly formatted text.
 */
#include "loans/calendar.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tallivo {

namespace {

// Floor division, so that negative month indexes land in the right year.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Division truncates toward zero, so step down once when there is a remainder and the signs
    // differ. For example, a = -1 and b = 12 gives q = 0 with remainder -1, so q becomes -1: month
    // index -1 lands in year -1, not year 0.
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// The inverse of CivilDate::serial. Tracing serial 0: z = 719468, era = 4, doe = 135080, yoe =
// 369, doy = 306, mp = 10, day = 1, month = 1, year = 369 + 1600 + 1 = 1970, which gives
// 1970-01-01.
CivilDate civilFromSerial(std::int64_t serial) {
    // Undoes the -719468 in CivilDate::serial, so that z counts days in eras of 146097 days whose
    // years start in March.
    const std::int64_t z = serial + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // doe runs from 0 to 146096. The three quotients take out the leap days so that dividing by
    // 365 gives a year of era from 0 to 399. The /146096 term keeps the era's last day in year 399
    // instead of letting it roll into year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March (0 is March, 11 is February). Each run of five months, March to
    // July, spans 153 days.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February end the March-based year, so they belong to the next civil year.
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return CivilDate{year, month, day};
}

QString formatIsoDate(const CivilDate& date) {
    // Years outside 0 to 9999 do not fit four digits, so they go through QString::arg.
    if (date.year < 0 || date.year > 9999) {
        return QStringLiteral("%1-%2-%3")
            .arg(date.year, 4, 10, QLatin1Char('0'))
            .arg(date.month, 2, 10, QLatin1Char('0'))
            .arg(date.day, 2, 10, QLatin1Char('0'));
    }
    // The common case without QString::arg: this runs for every line of every ledger.
    QString out(10, Qt::Uninitialized);
    // Digits are written from the last year digit back to the first. For example, {2024, 2, 9}
    // becomes "2024-02-09".
    QChar* p = out.data();
    int y = date.year;
    p[3] = QChar(u'0' + y % 10);
    y /= 10;
    p[2] = QChar(u'0' + y % 10);
    y /= 10;
    p[1] = QChar(u'0' + y % 10);
    y /= 10;
    p[0] = QChar(u'0' + y % 10);
    p[4] = QChar(u'-');
    p[5] = QChar(u'0' + date.month / 10);
    p[6] = QChar(u'0' + date.month % 10);
    p[7] = QChar(u'-');
    p[8] = QChar(u'0' + date.day / 10);
    p[9] = QChar(u'0' + date.day % 10);
    return out;
}

// Months are counted on one axis, year * 12 + month - 1. For example, 2024-01 minus one month
// gives index 24287; floorDiv gives 2023, and 24287 - 24276 + 1 gives month 12.
CivilDate addMonths(const CivilDate& date, int months, int anchorDay) {
    const std::int64_t index = std::int64_t(date.year) * 12 + (date.month - 1) + months;
    const int year = int(floorDiv(index, 12));
    const int month = int(index - std::int64_t(year) * 12) + 1;
    const int dim = daysInMonth(year, month);
    // An anchor below 1 counts as day 1. The day is then clipped to the length of the new month,
    // so anchor 31 in February 2024 gives 29.
    const int day = anchorDay < 1 ? 1 : anchorDay;
    return CivilDate{year, month, day < dim ? day : dim};
}

// A 31st counts as 30. The end date's 31st drops to 30 only when the start day has become 30. For
// example, 2024-01-31 to 2024-03-31 gives 60, and 2024-01-15 to 2024-01-31 gives 16.
int days30360(const CivilDate& a, const CivilDate& b) {
    const int d1 = a.day == 31 ? 30 : a.day;
    const int d2 = (b.day == 31 && d1 == 30) ? 30 : b.day;
    return 360 * (b.year - a.year) + 30 * (b.month - a.month) + (d2 - d1);
}

QString addMonths(const QString& date, int months, std::optional<int> anchorDay) {
    const auto d = parseIsoDate(date);
    if (!d) return QString();
    // Without an anchor, the parsed date's own day is used.
    return formatIsoDate(addMonths(*d, months, anchorDay.value_or(d->day)));
}

QString addDays(const QString& date, int days) {
    const auto d = parseIsoDate(date);
    if (!d) return QString();
    // Steps through day numbers, so month and year boundaries need no special case.
    return formatIsoDate(civilFromSerial(d->serial() + days));
}

int actualDays(const QString& from, const QString& to) {
    const auto a = parseIsoDate(from);
    const auto b = parseIsoDate(to);
    if (!a || !b) return 0;
    return int(b->serial() - a->serial());
}

int days30360(const QString& from, const QString& to) {
    const auto a = parseIsoDate(from);
    const auto b = parseIsoDate(to);
    if (!a || !b) return 0;
    return days30360(*a, *b);
}

namespace {

// The shared date texts: 512 days a block, each text ten characters and a terminating zero so
// that a reader asking for a terminated string finds one.
constexpr std::int64_t kTextFirstSerial = -25567;  // 1900-01-01
// This bound is exclusive. There are 286 blocks, so the last block also covers days past this
// bound; textBlock still fills all of its slots.
constexpr std::int64_t kTextEndSerial = 120526;    // 2300-01-01
constexpr int kTextBlockDays = 512;
// Ten characters plus the terminating zero.
constexpr int kTextStride = kIsoDateTextStride;
constexpr std::int64_t kTextBlocks =
    (kTextEndSerial - kTextFirstSerial + kTextBlockDays - 1) / kTextBlockDays;

// One pointer per block, null until textBlock fills it. Once set, it never changes.
std::atomic<const char16_t*> gTextBlocks[kTextBlocks];
std::mutex gTextBlocksMutex;

// Writes the same ten characters as the fast path of formatIsoDate, with no terminator and no year
// outside 0 to 9999.
void writeIsoDate(char16_t* p, const CivilDate& date) {
    int y = date.year;
    p[3] = char16_t(u'0' + y % 10);
    y /= 10;
    p[2] = char16_t(u'0' + y % 10);
    y /= 10;
    p[1] = char16_t(u'0' + y % 10);
    y /= 10;
    p[0] = char16_t(u'0' + y % 10);
    p[4] = u'-';
    p[5] = char16_t(u'0' + date.month / 10);
    p[6] = char16_t(u'0' + date.month % 10);
    p[7] = u'-';
    p[8] = char16_t(u'0' + date.day / 10);
    p[9] = char16_t(u'0' + date.day % 10);
}

// Callers must pass a block index from 0 to kTextBlocks - 1; both public callers check the day
// range first.
const char16_t* textBlock(std::int64_t block) {
    const char16_t* b = gTextBlocks[block].load(std::memory_order_acquire);
    if (b) return b;
    const std::lock_guard lock(gTextBlocksMutex);
    // Under the mutex a relaxed load is enough, because any earlier filler stored its pointer
    // while holding the same lock.
    b = gTextBlocks[block].load(std::memory_order_relaxed);
    if (b) return b;
    // Never freed: the texts handed out point into it for as long as the process runs.
    auto* fresh = new char16_t[std::size_t(kTextBlockDays) * kTextStride];
    const std::int64_t first = kTextFirstSerial + block * kTextBlockDays;
    for (int i = 0; i < kTextBlockDays; ++i) {
        char16_t* p = fresh + std::size_t(i) * kTextStride;
        writeIsoDate(p, civilFromSerial(first + i));
        p[10] = u'\0';
    }
    // The release store pairs with the acquire load at the top, so a reader that sees the pointer
    // also sees every character written.
    gTextBlocks[block].store(fresh, std::memory_order_release);
    return fresh;
}

}  // namespace

// For example, serial 0 gives offset 25567, which is block 49 and slot 479. The pointer therefore
// lands 479 * 11 characters into that block.
const char16_t* sharedIsoDateChars(std::int64_t serial) {
    if (serial < kTextFirstSerial || serial >= kTextEndSerial) return nullptr;
    const std::int64_t offset = serial - kTextFirstSerial;
    return textBlock(offset / kTextBlockDays) + std::size_t(offset % kTextBlockDays) * kTextStride;
}

IsoDateTextBlock isoDateTextBlock(std::int64_t serial) {
    if (serial < kTextFirstSerial || serial >= kTextEndSerial) return {};
    const std::int64_t block = (serial - kTextFirstSerial) / kTextBlockDays;
    const std::int64_t first = kTextFirstSerial + block * kTextBlockDays;
    // end is clipped to the table's end, so the last block reports only the days the table
    // promises.
    return IsoDateTextBlock{first, std::min(first + kTextBlockDays, kTextEndSerial),
                            textBlock(block)};
}

QString isoDateText(std::int64_t serial) {
    if (const char16_t* text = sharedIsoDateChars(serial))
        return QString(QString::DataPointer(nullptr, const_cast<char16_t*>(text), 10));
    return formatIsoDate(civilFromSerial(serial));
}

std::optional<std::int64_t> serialOfIsoDate(QStringView text) {
    const auto d = parseIsoDate(text);
    if (!d) return std::nullopt;
    return d->serial();
}

}  // namespace tallivo
