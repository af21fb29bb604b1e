/*
 * Wraps OpenSSL 3 for secure random bytes, wiping, strict Base64, one-shot and streaming
 * AES-256-GCM, PBKDF2 and HMAC-SHA256. Each OpenSSL object is held by a unique_ptr whose deleter
 * calls its free function, so an early throw or return still releases it. Inputs longer than an
 * int are passed to the EVP update calls in kSlice pieces. Failures while encrypting throw
 * UserError through libraryFailure. Decryption and key derivation return nullopt instead, so a bad
 * input and a library fault look alike to callers. AesGcmStream is built, fed by update, then
 * finished once with tag or verify.
 */
#include "core/crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "core/platform/errors.h"

namespace tallivo::crypto {

namespace {

// Deleters for the unique_ptr aliases below; each calls the matching OpenSSL free function.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Mac = std::unique_ptr<EVP_MAC, MacFree>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;

// OpenSSL takes unsigned char pointers. The non-const overload goes through data(), which detaches
// a shared array before it is written to.
const unsigned char* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}
unsigned char* bytesOf(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }

// Every library fault gets the same user-facing text; the OpenSSL error queue is not read.
[[noreturn]] void libraryFailure() {
    throw UserError(QStringLiteral("The encryption library failed"));
}

// EVP update calls take int lengths; larger inputs go through in slices.
constexpr qsizetype kSlice = qsizetype(1) << 30;

}  // namespace

QByteArray randomBytes(int count) {
    // Left uninitialized because RAND_bytes overwrites every byte; a count of 0 returns an empty
    // array without calling it.
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(bytesOf(out), count) != 1)
        throw UserError(QStringLiteral("The secure random source is not available"));
    return out;
}

void wipe(QByteArray& bytes) {
    // data() on a shared array would copy it first and wipe only the copy; the other owners
    // wipe their own when they can.
    if (!bytes.isEmpty() && bytes.isDetached()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    // Cleared even when shared, so this holder never keeps a reference to the secret.
    bytes.clear();
}

std::optional<QByteArray> fromBase64Strict(const QByteArray& text) {
    const qsizetype n = text.size();
    // Lengths that are not a multiple of 4 are refused, so "QQ=" (3 characters) gives nullopt.
    if (n % 4 != 0) return std::nullopt;
    qsizetype pad = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        // Padding is only counted here; any alphabet character that follows it fails the test
        // below.
        if (c == '=') {
            ++pad;
            continue;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok || pad > 0) return std::nullopt;  // a letter after "=" is not Base64
    }
    // Padding of three or more, as in "A===", cannot end valid Base64.
    if (pad > 2) return std::nullopt;
    // With AbortOnBase64DecodingErrors, Qt reports a failure instead of returning partial bytes,
    // and that failure also gives nullopt.
    auto r = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return r.decoded;
}

QByteArray aesGcmEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                         const QByteArray& aad) {
    QByteArray out;
    aesGcmEncryptAppend(key, iv, plaintext, aad, out);
    return out;
}

