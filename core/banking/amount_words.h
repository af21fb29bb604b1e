#pragma once

#include "core/format/money.h"
#include "core/platform/errors.h"

#include <QString>

namespace tallivo {

/// The range errors of amountInWords; a UserError so screens show the text as a refusal.
class AmountRangeError : public UserError {
public:
    using UserError::UserError;
};

/// "One Thousand Two Hundred Thirty-Four and 56/100" (no "dollars"). Throws AmountRangeError
/// "cents must be a non-negative integer" for negative cents and "amount too large for a check"
/// above 999,999,999 dollars.
QString amountInWords(Cents cents);

}  // namespace tallivo
