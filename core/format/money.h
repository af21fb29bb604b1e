#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tallivo {

/// Money is a signed count of US cents; stored amounts are never negative, balances may be.
using Cents = std::int64_t;

/// Reads an amount typed by the user. "$", "," and white space are ignored wherever they stand;
/// what is left must be digits, optionally "." and at most two more digits. Anything else, and a
/// whole part too large for 64-bit cents, gives no amount. Never rounds, never throws.
std::optional<Cents> parseMoney(const QString& text);

/// 1,234.56 (no currency sign); a negative value reads -1.00.
QString formatCents(Cents cents);

/// $1,234.56; a negative value reads $-25.00 (sign after the dollar sign).
QString formatMoney(Cents cents);

/// Plain decimal of cents for files a program reads (CSV, JSON): no currency sign, no grouping,
/// a leading "-" when negative: 1234.56, -0.05.
QString centsDecimal(Cents cents);

/// A whole count of 10^-places units as an exact decimal: decimalText(27397260, 6) is
/// "27.397260", decimalText(-5, 2) is "-0.05".
QString decimalText(std::int64_t units, int places);

}  // namespace tallivo
