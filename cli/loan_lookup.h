#pragma once

#include <QString>

#include "loans/loan_bundle.h"

namespace tallivo::cli {

/// The loan numbered "L-0007" (or "7"); a usage error for text that is no loan number,
/// UserError "No loan L-0007" when there is none.
LoanBundle bundleFor(const QString& text);

}  // namespace tallivo::cli
