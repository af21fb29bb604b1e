/*
 * Tests the encrypted backup format from both ends: makeBackupFile writes the magic "TLVOBAK1", a
 * 4-byte big-endian header length, a JSON header, then an AES-256-GCM body whose plaintext is a
 * big-endian key length, the hex key and the database, with the header text as additional data.
 * readBackupHeader reads only the unencrypted part, while openBackupFile and openBackup also
 * decrypt and check the payload. Helpers build files by hand, independent of the writer, and
 * messageOf turns each BackupError into its message so that every failure can be matched to one of
 * the fixed user-facing strings. A counting device measures how far a reader gets before it
 * refuses, and the passphrase rules are checked last.
 */
#include "core/backup/backup_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QtEndian>
#include <functional>

#include "core/crypto/primitives.h"
#include "legacy_backup_format.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// A low count keeps PBKDF2 cheap; the layout test expects exactly this value as "iterations":1000
// in the header.
constexpr int kFast = 1000;  // iterations for tests that are not about the count itself
// 64 lower-case hex characters; the payload tests refuse 63, 65, upper case and non-hex, and the
// layout size counts 64 bytes for it.
const QString kKey =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// Appending a single space to this passphrase is enough to make opening fail with kWrong.
const QString kPass = QStringLiteral("correct horse battery");

// Messages are compared exactly with BackupError::message(), and EveryTruncationFailsWithAMessage
// accepts only these six.
const char* const kNotBackup = "This is not a Tallivo backup file";
const char* const kDamaged = "The backup file is damaged";
const char* const kUnsupported = "This backup was made by an unsupported version";
const char* const kWrong = "Wrong passphrase, or the backup file has been changed or damaged";
const char* const kBadKey = "The backup does not contain a valid encryption key";
const char* const kBadDb = "The database inside the backup is damaged";

// Gives 16 header bytes plus bodyBytes more, so sampleDb(100) is 116 bytes, which is the
// "dbBytes":116 the layout test expects.
QByteArray sampleDb(int bodyBytes = 3000) {
    // The explicit length copies the 15 visible characters and the terminating zero; the same 15
    // characters without the zero are refused as not SQLite when making a backup.
    QByteArray db("SQLite format 3", 16);  // the header includes its terminating zero
    // Varying bytes make a reordered, shifted or truncated copy compare unequal.
    for (int i = 0; i < bodyBytes; ++i) db.append(char((i * 37 + 11) % 256));
    return db;
}

// Both lengths in the format, the header length and the key length K, are 4-byte big-endian
// values.
QByteArray be32(quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// Fixes the schema version, app version and creation time so the header text is predictable; the
// milliseconds come back as ".123Z".
QByteArray make(const QByteArray& db = sampleDb(), const QString& pass = kPass,
                int iterations = kFast) {
    return makeBackupFile(db, kKey, pass, 8, QStringLiteral("2.0.2"),
                          QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC), iterations);
}

// Returns the message of the BackupError thrown by call, or "<no error>" when nothing is thrown,
// so a missing failure shows up as a mismatch; other exception types pass through and fail the
// test.
QString messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BackupError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// ordered_json keeps insertion order, so dump() gives the writer's key order; that exact text
// becomes the GCM additional data, so any edit to it changes what authenticates.
nlohmann::ordered_json goodHeader(qint64 dbBytes, const QByteArray& salt, const QByteArray& iv,
                                  int iterations) {
    nlohmann::ordered_json h;
    h["app"] = "Tallivo";
    h["format"] = 1;
    h["created"] = "2024-12-31T23:59:59.999Z";
    h["appVersion"] = "2.0.1";
    h["schemaVersion"] = 7;
    h["dbBytes"] = dbBytes;
    h["kdf"] = {{"name", "PBKDF2-SHA256"},
                {"iterations", iterations},
                {"salt", salt.toBase64().toStdString()}};
    h["cipher"] = {{"name", "AES-256-GCM"}, {"iv", iv.toBase64().toStdString()}};
    return h;
}

