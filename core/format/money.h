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

}  // namespace tallivo
