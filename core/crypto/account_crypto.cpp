/*
 * Seals account numbers under the run's master key and derives a keyed fingerprint for matching
 * them without decrypting. Encryption puts a fresh random IV in front of the AES-GCM ciphertext
 * and tag, then Base64-encodes the whole. Decryption splits the first kGcmIvBytes back off as the
 * IV. The fingerprint is an HMAC over the digits only. Plaintext and the fingerprint message are
 * held in SecretBytes, so they are wiped when each function returns.
 */
#include "core/crypto/account_crypto.h"

#include "core/crypto/master_key_bytes.h"
#include "core/crypto/primitives.h"

namespace tallivo {

namespace {

// One message for every decrypt failure, so a malformed text and a failed authentication look the
// same on screen.
const QString& decryptFailure() {
    static const QString m = QStringLiteral(
        "The account number could not be decrypted: the master key does not match or the "
        "stored text is damaged");
    return m;
}

// Keeps only ASCII 0-9: "12-34 5" gives "12345".
QByteArray digitsOnly(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') out.append(char(u));
    }
    return out;
}

}  // namespace

QString encryptAccountNumber(const QString& plain) {
    const QByteArray key = crypto::masterKeyBytes();
    // A new IV on every call is why two encryptions of the same number differ.
    const QByteArray iv = crypto::randomBytes(crypto::kGcmIvBytes);
    crypto::SecretBytes text(plain.toUtf8());
    const QByteArray sealed = crypto::aesGcmEncrypt(key, iv, text.bytes());
    return QString::fromLatin1(QByteArray(iv + sealed).toBase64());
}

QString decryptAccountNumber(const QString& b64) {
    const QByteArray key = crypto::masterKeyBytes();
    const auto raw = crypto::fromBase64Strict(b64.toLatin1());
    // Fewer than 12 + 16 = 28 decoded bytes cannot hold both an IV and a tag.
    if (!raw || raw->size() < crypto::kGcmIvBytes + crypto::kGcmTagBytes)
        throw AccountDecryptError(decryptFailure());
    auto plain =
        crypto::aesGcmDecrypt(key, raw->left(crypto::kGcmIvBytes), raw->mid(crypto::kGcmIvBytes));
    if (!plain) throw AccountDecryptError(decryptFailure());
    crypto::SecretBytes holder(std::move(*plain));
    return QString::fromUtf8(holder.bytes());
}

QString accountFingerprint(const QString& routing, const QString& accountNumber) {
    const QByteArray key = crypto::masterKeyBytes();
    // The "|" separators keep routing and account apart, so "1" + "23" and "12" + "3" give
    // different messages.
    crypto::SecretBytes message(QByteArrayLiteral("tallivo-account|") + digitsOnly(routing) + '|' +
                                digitsOnly(accountNumber));
    return QString::fromLatin1(crypto::hmacSha256(key, message.bytes()).toHex());
}

}  // namespace tallivo
