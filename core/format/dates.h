#pragma once

#include <QString>

namespace tallivo {

/// The date as printed on a check. Format names: "MM/dd/yyyy" (also used for any unknown or
/// empty name), "M/d/yyyy" and "MMM d, yyyy". A date that is not three numbers separated by "-"
/// (or, for "MMM d, yyyy", has a month outside 1..12) gives the empty text.
QString formatCheckDate(const QString& isoDate, const QString& formatName);

/// Today's local calendar date (not UTC) as yyyy-mm-dd, read afresh from the clock seam.
QString todayIso();

}  // namespace tallivo