// Writes a file from first principles (magic, BE length, header text, GCM over the payload
// with the header as additional data), independent of makeBackupFile, so a reader that
// relies on its own writer's quirks is caught.
QByteArray handBuilt(const std::string& headerText, const QByteArray& payload, const QString& pass,
                     const QByteArray& salt, const QByteArray& iv, int iterations) {
    // The same header bytes go into the file and into the cipher as additional data.
    const QByteArray header(headerText.data(), qsizetype(headerText.size()));
    // The passphrase is NFC-normalised before UTF-8 encoding and PBKDF2, which is what lets a
    // decomposed passphrase open a file made with a precomposed one.
    const auto key = crypto::pbkdf2Sha256(pass.normalized(QString::NormalizationForm_C).toUtf8(),
                                          salt, iterations);
    // 8 magic bytes, then the length, the header, and the cipher output, which is 16 bytes longer
    // than the payload.
    return QByteArray("TLVOBAK1") + be32(quint32(header.size())) + header +
           crypto::aesGcmEncrypt(*key, iv, payload, header);
}

// No length precedes the database: everything after the key is database, and the header's dbBytes
// must equal its size exactly.
QByteArray payloadOf(const QByteArray& keyText, const QByteArray& db) {
    return be32(quint32(keyText.size())) + keyText + db;
}

// TestEnv supplies the fixed clock that DefaultsToSixHundredThousandIterationsAndTheClock reads
// back as the creation time.
struct BackupFileTest : ::testing::Test {
    test::TestEnv env;
    // 16 bytes, the salt size the layout test expects from the writer.
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // 12 bytes; a header carrying a 16-byte vector is refused.
    const QByteArray iv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
};

// Besides the bytes, the header fields come back too, with the time written as UTC to the
// millisecond.
TEST_F(BackupFileTest, RoundTripGivesIdenticalDatabaseAndKey) {
    const QByteArray db = sampleDb(70000);
    const OpenedBackup opened = openBackupFile(make(db), kPass);
    EXPECT_EQ(opened.database, db);
    EXPECT_EQ(opened.keyHex, kKey);
    EXPECT_EQ(opened.header.created, QStringLiteral("2025-03-01T14:05:09.123Z"));
    EXPECT_EQ(opened.header.appVersion, QStringLiteral("2.0.2"));
    EXPECT_EQ(opened.header.schemaVersion, 8);
    EXPECT_EQ(opened.header.dbBytes, db.size());
}

TEST_F(BackupFileTest, ByteLayoutIsExact) {
    const QByteArray db = sampleDb(100);
    const QByteArray file = make(db);
    ASSERT_EQ(file.left(8), QByteArray("TLVOBAK1"));
    // The header length H sits big-endian in bytes 8 to 11; the header occupies bytes 12 to 12+H.
    const quint32 h = qFromBigEndian<quint32>(file.constData() + 8);
    const QByteArray header = file.mid(12, h);
    // Fixes the key order and every value; Base64 of the 16-byte salt is 22 characters plus "==",
    // and of the 12-byte vector 16 characters with no padding.
    const QRegularExpression shape(QString::fromLatin1(
        R"re(^\{"app":"Tallivo","format":1,"created":"2025-03-01T14:05:09\.123Z",)re"
        R"re("appVersion":"2\.0\.2","schemaVersion":8,"dbBytes":116,)re"
        R"re("kdf":\{"name":"PBKDF2-SHA256","iterations":1000,"salt":"([A-Za-z0-9+/]{22}==)"\},)re"
        R"re("cipher":\{"name":"AES-256-GCM","iv":"([A-Za-z0-9+/]{16})"\}\}$)re"));
    const auto m = shape.match(QString::fromUtf8(header));
    ASSERT_TRUE(m.hasMatch()) << header.toStdString();

    // Decrypt by hand: PBKDF2 over the passphrase, GCM with the stored header as additional data.
    const QByteArray fileSalt = QByteArray::fromBase64(m.captured(1).toLatin1());
    const QByteArray fileIv = QByteArray::fromBase64(m.captured(2).toLatin1());
    EXPECT_EQ(fileSalt.size(), 16);
    const auto key = crypto::pbkdf2Sha256(kPass.toUtf8(), fileSalt, kFast);
    // The ciphertext starts right after the header and runs to the end of the file.
    const auto payload = crypto::aesGcmDecrypt(*key, fileIv, file.mid(12 + h), header);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, payloadOf(kKey.toLatin1(), db));
    // With db of 116 bytes: 12 + H + 4 (K) + 64 (key) + 116 + 16 from the cipher.
    EXPECT_EQ(file.size(), 12 + qsizetype(h) + 4 + 64 + db.size() + 16);
}

