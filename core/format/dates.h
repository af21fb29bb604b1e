#pragma once

#include <QString>
#include <QStringView>

namespace tallivo {

/// The date as printed on a check. Format names: "MM/dd/yyyy" (also used for any unknown or
/// empty name), "M/d/yyyy" and "MMM d, yyyy". A date that is not three numbers separated by "-"
/// (or, for "MMM d, yyyy", has a month outside 1..12) gives the empty text.
QString formatCheckDate(const QString& isoDate, const QString& formatName);

/// Today's local calendar date (not UTC) as yyyy-mm-dd, read afresh from the clock seam.
QString todayIso();

/// The words every date field and every store use for a text that is not a real date.
QString invalidDateMessage();

/// True when the text is exactly yyyy-mm-dd (four-digit year from 0001, two-digit month and
/// day, nothing around it) and names a day the calendar has: 2024-02-29 is one; 2023-02-29,
/// 2024-1-1, " 2024-01-01", 12/01/2026 and the empty text are not.
bool isIsoDate(QStringView text);

/// Refuses a text that isIsoDate rejects with UserError(invalidDateMessage()). Every store
/// function calls it on each date it writes, before anything is written, so no front end (a
/// screen, the command line) can store a date that sorts and compares wrongly.
void requireIsoDate(QStringView text);

}  // namespace tallivo
