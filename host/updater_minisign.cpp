/*
 * Parses minisign public keys and signatures and checks them with OpenSSL's Ed25519. A key arrives
 * as a Base64 key line or as the Base64 of a whole .pub file, and a signature as .minisig text or
 * its Base64. parseSignature splits a signature into algorithm, key id, file signature, trusted
 * comment and global signature. keyForSignature picks the configured key whose id matches.
 * verifyMinisign then checks the file signature over the package and the global signature over the
 * trusted comment, and returns that comment. Every rejection is thrown as UserError.
 */
#include "host/updater_minisign.h"

#include <openssl/evp.h>

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <memory>

#include "core/platform/errors.h"

namespace tallivo {

namespace {

// Deleters so unique_ptr frees OpenSSL objects on every return and throw path.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Byte sizes: a decoded key line is 2 + 8 + 32 = 42 bytes, and a decoded signature line is 2 + 8 +
// 64 = 74 bytes.
constexpr int kKeyIdSize = 8;
constexpr int kKeySize = 32;
constexpr int kSigSize = 64;

// Surrounding whitespace is trimmed, and any invalid character aborts the decode, so callers never
// see partly decoded bytes.
std::optional<QByteArray> strictBase64(const QByteArray& text) {
    auto r =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

// One trailing CR is chopped per line so CRLF files parse. Trailing blank lines are dropped so a
// final newline does not make the last line empty: "a\r\nb\n\n" gives ["a", "b"].
QList<QByteArray> textLines(const QByteArray& text) {
    QList<QByteArray> out;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        out << line;
    }
    while (!out.isEmpty() && out.last().trimmed().isEmpty()) out.removeLast();
    return out;
}

// Gives false instead of throwing when the key cannot be built (e.g. not 32 bytes) or the
// signature does not verify. Ed25519 takes no digest, hence the null digest in the init.
bool ed25519Verify(const QByteArray& publicKey, const QByteArray& message,
                   const QByteArray& signature) {
    Pkey key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        size_t(publicKey.size())));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            size_t(message.size())) == 1;
}

// The bytes the file signature covers: the file itself (legacy) or its BLAKE2b-512 hash.
QByteArray signedMessage(const QString& filePath, bool prehashed) {
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(
            QStringLiteral("The update package could not be read for its signature check: ") +
            f.errorString());
    // Legacy signatures cover the whole file, read into memory at once.
    if (!prehashed) return f.readAll();
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        throw UserError("The update signature could not be checked (no BLAKE2b)");
    QByteArray chunk;
    // The prehashed form streams the file in 1 MiB chunks; an empty read ends the loop on both end
    // of file and error.
    while (!(chunk = f.read(1 << 20)).isEmpty())
        EVP_DigestUpdate(ctx.get(), chunk.constData(), size_t(chunk.size()));
    // Tells a read error apart from end of file, so a truncated read never yields a digest.
    if (f.error() != QFileDevice::NoError)
        throw UserError(
            QStringLiteral("The update package could not be read for its signature check: ") +
            f.errorString());
    // Sized for the largest digest, then cut to the length written (64 bytes for BLAKE2b-512).
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &len);
    digest.truncate(int(len));
    return digest;
}

}  // namespace

MinisignPublicKey parseMinisignPublicKey(const QString& text) {
    const QByteArray raw = text.trimmed().toLatin1();
    QByteArray keyLine = raw;
    // The whole .pub file in Base64: take its last line (the first is the untrusted comment).
    if (const auto file = strictBase64(raw); file && file->contains("untrusted comment:")) {
        const QList<QByteArray> lines = textLines(*file);
        keyLine = lines.isEmpty() ? QByteArray() : lines.last();
    }
    const auto decoded = strictBase64(keyLine);
    // Bytes 0–1 are the algorithm, 2–9 the key id, 10–41 the key.
    if (!decoded || decoded->size() != 2 + kKeyIdSize + kKeySize || !decoded->startsWith("Ed"))
        throw UserError("No valid public key is configured to check the update signature with");
    return MinisignPublicKey{decoded->mid(2, kKeyIdSize), decoded->mid(2 + kKeyIdSize)};
}

