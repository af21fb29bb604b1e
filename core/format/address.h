#pragma once

#include <QString>

namespace tallivo {

/// "City, ST 12345", leaving out empty parts; all empty gives the empty text (no line).
/// The values are used as given, without trimming.
QString cityStateZip(const QString& city, const QString& state, const QString& zip);

}  // namespace tallivo
