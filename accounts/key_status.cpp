// What the screens say when the master key or an account number cannot be had.

#include "accounts/key_status.h"

#include "core/crypto/account_crypto.h"
#include "core/crypto/master_key.h"
#include "core/platform/errors.h"
#include "core/platform/host_commands.h"
#include "core/platform/services.h"

namespace tallivo {

namespace {

// Trailing periods are stripped so the reason sits inside the sentence. For example, "Access
// denied." gives "…keychain: Access denied. Account numbers…" with no doubled period.
QString storeFailure(QString text) {
    while (text.endsWith(u'.')) text.chop(1);
    if (text.isEmpty()) text = QStringLiteral("no reason was given");
    return QStringLiteral("Tallivo could not read its key from the system keychain: ") + text +
           QStringLiteral(". Account numbers cannot be shown or printed until it can.");
}

// The key is there but cannot be had now: saying "missing" here would invite replacing it.
QString storeLocked(QString reason) {
    while (reason.endsWith(u'.')) reason.chop(1);
    if (reason.isEmpty()) reason = QStringLiteral("no reason was given");
    return QStringLiteral(
               "The system keychain is locked or cannot be reached, so Tallivo cannot read its "
               "key (") +
           reason +
           QStringLiteral(
               "). Your key is not lost. Unlock the keychain (on Linux, unlock the login keyring "
               "in Passwords and Keys or log in to the desktop session; on macOS, unlock the "
               "login keychain in Keychain Access), then restart Tallivo. Account numbers cannot "
               "be shown or printed until then.");
}

}  // namespace

// A missing key passes its own message through. A locked or unreachable store gets the "not lost"
// text, and any other failure gets the generic read failure.
QString masterKeyProblem() {
    try {
        getMasterKeyHex();
        return QString();
    } catch (const MasterKeyMissingError& e) {
        return e.message();
    } catch (const KeychainUnavailableError& e) {
        return storeLocked(e.message());
    } catch (const std::exception& e) {
        return storeFailure(errorText(e));
    }
}

// Only `MasterKeyMissingError` counts. Every other failure returns false, so a locked store never
// offers a new key.
bool masterKeyMissing() {
    try {
        getMasterKeyHex();
        return false;
    } catch (const MasterKeyMissingError&) {
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The key is checked first, so when the key itself fails, every account gets the same key message
// rather than a per-account one.
QString accountNumberProblem(const Account& account) {
    if (const QString key = masterKeyProblem(); !key.isEmpty()) return key;
    if (!accountNumberUnreadable(account)) return QString();
    return QStringLiteral(
               "The account number of \"%1\" cannot be read with the key in the "
               "system keychain. Enter it again on the Accounts screen, or restore a "
               "backup that holds its key.")
        .arg(account.name);
}

// True only when the key loads and decrypting this account's ciphertext then throws.
bool accountNumberUnreadable(const Account& account) {
    try {
        getMasterKeyHex();
    } catch (const std::exception&) {
        return false;  // the key itself is the problem, not this account's number
    }
    try {
        decryptAccountNumber(account.account_number_enc);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// Store errors are rewrapped in the same wording `masterKeyProblem` uses, and other exceptions
// pass unchanged. `reloadMasterKey` runs only after the host call succeeds.
void startNewMasterKey() {
    HostCommands* host = services().host;
    if (!host) throw UserError("The key cannot be started here.");
    try {
        host->startNewMasterKey();
    } catch (const KeychainUnavailableError& e) {
        throw UserError(storeLocked(e.message()));
    } catch (const UserError& e) {
        throw UserError(storeFailure(e.message()));
    }
    reloadMasterKey();
}

}  // namespace tallivo
