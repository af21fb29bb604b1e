#include "core/format/dates.h"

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

}  // namespace tallivo