void aesGcmEncryptAppend(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                         const QByteArray& aad, QByteArray& out) {
    // The key must be exactly 32 bytes; the IV may have any nonzero length and is declared with
    // SET_IVLEN. That is why the cipher is chosen first, the IV length set second, and only then
    // the key and IV loaded.
    if (key.size() != kAesKeyBytes || iv.isEmpty()) libraryFailure();
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) libraryFailure();
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1)
        libraryFailure();
    int len = 0;
    // Additional data is passed with a null output buffer, so it is authenticated but never
    // written to out.
    for (qsizetype off = 0; off < aad.size(); off += kSlice) {
        const int part = int(std::min(kSlice, aad.size() - off));
        if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad) + off, part) != 1)
            libraryFailure();
    }
    // Existing content of out is kept; ciphertext and tag go after it.
    const qsizetype start = out.size();
    // Exactly the size needed: resize() alone rounds a large buffer up to the next power of two,
    // and a 20 MB payload's 32 MB buffer is past the size glibc ever serves from its heap, so
    // every call mapped fresh pages and paid a fault for each one (decryption, which asks for
    // the exact size, reuses the heap's pages and ran fourteen times faster).
    if (out.capacity() < start + plaintext.size() + kGcmTagBytes)
        out.reserve(start + plaintext.size() + kGcmTagBytes);
    // GCM ciphertext is as long as the plaintext, so 100 bytes appended at start 10 give size 10 +
    // 100 + 16 = 126.
    out.resize(start + plaintext.size() + kGcmTagBytes);
    qsizetype written = start;
    for (qsizetype off = 0; off < plaintext.size(); off += kSlice) {
        const int part = int(std::min(kSlice, plaintext.size() - off));
        if (EVP_EncryptUpdate(ctx.get(), bytesOf(out) + written, &len, bytesOf(plaintext) + off,
                              part) != 1)
            libraryFailure();
        // The count the library reports is used, not the slice size, so written tracks exactly
        // what was produced.
        written += len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + written, &len) != 1) libraryFailure();
    written += len;
    // Anything other than exactly the plaintext's length counts as failure; the tag is then
    // written into the last 16 bytes, directly after the ciphertext.
    if (written != start + plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes,
                            bytesOf(out) + written) != 1)
        libraryFailure();
}

std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& iv,
                                        const QByteArray& ciphertextAndTag, const QByteArray& aad) {
    // Bad sizes give nullopt rather than a throw, so a caller sees a bad key or short input as a
    // plain decryption failure.
    if (key.size() != kAesKeyBytes || iv.isEmpty() || ciphertextAndTag.size() < kGcmTagBytes)
        return std::nullopt;
    // A 40-byte input carries 24 bytes of ciphertext and the 16-byte tag.
    const qsizetype ctLen = ciphertextAndTag.size() - kGcmTagBytes;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1)
        return std::nullopt;
    int len = 0;
    for (qsizetype off = 0; off < aad.size(); off += kSlice) {
        const int part = int(std::min(kSlice, aad.size() - off));
        if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad) + off, part) != 1)
            return std::nullopt;
    }
    // Sized to the ciphertext because GCM gives one output byte per input byte.
    QByteArray out(ctLen, Qt::Uninitialized);
    qsizetype written = 0;
    bool ok = true;
    // The loop stops at the first failed update, and ok carries that failure through the tag steps
    // to the single exit below.
    for (qsizetype off = 0; ok && off < ctLen; off += kSlice) {
        const int part = int(std::min(kSlice, ctLen - off));
        ok = EVP_DecryptUpdate(ctx.get(), bytesOf(out) + written, &len,
                               bytesOf(ciphertextAndTag) + off, part) == 1;
        written += len;
    }
    // The expected tag must be set before the final call, which checks it.
    QByteArray tag = ciphertextAndTag.right(kGcmTagBytes);
    ok =
        ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, bytesOf(tag)) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), bytesOf(out) + written, &len) == 1;
    if (!ok) {
        wipe(out);  // unauthenticated plaintext never leaves here
        return std::nullopt;
    }
    return out;
}

// Keeps the OpenSSL context type out of the header; one Ctx is owned by each stream and freed in
// the destructor.
struct AesGcmStream::Ctx {
    CipherCtx cipher;
};

// Same setup order as aesGcmEncryptAppend, with enc choosing the direction on the shared
// EVP_Cipher calls.
AesGcmStream::AesGcmStream(Direction direction, const QByteArray& key, const QByteArray& iv,
                           const QByteArray& aad)
    : direction_(direction) {
    if (key.size() != kAesKeyBytes || iv.isEmpty()) libraryFailure();
    auto ctx = std::make_unique<Ctx>();
    ctx->cipher.reset(EVP_CIPHER_CTX_new());
    if (!ctx->cipher) libraryFailure();
    const int enc = direction == Direction::Encrypt ? 1 : 0;
    EVP_CIPHER_CTX* c = ctx->cipher.get();
    if (EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(c, nullptr, nullptr, bytesOf(key), bytesOf(iv), enc) != 1)
        libraryFailure();
    int len = 0;
    for (qsizetype off = 0; off < aad.size(); off += kSlice) {
        const int part = int(std::min(kSlice, aad.size() - off));
        if (EVP_CipherUpdate(c, nullptr, &len, bytesOf(aad) + off, part) != 1) libraryFailure();
    }
    // Released only after every step succeeded. A throw before this frees the context through the
    // unique_ptr, since the destructor never runs for a partly built object.
    ctx_ = ctx.release();
}

