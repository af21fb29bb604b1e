#pragma once

#include <QByteArray>
#include <cstddef>
#include <optional>

// Thin, owned wrappers over OpenSSL 3: every context lives in a unique_ptr with its free
// function, and key material is wiped before its memory is released.
namespace tallivo::crypto {

inline constexpr int kAesKeyBytes = 32;
inline constexpr int kGcmIvBytes = 12;
inline constexpr int kGcmTagBytes = 16;

/// Bytes from the operating system's secure random source. Throws UserError if it fails.
QByteArray randomBytes(int count);

/// Overwrites the bytes of `bytes` (when no other QByteArray shares them) and empties it.
void wipe(QByteArray& bytes);

/// Holds secret bytes and wipes them when it goes away.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
    ~SecretBytes() { wipe(bytes_); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    QByteArray& bytes() { return bytes_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

/// Strict standard Base64: alphabet A-Z a-z 0-9 + /, length a multiple of 4, at most two "="
/// and only at the end, no white space. nullopt for anything else.
std::optional<QByteArray> fromBase64Strict(const QByteArray& text);

/// AES-256-GCM with a 128-bit tag: returns ciphertext followed by the tag.
/// Throws UserError if the library fails (never on well-formed input).
QByteArray aesGcmEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                         const QByteArray& aad = QByteArray());

/// As aesGcmEncrypt, but appends ciphertext and tag to `out` (so a caller can encrypt straight
/// into the buffer it is assembling, without a second copy of a large payload).
void aesGcmEncryptAppend(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                         const QByteArray& aad, QByteArray& out);

/// Inverse of aesGcmEncrypt; nullopt on a wrong key, a changed or short input or a bad tag.
std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& iv,
                                        const QByteArray& ciphertextAndTag,
                                        const QByteArray& aad = QByteArray());

/// AES-256-GCM over data that arrives in pieces, so a payload of any size passes through a
/// fixed buffer: the same ciphertext and tag as aesGcmEncrypt over the pieces joined. Throws
/// UserError if the library fails.
class AesGcmStream {
public:
    enum class Direction { Encrypt, Decrypt };
    AesGcmStream(Direction direction, const QByteArray& key, const QByteArray& iv,
                 const QByteArray& aad);
    ~AesGcmStream();
    AesGcmStream(const AesGcmStream&) = delete;
    AesGcmStream& operator=(const AesGcmStream&) = delete;

    /// Transforms `length` bytes of `in` into as many bytes at `out` (`out` may be `in`).
    void update(const char* in, qsizetype length, char* out);
    /// Encrypting: the tag over everything passed through.
    QByteArray tag();
    /// Decrypting: whether `tag` authenticates everything passed through. Until it has said
    /// yes, every byte that came out must be treated as unauthenticated.
    bool verify(const QByteArray& tag);

private:
    struct Ctx;
    Ctx* ctx_ = nullptr;
    Direction direction_;
};

/// PBKDF2-HMAC-SHA256 giving `length` bytes; nullopt if the library refuses (e.g. 0 iterations).
std::optional<QByteArray> pbkdf2Sha256(const QByteArray& password, const QByteArray& salt,
                                       int iterations, int length = kAesKeyBytes);

/// HMAC-SHA256 of `message` under `key` (32 bytes out).
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

}  // namespace tallivo::crypto
