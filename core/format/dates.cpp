#include "core/format/dates.h"

#include "core/platform/errors.h"
#include "core/platform/services.h"

#include <QStringList>

namespace tallivo {

namespace {

/// Reads a run of ASCII digits as a number; -1 for anything else (empty, signs, letters, overlong).
int readNumber(const QString& part) {
    if (part.isEmpty() || part.size() > 9) return -1;
    int value = 0;
    for (QChar c : part) {
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QString twoDigits(int n) { return QString::number(n).rightJustified(2, u'0'); }

}  // namespace

QString formatCheckDate(const QString& isoDate, const QString& formatName) {
    const QStringList parts = isoDate.split(u'-');
    if (parts.size() != 3) return {};
    const int year = readNumber(parts[0]);
    const int month = readNumber(parts[1]);
    const int day = readNumber(parts[2]);
    if (year < 0 || month < 0 || day < 0) return {};

    if (formatName == QLatin1String("MMM d, yyyy")) {
        static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        if (month < 1 || month > 12) return {};
        return QLatin1String(names[month - 1]) + u' ' + QString::number(day) + QStringLiteral(", ") +
               QString::number(year);
    }
    if (formatName == QLatin1String("M/d/yyyy")) {
        return QString::number(month) + u'/' + QString::number(day) + u'/' + QString::number(year);
    }
    // "MM/dd/yyyy" is the default for any other or missing name.
    return twoDigits(month) + u'/' + twoDigits(day) + u'/' + QString::number(year);
}

QString todayIso() {
    // The clock's today() is the local calendar date; a UTC date would be wrong just after
    // local midnight in zones ahead of UTC (and just before it in zones behind).
    const QDate d = appClock().today();
    return QString::number(d.year()).rightJustified(4, u'0') + u'-' + twoDigits(d.month()) + u'-' +
           twoDigits(d.day());
}

QString invalidDateMessage() { return QStringLiteral("Enter a valid date"); }

bool isIsoDate(QStringView text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
    int digits[8];
    static constexpr int kAt[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        const char16_t c = text[kAt[i]].unicode();
        if (c < u'0' || c > u'9') return false;
        digits[i] = c - u'0';
    }
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const int month = digits[4] * 10 + digits[5];
    const int day = digits[6] * 10 + digits[7];
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

void requireIsoDate(QStringView text) {
    if (!isIsoDate(text)) throw UserError(invalidDateMessage());
}

}  // namespace tallivo
