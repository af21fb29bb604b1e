#pragma once

#include <QString>

#include "accounts/accounts.h"

namespace tallivo {

/// Why account numbers cannot be used at all right now, in plain words for a screen's message
/// area, or empty when the master key is at hand. Asks for the key (once per run).
QString masterKeyProblem();

/// Whether the credential store answered "no such item" for the key while account numbers are
/// stored; the user may then start a new key (see startNewMasterKey). A locked or unreachable
/// store is never "missing".
bool masterKeyMissing();

/// Why this account's number cannot be shown or printed now (the key, or a number the key does
/// not open), or empty when it can.
QString accountNumberProblem(const Account& account);

/// Whether the account's number is stored but cannot be opened with the key in use: it has to be
/// entered again (or its key brought back by a restore).
bool accountNumberUnreadable(const Account& account);

/// Starts a new key in place of a missing one, after the user agreed; accounts whose numbers
/// were stored under the lost key then show as unreadable until their numbers are entered again.
void startNewMasterKey();

}  // namespace tallivo
