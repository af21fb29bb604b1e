#pragma once

#include <QString>

#include "core/platform/errors.h"

namespace tallivo {

/// Decryption of an account number failed: wrong master key, changed or truncated text, or text
/// that is not valid Base64. what() is a message a screen can show as it is.
class AccountDecryptError : public UserError {
public:
    using UserError::UserError;
};

/// Base64 (standard alphabet, "=" padded) of a fresh 12-byte IV, the AES-256-GCM ciphertext of
/// the number's UTF-8 bytes under the master key, and the 16-byte tag. No additional data.
/// Two calls with the same number give different texts. Throws the master key's failure.
QString encryptAccountNumber(const QString& plain);

/// The account number inside a text made by encryptAccountNumber. Throws AccountDecryptError
/// on a wrong key, changed, truncated or non-Base64 text; throws the master key's failure.
QString decryptAccountNumber(const QString& b64);

/// 64 lower-case hex characters: HMAC-SHA256 under the master key bytes of
/// "tallivo-account|" + routing digits + "|" + account digits, where only 0-9 count
/// (so "1234-5678" and "12345678" give the same fingerprint). Throws the master key's failure.
QString accountFingerprint(const QString& routing, const QString& accountNumber);

}  // namespace tallivo