// Parts are split on whitespace, commas or semicolons: "K1, K2" gives two keys. One bad part
// throws for the whole list, and so does an empty list.
QList<MinisignPublicKey> parseMinisignPublicKeys(const QString& text) {
    QList<MinisignPublicKey> keys;
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts))
        keys << parseMinisignPublicKey(part);
    if (keys.isEmpty()) throw UserError(
        "No valid public key is configured to check the update signature with");
    return keys;
}

namespace {

struct SignatureParts {
    QByteArray algorithm;
    QByteArray keyId;
    QByteArray fileSignature;
    QByteArray trustedComment;
    QByteArray globalSignature;
};

SignatureParts parseSignature(const QString& signatureText) {
    QByteArray text = signatureText.toUtf8();
    if (!text.contains("untrusted comment:")) {
        // The signature may travel as the Base64 of the .minisig file.
        if (auto decoded = strictBase64(text); decoded && decoded->contains("untrusted comment:"))
            text = *decoded;
    }
    const QList<QByteArray> lines = textLines(text);
    // Expected lines: untrusted comment, signature, trusted comment, global signature. Lines after
    // the fourth are ignored.
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment:"))
        throw UserError("The update has no valid signature");
    const auto sig = strictBase64(lines[1]);
    if (!sig || sig->size() != 2 + kKeyIdSize + kSigSize)
        throw UserError("The update signature is malformed");
    SignatureParts p;
    p.algorithm = sig->left(2);
    // "Ed" signs the file itself, "ED" its BLAKE2b-512 hash (see verifyMinisign).
    if (p.algorithm != "Ed" && p.algorithm != "ED")
        throw UserError("The update signature uses an unknown algorithm");
    p.keyId = sig->mid(2, kKeyIdSize);
    p.fileSignature = sig->mid(2 + kKeyIdSize);
    const QByteArray trustedPrefix = "trusted comment: ";
    if (!lines[2].startsWith(trustedPrefix))
        throw UserError("The update signature has no trusted comment");
    // The rest of the line is kept byte for byte, since these are the bytes the global signature
    // covers.
    p.trustedComment = lines[2].mid(trustedPrefix.size());
    const auto globalSignature = strictBase64(lines[3]);
    if (!globalSignature || globalSignature->size() != kSigSize)
        throw UserError("The update signature's trusted comment signature is malformed");
    p.globalSignature = *globalSignature;
    return p;
}

void checkComment(const SignatureParts& p, const MinisignPublicKey& key) {
    if (p.keyId != key.keyId) throw UserError("The update signature was made with a different key");
    // The global signature covers the file signature followed by the comment, so a comment cannot
    // be moved onto another file's signature.
    if (!ed25519Verify(key.key, p.fileSignature + p.trustedComment, p.globalSignature))
        throw UserError("The update signature's trusted comment does not verify");
}

}  // namespace

// Only matches the key id; nothing is verified here.
MinisignPublicKey keyForSignature(const QString& signatureText,
                                  const QList<MinisignPublicKey>& keys) {
    const SignatureParts p = parseSignature(signatureText);
    for (const MinisignPublicKey& k : keys)
        if (k.keyId == p.keyId) return k;
    throw UserError("The update signature was made with a different key");
}

// Checks the trusted comment alone, without reading any package.
QString verifiedTrustedComment(const QString& signatureText, const MinisignPublicKey& key) {
    const SignatureParts p = parseSignature(signatureText);
    checkComment(p, key);
    return QString::fromUtf8(p.trustedComment);
}

// Checks run in this order: key id, package signature, then the trusted comment.
QString verifyMinisign(const QString& filePath, const QString& signatureText,
                       const MinisignPublicKey& key) {
    const SignatureParts p = parseSignature(signatureText);
    if (p.keyId != key.keyId) throw UserError("The update signature was made with a different key");
    if (!ed25519Verify(key.key, signedMessage(filePath, p.algorithm == "ED"), p.fileSignature))
        throw UserError("The update signature does not match the package");
    checkComment(p, key);
    return QString::fromUtf8(p.trustedComment);
}

}  // namespace tallivo
