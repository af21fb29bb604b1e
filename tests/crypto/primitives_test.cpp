/*
 * Tests the crypto primitives on their own: PBKDF2 and HMAC with SHA-256, AES-GCM in one call and
 * as a stream, strict Base64, random bytes and wiping. Known-answer cases pin each output byte for
 * byte, and the failure cases check that a bad input, tag or header gives an empty optional or a
 * false verify.
 */
#include "core/crypto/primitives.h"

#include <gtest/gtest.h>

#include <QList>
#include <algorithm>

namespace tallivo::crypto {
namespace {

// Published vectors, so a wrong digest, parameter order or tag handling cannot pass.
TEST(Primitives, Pbkdf2Sha256KnownAnswers) {
    struct Case {
        int iterations;
        const char* expected;
    } cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& c : cases) {
        auto key = pbkdf2Sha256("password", "salt", c.iterations);
        ASSERT_TRUE(key) << c.iterations;
        EXPECT_EQ(key->toHex(), QByteArray(c.expected)) << c.iterations;
    }
    // Zero iterations give an empty optional rather than a key.
    EXPECT_FALSE(pbkdf2Sha256("password", "salt", 0));
}

TEST(Primitives, HmacSha256Rfc4231) {
    EXPECT_EQ(hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(Primitives, AesGcmKnownAnswerAndTagChecks) {
    const QByteArray key(32, '\0'), iv(12, '\0');
    // Results are the ciphertext followed by the 16-byte tag: empty plaintext gives the tag alone,
    // 32 hex digits, and 16 bytes of plaintext give 32 bytes.
    EXPECT_EQ(aesGcmEncrypt(key, iv, QByteArray()).toHex(),
              QByteArray("530f8afbc74536b9a963b4f1c4cb738b"));
    const QByteArray sealed = aesGcmEncrypt(key, iv, QByteArray(16, '\0'));
    EXPECT_EQ(sealed.toHex(), QByteArray("cea7403d4d606b6e074ec5d3baf39d18"
                                         "d0d1c8a799996bf0265b98b5d48ab919"));
    // value_or keeps a failed decrypt from throwing on access; x never equals sixteen zero bytes,
    // so a failure still fails the check.
    EXPECT_EQ(aesGcmDecrypt(key, iv, sealed).value_or("x"), QByteArray(16, '\0'));

    QByteArray flipped = sealed;
    flipped[3] = char(flipped[3] ^ 1);
    EXPECT_FALSE(aesGcmDecrypt(key, iv, flipped));
    EXPECT_FALSE(aesGcmDecrypt(key, iv, sealed, "extra"));  // additional data is authenticated
    // Fifteen bytes cannot even hold a tag.
    EXPECT_FALSE(aesGcmDecrypt(key, iv, sealed.left(15)));
    EXPECT_FALSE(aesGcmDecrypt(QByteArray(32, '\1'), iv, sealed));

    const QByteArray withAad = aesGcmEncrypt(key, iv, "payload", "header");
    EXPECT_EQ(aesGcmDecrypt(key, iv, withAad, "header").value_or(""), QByteArray("payload"));
    EXPECT_FALSE(aesGcmDecrypt(key, iv, withAad, "headeR"));
}

// The streamed cipher must give exactly the one-call cipher's bytes however the data is cut,
// or files written in pieces would not open with a reader that decrypts them whole.
TEST(Primitives, AesGcmInPiecesEqualsTheWholeAndChecksItsTag) {
    const QByteArray key =
        QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray iv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
    QByteArray plain;
    for (int i = 0; i < 5000; ++i) plain.append(char((i * 31 + 7) % 251));
    const QByteArray whole = aesGcmEncrypt(key, iv, plain, "header");
    const QList<int> cuts[] = {{}, {1}, {15, 16, 17}, {4096}, {1, 2, 3, 4, 5, 4999}};
    for (const QList<int>& cut : cuts) {
        AesGcmStream enc(AesGcmStream::Direction::Encrypt, key, iv, "header");
        QByteArray out(plain.size(), '\0');
        qsizetype at = 0;
        // Each cut is fed as one update and the rest goes in the final call. For {1, 2, 3, 4, 5,
        // 4999}, at reaches 15, then min(4999, 4985) = 4985 brings it to 5000, and the final
        // update gets zero bytes; {} sends all 5000 at once.
        for (int c : cut) {
            const qsizetype n = std::min<qsizetype>(c, plain.size() - at);
            enc.update(plain.constData() + at, n, out.data() + at);
            at += n;
        }
        enc.update(plain.constData() + at, plain.size() - at, out.data() + at);
        EXPECT_EQ(out + enc.tag(), whole) << cut.size();

        AesGcmStream dec(AesGcmStream::Direction::Decrypt, key, iv, "header");
        QByteArray back = out;
        // Input and output are the same buffer, which the stream must allow.
        dec.update(back.constData(), back.size(), back.data());  // in place
        EXPECT_EQ(back, plain);
        EXPECT_TRUE(dec.verify(whole.right(kGcmTagBytes)));
    }
    // Decrypts everything but the tag, then checks the tag; verify is where a bad body, tag or
    // header shows up.
    const auto verifies = [&](QByteArray sealed, const QByteArray& aad) {
        AesGcmStream dec(AesGcmStream::Direction::Decrypt, key, iv, aad);
        QByteArray out(sealed.size() - kGcmTagBytes, '\0');
        dec.update(sealed.constData(), out.size(), out.data());
        return dec.verify(sealed.right(kGcmTagBytes));
    };
    QByteArray changedBody = whole, changedTag = whole;
    changedBody[100] = char(changedBody[100] ^ 1);
    // Flipping the top bit of the last byte changes the tag itself.
    changedTag[whole.size() - 1] = char(changedTag[whole.size() - 1] ^ 0x80);
    EXPECT_TRUE(verifies(whole, "header"));
    EXPECT_FALSE(verifies(changedBody, "header"));
    EXPECT_FALSE(verifies(changedTag, "header"));
    EXPECT_FALSE(verifies(whole, "headeR"));
}

TEST(Primitives, StrictBase64) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"", true},      {"YQ==", true},  {"YWI=", true},      {"YWJj", true},  {"YQ", false},
        {"YQ=", false},  {"Y===", false}, {"YQ==YQ==", false}, {"YW J", false}, {"YWJ\n", false},
        {"YW-j", false}, {"YW_j", false}, {"=YWJ", false},
    };
    // The empty text decodes and is accepted. Otherwise padding must complete a four-character
    // group, nothing may follow or lead it, whitespace and newlines are refused, and so are the -
    // and _ of the URL-safe alphabet.
    for (const auto& c : cases) EXPECT_EQ(fromBase64Strict(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(fromBase64Strict("YWJj").value(), QByteArray("abc"));
}

TEST(Primitives, RandomBytesDiffer) {
    const QByteArray a = randomBytes(16), b = randomBytes(16);
    EXPECT_EQ(a.size(), 16);
    // Two 16-byte draws from a uniform source match with chance 2^-128.
    EXPECT_NE(a, b);
}

// Wiping must never reach through implicit sharing into another owner's bytes.
TEST(Primitives, WipeLeavesOtherOwnersIntact) {
    QByteArray secret("top secret value");
    QByteArray other = secret;
    // other shares secret's buffer through implicit sharing; wipe must empty only other and leave
    // secret's bytes as they were.
    wipe(other);
    EXPECT_TRUE(other.isEmpty());
    EXPECT_EQ(secret, QByteArray("top secret value"));
}

}  // namespace
}  // namespace tallivo::crypto