// With no count and no time given, the writer uses 600000 iterations and the TestEnv clock.
TEST_F(BackupFileTest, DefaultsToSixHundredThousandIterationsAndTheClock) {
    const QByteArray db = sampleDb(10);
    const QByteArray file = makeBackupFile(db, kKey, kPass, 8, QStringLiteral("2.0.2"));
    const BackupHeaderRead read = readBackupHeader(file);
    EXPECT_EQ(read.header.iterations, 600000);
    EXPECT_EQ(read.header.created, QStringLiteral("2025-03-01T14:05:09.123Z"));  // TestEnv clock
    EXPECT_EQ(openBackupFile(file, kPass).database, db);
}

// A hand-built file with 1234 iterations opens, so the reader takes the count from the header
// rather than assuming its own default.
TEST_F(BackupFileTest, HeaderIterationCountIsHonoured) {
    const QByteArray db = sampleDb(50);
    const QByteArray file = handBuilt(goodHeader(db.size(), salt, iv, 1234).dump(),
                                      payloadOf(kKey.toLatin1(), db), kPass, salt, iv, 1234);
    const OpenedBackup opened = openBackupFile(file, kPass);
    EXPECT_EQ(opened.database, db);
    EXPECT_EQ(opened.keyHex, kKey);
    EXPECT_EQ(opened.header.iterations, 1234);
    EXPECT_EQ(opened.header.schemaVersion, 7);
}

TEST_F(BackupFileTest, PassphraseIsComparedInNfc) {
    const QString composed = QStringLiteral("caf\u00e9 au lait, s'il vous pla\u00eet");
    const QString decomposed = QStringLiteral("cafe\u0301 au lait, s'il vous plai\u0302t");
    ASSERT_NE(composed, decomposed);
    // Normalisation works in both directions: either form opens a file made with the other.
    EXPECT_EQ(openBackupFile(make(sampleDb(), composed), decomposed).keyHex, kKey);
    EXPECT_EQ(openBackupFile(make(sampleDb(), decomposed), composed).keyHex, kKey);
    // Normalisation does not make a different passphrase match.
    EXPECT_EQ(messageOf([&] { openBackupFile(make(sampleDb(), composed), kPass); }), kWrong);
}

// The header is readable without the passphrase, so a changed byte still parses, but because it is
// additional data the decryption fails with the same message as a wrong passphrase.
TEST_F(BackupFileTest, AChangedHeaderByteStillReadsButDoesNotOpen) {
    QByteArray file = make();
    const qsizetype at = file.indexOf("14:05:09.123Z");
    ASSERT_GT(at, 0);
    // at points at "14:05…", so at + 1 is the '4' of the hour.
    file[at + 1] = '5';  // 14:05 -> 15:05
    EXPECT_EQ(readBackupHeader(file).header.created, QStringLiteral("2025-03-01T15:05:09.123Z"));
    EXPECT_EQ(messageOf([&] { openBackupFile(file, kPass); }), kWrong);
}

TEST_F(BackupFileTest, WrongPassphraseAndChangedBodyFail) {
    const QByteArray file = make();
    EXPECT_EQ(messageOf([&] { openBackupFile(file, QStringLiteral("correct horse battery ")); }),
              kWrong);
    QByteArray body = file;
    // One bit flipped 40 bytes from the end lies in the encrypted body; it, like dropping the last
    // byte, fails authentication.
    body[body.size() - 40] = char(body[body.size() - 40] ^ 0x01);
    EXPECT_EQ(messageOf([&] { openBackupFile(body, kPass); }), kWrong);
    EXPECT_EQ(messageOf([&] { openBackupFile(file.left(file.size() - 1), kPass); }), kWrong);
}

