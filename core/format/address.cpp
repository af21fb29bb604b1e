/*
 * Formats the city, state and ZIP line, skipping any part that is empty.
 */
#include "core/format/address.h"

namespace tallivo {

namespace {
QString joinNonEmpty(const QString& a, const QString& b, const QString& sep) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a + sep + b;
}
}  // namespace

QString cityStateZip(const QString& city, const QString& state, const QString& zip) {
    // For example, ("Springfield", "", "62701") gives "Springfield 62701".
    return joinNonEmpty(joinNonEmpty(city, state, QStringLiteral(", ")), zip, QStringLiteral(" "));
}

}  // namespace tallivo
