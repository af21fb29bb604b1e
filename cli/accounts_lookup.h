#pragma once

#include <QString>

#include "accounts/accounts.h"

namespace tallivo::cli {

/// The account of that name (active or not); UserError "No account named <name>" otherwise.
Account accountNamed(const QString& name);

}  // namespace tallivo::cli