TEST_F(BackupFileTest, HeaderChecksGiveTheirMessages) {
    const QByteArray good = make();
    // Everything after the 8-byte magic, reused to test magic variants with an otherwise valid
    // file.
    const QByteArray rest = good.mid(8);
    // A 40-byte filler body keeps the length valid so the failure comes from the header itself.
    auto withHeader = [](const QByteArray& header) -> QByteArray {
        return QByteArray("TLVOBAK1") + be32(quint32(header.size())) + header + QByteArray(40, 'x');
    };
    struct Case {
        const char* name;
        QByteArray file;
        const char* message;
    } cases[] = {
        {"empty", QByteArray(), kNotBackup},
        {"11 bytes", good.left(11), kNotBackup},
        {"other magic", QByteArray("TLVOBAK2") + rest, kNotBackup},
        {"lower-case magic", QByteArray("tlvobak1") + rest, kNotBackup},
        {"H = 0", QByteArray("TLVOBAK1") + be32(0) + good.mid(12), kDamaged},
        {"12 bytes, H = 0", QByteArray("TLVOBAK1") + be32(0), kDamaged},
        {"H one past the end",
         QByteArray("TLVOBAK1") + be32(quint32(good.size() - 12 + 1)) + good.mid(12), kDamaged},
        {"H huge", QByteArray("TLVOBAK1") + be32(0xffffffffu) + good.mid(12), kDamaged},
        {"not JSON", withHeader("{\"app\":\"Tallivo\""), kDamaged},
        {"bad UTF-8", withHeader("{\"app\":\"Tal\xff\xfeivo\",\"format\":1}"), kDamaged},
        {"trailing text", withHeader("{\"app\":\"Tallivo\",\"format\":1} x"), kDamaged},
        {"format 2", withHeader(R"({"app":"Tallivo","format":2})"), kUnsupported},
        {"format as text", withHeader(R"({"app":"Tallivo","format":"1"})"), kUnsupported},
        {"no format", withHeader(R"({"app":"Tallivo"})"), kUnsupported},
        {"other app", withHeader(R"({"app":"Tallivo Pro","format":1})"), kUnsupported},
        {"app in lower case", withHeader(R"({"app":"tallivo","format":1})"), kUnsupported},
        {"an array", withHeader("[1,2]"), kUnsupported},
        {"a number", withHeader("1"), kUnsupported},
    };
    // Opening must give the same message as reading the header alone, so these checks come before
    // any key derivation.
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { readBackupHeader(c.file); }), QString::fromUtf8(c.message))
            << c.name;
        EXPECT_EQ(messageOf([&] { openBackupFile(c.file, kPass); }), QString::fromUtf8(c.message))
            << c.name;
    }
    // The exact boundary: H reaching the last byte is fine (an empty body then fails to open).
    const QByteArray exact = withHeader(R"({"app":"Tallivo","format":1})").left(12 + 28);
    EXPECT_EQ(readBackupHeader(exact).body.size(), 0);
    // An empty body cannot authenticate, so it reads as a wrong passphrase, not as damage.
    EXPECT_EQ(messageOf([&] { openBackupFile(exact, kPass); }), kWrong);
}

// Missing or malformed key-derivation and cipher fields are reported as kWrong, not kDamaged;
// among the counts, zero, negative, fractional, text and 10000001 are all refused.
TEST_F(BackupFileTest, BrokenKeyDerivationOrCipherFieldsReadAsWrongPassphrase) {
    const QByteArray db = sampleDb(20);
    const QByteArray payload = payloadOf(kKey.toLatin1(), db);
    auto fileWith = [&](const std::function<void(nlohmann::ordered_json&)>& edit) -> QByteArray {
        auto h = goodHeader(db.size(), salt, iv, kFast);
        edit(h);
        return handBuilt(h.dump(), payload, kPass, salt, iv, kFast);
    };
    using J = nlohmann::ordered_json;
    struct Case {
        const char* name;
        std::function<void(J&)> edit;
    } cases[] = {
        {"no kdf", [](J& h) { h.erase("kdf"); }},
        {"kdf not an object", [](J& h) { h["kdf"] = "PBKDF2"; }},
        {"iterations as text", [](J& h) { h["kdf"]["iterations"] = "1000"; }},
        {"negative iterations", [](J& h) { h["kdf"]["iterations"] = -1000; }},
        {"zero iterations", [](J& h) { h["kdf"]["iterations"] = 0; }},
        {"fractional iterations", [](J& h) { h["kdf"]["iterations"] = 1000.5; }},
        {"more than the cap", [](J& h) { h["kdf"]["iterations"] = 10000001; }},
        {"absurd iterations", [](J& h) { h["kdf"]["iterations"] = 18446744073709551615ull; }},
        {"salt not Base64", [](J& h) { h["kdf"]["salt"] = "not*base64"; }},
        {"salt missing", [](J& h) { h["kdf"].erase("salt"); }},
        {"no cipher", [](J& h) { h.erase("cipher"); }},
        {"iv not Base64", [](J& h) { h["cipher"]["iv"] = "####"; }},
        {"iv of 16 bytes", [](J& h) { h["cipher"]["iv"] = "AAAAAAAAAAAAAAAAAAAAAA=="; }},
    };
    // Each case changes only the header, and the file is still encrypted with the good salt,
    // vector and count.
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { openBackupFile(fileWith(c.edit), kPass); }), kWrong) << c.name;

    // The names play no part in reading.
    auto renamed = fileWith([](J& h) {
        h["kdf"]["name"] = "something";
        h["cipher"]["name"] = "else";
    });
    EXPECT_EQ(openBackupFile(renamed, kPass).database, db);
    // A body too short to hold a tag.
    const std::string header = goodHeader(db.size(), salt, iv, kFast).dump();
    // 15 body bytes are fewer than the 16 the cipher adds, so there is no room for a tag.
    const QByteArray shortBody = QByteArray("TLVOBAK1") + be32(quint32(header.size())) +
                                 QByteArray::fromStdString(header) + QByteArray(15, 'x');
    EXPECT_EQ(messageOf([&] { openBackupFile(shortBody, kPass); }), kWrong);
}