// Copying is deleted, so exactly one stream owns and deletes ctx_.
AesGcmStream::~AesGcmStream() { delete ctx_; }

void AesGcmStream::update(const char* in, qsizetype length, char* out) {
    auto* u = reinterpret_cast<unsigned char*>(out);
    const auto* i = reinterpret_cast<const unsigned char*>(in);
    // Input and output advance by the same offset because each byte in gives one byte out, which
    // is also what lets out equal in.
    for (qsizetype off = 0; off < length; off += kSlice) {
        const int part = int(std::min(kSlice, length - off));
        int len = 0;
        // GCM is a stream cipher: every byte in gives one byte out at once, nothing is held.
        if (EVP_CipherUpdate(ctx_->cipher.get(), u + off, &len, i + off, part) != 1 || len != part)
            libraryFailure();
    }
}

// Finishes the encryption and reads the tag; calling it on a decrypting stream throws.
QByteArray AesGcmStream::tag() {
    if (direction_ != Direction::Encrypt) libraryFailure();
    // GCM's final call must produce no bytes, so this scratch buffer is never filled, and a
    // nonzero len counts as failure.
    unsigned char rest[16];
    int len = 0;
    QByteArray out(kGcmTagBytes, Qt::Uninitialized);
    if (EVP_CipherFinal_ex(ctx_->cipher.get(), rest, &len) != 1 || len != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx_->cipher.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, bytesOf(out)) !=
            1)
        libraryFailure();
    return out;
}

bool AesGcmStream::verify(const QByteArray& tag) {
    // A wrong direction or a tag that is not 16 bytes answers false instead of throwing.
    if (direction_ != Direction::Decrypt || tag.size() != kGcmTagBytes) return false;
    // Copied because setting the tag takes a writable pointer, and the caller's array is const.
    QByteArray expected = tag;
    unsigned char rest[16];
    int len = 0;
    // The expected tag must be set before the final call, which checks it.
    return EVP_CIPHER_CTX_ctrl(ctx_->cipher.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes,
                               bytesOf(expected)) == 1 &&
           EVP_CipherFinal_ex(ctx_->cipher.get(), rest, &len) == 1 && len == 0;
}

std::optional<QByteArray> pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                       int iterations, int length) {
    // PKCS5_PBKDF2_HMAC takes int lengths, so larger inputs are refused here, as are zero or
    // negative iteration counts and lengths.
    if (iterations < 1 || length < 1 || password.size() > INT_MAX || salt.size() > INT_MAX)
        return std::nullopt;
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytesOf(salt),
                          int(salt.size()), iterations, EVP_sha256(), length, bytesOf(out)) != 1) {
        // Partial output is wiped before the failure is reported.
        wipe(out);
        return std::nullopt;
    }
    return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
    // HMAC is fetched by name from the default library context on every call.
    Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) libraryFailure();
    MacCtx ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) libraryFailure();
    // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer;
    // the size 0 lets it measure the string up to its terminator.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx.get(), bytesOf(key), size_t(key.size()), params) != 1 ||
        EVP_MAC_update(ctx.get(), bytesOf(message), size_t(message.size())) != 1)
        libraryFailure();
    QByteArray out(32, Qt::Uninitialized);
    size_t outLen = 0;
    // SHA-256 gives 32 bytes, so any other reported length is treated as a library failure.
    if (EVP_MAC_final(ctx.get(), bytesOf(out), &outLen, size_t(out.size())) != 1 || outLen != 32)
        libraryFailure();
    return out;
}

}  // namespace tallivo::crypto
