/*
 * Checks account-number encryption and fingerprints against the master key in the test credential
 * store. Encrypted text must be Base64 of a 12-byte IV, the AES-GCM ciphertext and a 16-byte tag,
 * and any damaged or foreign text must raise AccountDecryptError. Fingerprints must be lower-case
 * hex HMAC-SHA256 over the ASCII digits of both numbers.
 */
#include "core/crypto/account_crypto.h"

#include <gtest/gtest.h>

#include "core/crypto/master_key.h"
#include "core/crypto/primitives.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

struct AccountCryptoTest : ::testing::Test {
    test::TestEnv env;
};

TEST_F(AccountCryptoTest, NineDigitNumberRoundTripsWithAFreshIvEachTime) {
    const QString a = encryptAccountNumber(QStringLiteral("123456789"));
    const QString b = encryptAccountNumber(QStringLiteral("123456789"));
    // 37 bytes are 12 full 3-byte groups plus one byte, so 13 × 4 = 52 Base64 characters with
    // padding.
    EXPECT_EQ(a.size(), 52);  // Base64 of 12 + 9 + 16 = 37 bytes
    EXPECT_EQ(b.size(), 52);
    EXPECT_NE(a, b);
    EXPECT_EQ(decryptAccountNumber(a), QStringLiteral("123456789"));
    EXPECT_EQ(decryptAccountNumber(b), QStringLiteral("123456789"));
    // 12 IV bytes fill exactly 16 Base64 characters, so these characters encode the IV alone.
    EXPECT_NE(a.left(16), b.left(16));  // the IV leads the text
}

TEST_F(AccountCryptoTest, EnvelopeIsIvCiphertextTagWithoutAdditionalData) {
    // Decrypt with the bare primitives and the key from the store: the layout is fixed.
    const QString text = encryptAccountNumber(QStringLiteral("Acct 9-ü"));
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    const QByteArray key = QByteArray::fromHex(getMasterKeyHex().toLatin1());
    // raw.mid(12) passes ciphertext and tag together with no additional data, so success fixes
    // both the layout and the lack of additional data.
    auto plain = crypto::aesGcmDecrypt(key, raw.left(12), raw.mid(12));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, QStringLiteral("Acct 9-ü").toUtf8());
    EXPECT_EQ(raw.size(), 12 + plain->size() + 16);
}

TEST_F(AccountCryptoTest, DamagedTextsFailWithAMessageToShow) {
    const QString good = encryptAccountNumber(QStringLiteral("000123456789"));
    QString changedLast = good;
    // The 12-digit number makes 12 + 12 + 16 = 40 raw bytes, 56 characters ending in ==, and index
    // size - 5 lies in the tag. Swapping A and B always changes the character.
    changedLast[good.size() - 5] = good[good.size() - 5] == u'A' ? u'B' : u'A';
    QString changedIv = good;
    changedIv[0] = good[0] == u'A' ? u'B' : u'A';
    const QByteArray raw = QByteArray::fromBase64(good.toLatin1());
    const QString truncated = QString::fromLatin1(raw.left(raw.size() - 1).toBase64());
    // truncated loses the last tag byte; tooShort keeps 27 bytes, one fewer than the 12 + 16
    // needed even for an empty number.
    const QString tooShort = QString::fromLatin1(raw.left(27).toBase64());
    const QString cases[] = {changedLast,
                             changedIv,
                             truncated,
                             tooShort,
                             QStringLiteral("not base64!"),
                             good + QStringLiteral("A"),
                             QString(),
                             QStringLiteral("€€€€")};
    for (const QString& c : cases) {
        try {
            decryptAccountNumber(c);
            ADD_FAILURE() << "decrypted: " << c.toStdString();
        } catch (const AccountDecryptError& e) {
            EXPECT_FALSE(e.message().isEmpty());
            EXPECT_FALSE(e.message().contains(QStringLiteral("000123456789")));
        }
    }
}

TEST_F(AccountCryptoTest, AnotherKeyCannotDecrypt) {
    const QString text = encryptAccountNumber(QStringLiteral("55501234"));
    // A new computer without a restore: the store has a different key.
    resetMasterKeyForTesting();
    env.credentials.items.clear();
    EXPECT_THROW(decryptAccountNumber(text), AccountDecryptError);
}

TEST_F(AccountCryptoTest, AKeyCarriedToAnotherComputerStillDecrypts) {
    const QString key = getMasterKeyHex();
    const QString text = encryptAccountNumber(QStringLiteral("55501234"));
    resetMasterKeyForTesting();
    env.credentials.items.clear();
    // Putting the old hex under kMasterKeyAccount before the next fetch makes that fetch load it
    // instead of making a new key.
    env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = key;
    EXPECT_EQ(decryptAccountNumber(text), QStringLiteral("55501234"));
}

TEST_F(AccountCryptoTest, FingerprintIsHmacOfTheDigitsOnly) {
    const QString routing = QStringLiteral("011000015");
    const QString fp = accountFingerprint(routing, QStringLiteral("1234-5678"));
    EXPECT_EQ(fp, accountFingerprint(routing, QStringLiteral("12345678")));
    EXPECT_EQ(fp, accountFingerprint(QStringLiteral(" 0110-00015 "), QStringLiteral("1234 5678")));
    EXPECT_NE(fp, accountFingerprint(routing, QStringLiteral("12345679")));
    EXPECT_NE(fp, accountFingerprint(QStringLiteral("011000016"), QStringLiteral("12345678")));
    // The separator keeps digits from sliding between the two numbers.
    EXPECT_NE(accountFingerprint(QStringLiteral("1"), QStringLiteral("23")),
              accountFingerprint(QStringLiteral("12"), QStringLiteral("3")));

    // Recomputes the expected value from the raw key: digits only, joined by | after the
    // tallivo-account prefix, in lower-case hex, 64 characters for 32 bytes.
    const QByteArray key = QByteArray::fromHex(getMasterKeyHex().toLatin1());
    EXPECT_EQ(fp, QString::fromLatin1(
                      crypto::hmacSha256(key, "tallivo-account|011000015|12345678").toHex()));
    EXPECT_EQ(fp, fp.toLower());
    EXPECT_EQ(fp.size(), 64);
}

TEST_F(AccountCryptoTest, FingerprintIgnoresDigitsOfOtherScripts) {
    // Arabic-Indic digits are not 0 to 9: they are removed like any other character.
    EXPECT_EQ(accountFingerprint(QStringLiteral("1"), QStringLiteral("12\u0663")),
              accountFingerprint(QStringLiteral("1"), QStringLiteral("12")));
}

}  // namespace
}  // namespace tallivo