// After decryption, K must fit in the payload and the key must be exactly 64 lower-case hex
// characters (kBadKey); the database must start with the 16-byte SQLite header and match dbBytes
// exactly (kBadDb).
TEST_F(BackupFileTest, PayloadChecksGiveTheirMessages) {
    const QByteArray db = sampleDb(20);
    const QByteArray key = kKey.toLatin1();
    auto fileOf = [&](const QByteArray& payload, qint64 dbBytes) -> QByteArray {
        return handBuilt(goodHeader(dbBytes, salt, iv, kFast).dump(), payload, kPass, salt, iv,
                         kFast);
    };
    // Same hex digits in upper case, which the key check refuses.
    QByteArray upper = key.toUpper();
    struct Case {
        const char* name;
        QByteArray file;
        const char* message;
    } cases[] = {
        {"K past the payload", fileOf(be32(5000) + key + db, db.size()), kBadKey},
        {"K huge", fileOf(be32(0xffffffffu) + key, db.size()), kBadKey},
        {"payload under 4 bytes", fileOf(QByteArray("\0\0", 2), db.size()), kBadKey},
        {"empty payload", fileOf(QByteArray(), db.size()), kBadKey},
        {"63 characters", fileOf(payloadOf(key.left(63), db), db.size()), kBadKey},
        {"65 characters", fileOf(payloadOf(key + "0", db), db.size()), kBadKey},
        {"upper-case hex", fileOf(payloadOf(upper, db), db.size()), kBadKey},
        {"not hex", fileOf(payloadOf(QByteArray(64, 'g'), db), db.size()), kBadKey},
        {"database without header",
         fileOf(payloadOf(key, QByteArray("SQLite format 4", 16) + db.mid(16)), db.size()), kBadDb},
        {"empty database", fileOf(payloadOf(key, QByteArray()), 0), kBadDb},
        {"dbBytes one short", fileOf(payloadOf(key, db), db.size() - 1), kBadDb},
        {"dbBytes one long", fileOf(payloadOf(key, db), db.size() + 1), kBadDb},
    };
    // Each file decrypts correctly, so the message comes from the payload checks alone.
    for (const auto& c : cases)
        EXPECT_EQ(messageOf([&] { openBackupFile(c.file, kPass); }), QString::fromUtf8(c.message))
            << c.name;
}

TEST_F(BackupFileTest, MakingRefusesWhatCouldNotBeRestored) {
    // An empty passphrase is refused outright.
    EXPECT_EQ(messageOf([] { makeBackupFile(sampleDb(), kKey, QString(), 8, "2.0.2"); }),
              QStringLiteral("A passphrase is required"));
    // The 15-byte text lacks the terminating zero and "and more" has a space as its 16th byte, so
    // neither carries the 16-byte header.
    const QByteArray notSqlite[] = {QByteArray(), QByteArray("SQLite format 3"),
                                    QByteArray("SQLite format 3 and more"),
                                    QByteArray("PK\x03\x04 zip file content")};
    for (const auto& db : notSqlite)
        EXPECT_EQ(messageOf([&] { makeBackupFile(db, kKey, kPass, 8, "2.0.2", {}, kFast); }),
                  QStringLiteral("That is not a SQLite database"))
            << db.toStdString();
    // The passphrase is checked first.
    EXPECT_EQ(messageOf([] { makeBackupFile(QByteArray(), kKey, QString(), 8, "2.0.2"); }),
              QStringLiteral("A passphrase is required"));
    // The writer applies the same lower-case hex rule to the key as the reader does.
    EXPECT_EQ(
        messageOf([] { makeBackupFile(sampleDb(), kKey.toUpper(), kPass, 8, "2.0.2", {}, kFast); }),
        kBadKey);
}

TEST_F(BackupFileTest, EveryTruncationFailsWithAMessage) {
    const QByteArray file = make(sampleDb(64));
    const QStringList known = {kNotBackup, kDamaged, kUnsupported, kWrong, kBadKey, kBadDb};
    // Every prefix, from 0 bytes to one short of the whole file, must fail with one of the known
    // messages rather than crash or throw something else.
    for (qsizetype n = 0; n < file.size(); ++n) {
        const QString m = messageOf([&] { openBackupFile(file.left(n), kPass); });
        EXPECT_TRUE(known.contains(m)) << n << " " << m.toStdString();
    }
}

// Nesting is limited: 5000 levels make the header damaged, both when reading and when opening,
// while 60 levels are fine.
TEST_F(BackupFileTest, DeeplyNestedHeaderIsDamaged) {
    const auto withHeader = [](const QByteArray& header) -> QByteArray {
        return QByteArray("TLVOBAK1") + be32(quint32(header.size())) + header + QByteArray(40, 'x');
    };
    const auto nested = [](int depth) -> QByteArray {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    const QByteArray good = R"({"app":"Tallivo","format":1,"created":"2025-03-01T14:05:09.123Z",)"
                            R"("kdf":{"iterations":1000},"extra":)";
    // A header of the right shape that carries a deeply nested value: it used to be read, and
    // copying the parsed header then overflowed the stack of the worker thread that opened it.
    EXPECT_EQ(messageOf([&] { readBackupHeader(withHeader(good + nested(5000) + "}")); }),
              kDamaged);
    EXPECT_EQ(messageOf([&] { openBackupFile(withHeader(good + nested(5000) + "}"), kPass); }),
              kDamaged);
    // Shallow nesting is no damage; brackets inside strings do not count.
    EXPECT_NO_THROW(readBackupHeader(withHeader(good + nested(60) + "}")));
    // 500 '[' inside a JSON string are text and do not count as nesting.
    EXPECT_NO_THROW(readBackupHeader(withHeader(good + "\"" + QByteArray(500, '[') + "\"}")));
    // Far deeper than any recursive parser could survive, closed or not.
    EXPECT_EQ(messageOf([&] { readBackupHeader(withHeader(nested(500000))); }), kDamaged);
    // H is 500000 and the header fills the file exactly, so the length is valid and the refusal
    // must come from the unclosed nesting.
    const QByteArray unclosed = QByteArray("TLVOBAK1") + be32(500000) + QByteArray(500000, '{');
    EXPECT_EQ(messageOf([&] { readBackupHeader(unclosed); }), kDamaged);
}

// A file written by a separate implementation of the format (Python's hashlib PBKDF2 and the
// `cryptography` package's AES-GCM), with a fixed salt and vector, 2000 iterations, a precomposed
// passphrase and the database "SQLite format 3\0" followed by bytes (i*7+3) mod 256, i < 40.
// Opening it here checks every byte of the layout against an outside reading, not our own writer.
TEST_F(BackupFileTest, OpensAFileWrittenByAnotherImplementation) {
    // The size check below catches a mistyped hex string before any decryption is tried.
    const QByteArray file = QByteArray::fromHex(
        "544c564f42414b31000001007b22617070223a2254616c6c69766f222c22666f726d6174223a312c22637265"
        "61746564223a22323032342d31312d30355430383a33303a30302e3235305a222c2261707056657273696f6e"
        "223a22322e302e31222c22736368656d6156657273696f6e223a332c2264624279746573223a35362c226b64"
        "66223a7b226e616d65223a2250424b4446322d534841323536222c22697465726174696f6e73223a32303030"
        "2c2273616c74223a22734c4779733753317472653475627137764c322b76773d3d227d2c2263697068657222"
        "3a7b226e616d65223a224145532d3235362d47434d222c226976223a22774d48437738544678736649796372"
        "4c227d7dd3160d2bc2758f9f9efeb3dc6d2e32188ecae629ff44671fb2ed0661921a2793bda1d421acddc35d"
        "c9426a308e865b06b9ece3b59ca028557966b92a08376e61ee17556868af0b02714db5288f3489743cacc6c9"
        "6fd4f1dc2a7f2dfad277e6c968810fdfd3e0709edf586891551e37e319e4f7f8edb3fd26fcce7079f77ad711"
        "24cf62f1123644becabd55d8");
    ASSERT_EQ(file.size(), 408);
    QByteArray db("SQLite format 3", 16);
    // The database is 16 + 40 = 56 bytes.
    for (int i = 0; i < 40; ++i) db.append(char((i * 7 + 3) % 256));

    // Typed with decomposed accents; the writer used precomposed ones.
    const QString pass = QStringLiteral("cafe\u0301 au lait, s'il vous plai\u0302t");
    const OpenedBackup opened = openBackupFile(file, pass);
    EXPECT_EQ(opened.database, db);
    // The key is a 16-character pattern repeated four times, 64 hex characters.
    EXPECT_EQ(opened.keyHex, QStringLiteral("fedcba9876543210").repeated(4));
    EXPECT_EQ(opened.header.created, QStringLiteral("2024-11-05T08:30:00.250Z"));
    EXPECT_EQ(opened.header.appVersion, QStringLiteral("2.0.1"));
    EXPECT_EQ(opened.header.schemaVersion, 3);
    EXPECT_EQ(opened.header.iterations, 2000);
    // Without the accents, the derived key differs and the file does not open.
    EXPECT_EQ(
        messageOf([&] { openBackupFile(file, QStringLiteral("cafe au lait, s'il vous plait")); }),
        kWrong);
}

// Files are now written and read a piece at a time; the bytes on disk must stay those the
// whole-buffer code wrote, both ways, including databases that end on, just before and just
// after a piece boundary (the first piece also carries the key).
TEST_F(BackupFileTest, StreamedAndWholeBufferFilesOpenWithEachOther) {
    // The sizes are whole database sizes, since sampleDb adds the 16 header bytes: from header
    // only up to beyond two chunks, including one either side of a chunk.
    const qint64 chunk = kBackupChunkBytes;
    const qint64 sizes[] = {16, 3000, chunk - 1, chunk, chunk + 1, chunk + 68, 2 * chunk + 123};
    for (const qint64 size : sizes) {
        const QByteArray db = sampleDb(int(size - 16));
        const QByteArray streamed =
            makeBackupFile(db, kKey, kPass, 8, QStringLiteral("2.0.2"), std::nullopt, kFast);
        // The whole-buffer legacy reader must open what the current writer streams.
        const auto byOld = legacy::openBackupFile(streamed, kPass);
        ASSERT_TRUE(byOld) << size;
        EXPECT_EQ(byOld->database, db) << size;
        EXPECT_EQ(byOld->keyHex, kKey) << size;

        // And the current reader must open what the legacy writer made, keeping its app version.
        const QByteArray whole =
            legacy::makeBackupFile(db, kKey, kPass, 8, QStringLiteral("2.0.1"), kFast);
        const OpenedBackup byNew = openBackupFile(whole, kPass);
        EXPECT_EQ(byNew.database, db) << size;
        EXPECT_EQ(byNew.keyHex, kKey) << size;
        EXPECT_EQ(byNew.header.appVersion, QStringLiteral("2.0.1")) << size;

        // The same file through the device reader, into a device: the bytes the restore stages.
        QBuffer in;
        in.setData(whole);
        in.open(QIODevice::ReadOnly);
        QByteArray staged;
        // openBackup writes the database into the given device; the staged bytes must equal the
        // original database.
        QBuffer out(&staged);
        out.open(QIODevice::WriteOnly);
        EXPECT_EQ(openBackup(in, kPass, &out).keyHex, kKey) << size;
        EXPECT_EQ(staged, db) << size;
    }
}

// A large file that reads as `start` followed by zero bytes and counts what is asked of it, so
// a test can see how far a reader went without a gigabyte on disk.
class CountingFile final : public QIODevice {
public:
    // Opened Unbuffered so QIODevice does not read ahead, which makes bytesRead exactly what the
    // reader asked for.
    CountingFile(QByteArray start, qint64 size) : start_(std::move(start)), size_(size) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Reports the declared size without holding that many bytes.
    qint64 size() const override { return size_; }
    // Random access, so a reader can seek and ask the size.
    bool isSequential() const override { return false; }
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 at = pos();
        // The request is clipped to what is left, giving 0 at the end; bytes past start_ read as
        // zeros.
        const qint64 n = std::min(max, size_ - at);
        for (qint64 i = 0; i < n; ++i)
            data[i] = at + i < start_.size() ? start_[qsizetype(at + i)] : '\0';
        bytesRead += n;
        return n;
    }
    // Writing is refused; the device is only ever read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray start_;
    qint64 size_;
};

// A wrong magic stops after 8 bytes, a bad header length after 12, even in a 1 GiB file; a 512 MiB
// length is refused before being read, and a length of 100 in a 60-byte file is refused because
// only 48 bytes follow.
TEST_F(BackupFileTest, AFileThatIsNoBackupIsRefusedBeforeMoreOfItIsRead) {
    constexpr qint64 kGiB = qint64(1) << 30;
    struct Case {
        const char* name;
        QByteArray start;
        qint64 size;
        const char* message;
        qint64 read;
    } cases[] = {
        {"1 GB of something else", QByteArray("PK\x03\x04 a zip archive"), kGiB, kNotBackup, 8},
        {"magic, then a zero length", QByteArray("TLVOBAK1") + be32(0), kGiB, kDamaged, 12},
        {"a header longer than any real one", QByteArray("TLVOBAK1") + be32(512u << 20), kGiB,
         kDamaged, 12},
        {"a header past the end", QByteArray("TLVOBAK1") + be32(100), 60, kDamaged, 12},
        {"eight bytes short of the length", QByteArray("TLVOBAK1"), 10, kNotBackup, 10},
    };
    for (const Case& c : cases) {
        CountingFile file(c.start, c.size);
        EXPECT_EQ(messageOf([&] { readBackupHeader(file); }), QString::fromUtf8(c.message))
            << c.name;
        EXPECT_EQ(file.bytesRead, c.read) << c.name;
        CountingFile again(c.start, c.size);
        // Passing no output device still stops at the same point with the same message.
        EXPECT_EQ(messageOf([&] { openBackup(again, kPass, nullptr); }),
                  QString::fromUtf8(c.message))
            << c.name;
        EXPECT_EQ(again.bytesRead, c.read) << c.name;
    }
}

// Fewer than 10 UTF-16 code units is too short; a long enough text made of one character repeated
// is too repetitive; any second distinct character passes, and nullopt means no problem.
TEST(PassphraseProblem, Rules) {
    const QString tooShort = QStringLiteral("Use at least 10 characters (a few words works well)");
    const QString repetitive = QStringLiteral("Choose something less repetitive");
    struct Case {
        QString passphrase;
        std::optional<QString> problem;
    } cases[] = {
        {QString(), tooShort},
        {QStringLiteral("123456789"), tooShort},
        {QStringLiteral("aaaaaaaaaa"), repetitive},
        {QStringLiteral("          "), repetitive},  // spaces count, and ten of them repeat
        {QStringLiteral("ababababab"), std::nullopt},
        {QStringLiteral("aaaaaaaaab"), std::nullopt},
        {QStringLiteral("a b c d e "), std::nullopt},
        {QStringLiteral("1234567890"), std::nullopt},
        // Length is counted in UTF-16 code units: four emoji are eight units.
        {QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600"), tooShort},
        {QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"), repetitive},
        {QStringLiteral("\U0001F600\U0001F601\U0001F600\U0001F601\U0001F600"), std::nullopt},
        {QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), tooShort},
    };
    // The passphrase is printed with each failure to identify the case.
    for (const auto& c : cases)
        EXPECT_EQ(passphraseProblem(c.passphrase), c.problem) << c.passphrase.toStdString();
}

}  // namespace
}  // namespace tallivo
