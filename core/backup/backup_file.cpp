#include "core/backup/backup_file.h"

#include <openssl/crypto.h>

#include <QtEndian>
#include <climits>
#include <cstring>

#include "core/crypto/primitives.h"
#include "core/platform/services.h"

namespace tallivo {

namespace {

constexpr char kMagic[] = "TLVOBAK1";
constexpr qsizetype kMagicBytes = 8;
constexpr qsizetype kPrefixBytes = kMagicBytes + 4;
constexpr char kSqliteHeader[] = "SQLite format 3";  // 15 characters and the terminating zero
constexpr qsizetype kSqliteHeaderBytes = 16;

const char* const kNotBackup = "This is not a Tallivo backup file";
const char* const kDamaged = "The backup file is damaged";
const char* const kUnsupported = "This backup was made by an unsupported version";
const char* const kWrongPassphrase =
    "Wrong passphrase, or the backup file has been changed or damaged";
const char* const kBadKey = "The backup does not contain a valid encryption key";
const char* const kBadDatabase = "The database inside the backup is damaged";

// The deepest nesting of arrays and objects in a header, counted outside strings. The parser
// itself does not recurse, but copying and comparing a parsed value does; a header nested deeper
// than any real one is refused before it is parsed, so no later copy can exhaust a thread's stack.
bool nestsTooDeep(const QByteArray& text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxBackupHeaderDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool startsWithSqliteHeader(const QByteArray& db) {
    return db.size() >= kSqliteHeaderBytes &&
           std::memcmp(db.constData(), kSqliteHeader, size_t(kSqliteHeaderBytes)) == 0;
}

bool isKeyText(const QByteArray& key) {
    if (key.size() != 64) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

void appendBigEndian32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

quint32 readBigEndian32(const QByteArray& in, qsizetype at) {
    return qFromBigEndian<quint32>(in.constData() + at);
}

QString textField(const nlohmann::ordered_json& obj, const char* key) {
    if (!obj.is_object()) return QString();
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>());
}

// An integral JSON number in range, else nullopt (a string, a fraction or a huge value).
std::optional<std::int64_t> integerField(const nlohmann::ordered_json& obj, const char* key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(v);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // 1.0 is the number 1 in JSON; 1.5, NaN-like or far out of range is not a count.
        if (d >= -9.0e15 && d <= 9.0e15 && d == double(std::int64_t(d))) return std::int64_t(d);
    }
    return std::nullopt;
}

const nlohmann::ordered_json* objectField(const nlohmann::ordered_json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) return nullptr;
    return &*it;
}

BackupHeader headerFromJson(nlohmann::ordered_json json) {
    BackupHeader h;
    h.app = textField(json, "app");
    const auto format = integerField(json, "format");
    h.format = format && *format >= INT_MIN && *format <= INT_MAX ? int(*format) : 0;
    h.created = textField(json, "created");
    h.appVersion = textField(json, "appVersion");
    const auto schema = integerField(json, "schemaVersion");
    h.schemaVersion = schema && *schema >= INT_MIN && *schema <= INT_MAX ? int(*schema) : 0;
    h.dbBytes = integerField(json, "dbBytes").value_or(-1);
    if (const auto* kdf = objectField(json, "kdf")) {
        h.kdfName = textField(*kdf, "name");
        h.iterations = integerField(*kdf, "iterations").value_or(0);
        h.salt = textField(*kdf, "salt");
    }
    if (const auto* cipher = objectField(json, "cipher")) {
        h.cipherName = textField(*cipher, "name");
        h.iv = textField(*cipher, "iv");
    }
    h.json = std::move(json);
    return h;
}

crypto::SecretBytes passphraseKeyInput(const QString& passphrase) {
    // Both sides normalise, so the same words typed with composed or decomposed accents agree.
    QString nfc = passphrase.normalized(QString::NormalizationForm_C);
    crypto::SecretBytes utf8(nfc.toUtf8());
    nfc.fill(QChar(u' '));
    return crypto::SecretBytes(std::move(utf8.bytes()));
}

}  // namespace

QByteArray makeBackupFile(const QByteArray& database, const QString& keyHex,
                          const QString& passphrase, int schemaVersion, const QString& appVersion,
                          const std::optional<QDateTime>& created, int iterations) {
    if (passphrase.isEmpty()) throw BackupError(QStringLiteral("A passphrase is required"));
    if (!startsWithSqliteHeader(database))
        throw BackupError(QStringLiteral("That is not a SQLite database"));
    const QByteArray keyText = keyHex.toUtf8();
    // A file whose key could not be read back would only fail on the day it is needed.
    if (!isKeyText(keyText)) throw BackupError(kBadKey);
    if (iterations < 1 || iterations > kMaxBackupKdfIterations)
        throw BackupError(QStringLiteral("The key derivation iteration count is out of range"));

    const QByteArray salt = crypto::randomBytes(16);
    const QByteArray iv = crypto::randomBytes(crypto::kGcmIvBytes);
    const QDateTime when = created ? *created : appClock().nowUtc();

    nlohmann::ordered_json header;
    header["app"] = "Tallivo";
    header["format"] = 1;
    header["created"] = when.toUTC().toString(Qt::ISODateWithMs).toStdString();
    header["appVersion"] = appVersion.toStdString();
    header["schemaVersion"] = schemaVersion;
    header["dbBytes"] = std::int64_t(database.size());
    header["kdf"] = {{"name", "PBKDF2-SHA256"},
                     {"iterations", iterations},
                     {"salt", salt.toBase64().toStdString()}};
    header["cipher"] = {{"name", "AES-256-GCM"}, {"iv", iv.toBase64().toStdString()}};
    const std::string headerText = header.dump();
    const QByteArray headerBytes(headerText.data(), qsizetype(headerText.size()));

    crypto::SecretBytes payload;
    payload.bytes().reserve(4 + keyText.size() + database.size());
    appendBigEndian32(payload.bytes(), quint32(keyText.size()));
    payload.bytes().append(keyText);
    payload.bytes().append(database);

    const crypto::SecretBytes password = passphraseKeyInput(passphrase);
    const auto derived = crypto::pbkdf2Sha256(password.bytes(), salt, iterations);
    if (!derived) throw BackupError(QStringLiteral("The encryption library failed"));
    const crypto::SecretBytes aesKey(*derived);

    QByteArray file;
    file.reserve(kPrefixBytes + headerBytes.size() + payload.bytes().size() + crypto::kGcmTagBytes);
    file.append(kMagic, kMagicBytes);
    appendBigEndian32(file, quint32(headerBytes.size()));
    file.append(headerBytes);
    crypto::aesGcmEncryptAppend(aesKey.bytes(), iv, payload.bytes(), headerBytes, file);
    return file;
}

namespace {

// The checks of readBackupHeader; the body stays in `file` from `bodyOffset` on, so opening a
// large file does not copy it once more.
struct ParsedHeader {
    BackupHeader header;
    QByteArray headerBytes;
    qsizetype bodyOffset = 0;
};

ParsedHeader parseBackupHeader(const QByteArray& file) {
    if (file.size() < kPrefixBytes || std::memcmp(file.constData(), kMagic, kMagicBytes) != 0)
        throw BackupError(kNotBackup);
    const qsizetype h = readBigEndian32(file, kMagicBytes);
    if (h == 0 || h > file.size() - kPrefixBytes) throw BackupError(kDamaged);

    ParsedHeader out;
    out.headerBytes = file.mid(kPrefixBytes, h);
    out.bodyOffset = kPrefixBytes + h;
    // The parser checks UTF-8 inside strings and refuses stray bytes elsewhere.
    if (nestsTooDeep(out.headerBytes)) throw BackupError(kDamaged);
    auto json = nlohmann::ordered_json::parse(out.headerBytes.cbegin(), out.headerBytes.cend(),
                                              nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) throw BackupError(kDamaged);
    out.header = headerFromJson(std::move(json));
    if (out.header.app != QLatin1String("Tallivo") || out.header.format != 1)
        throw BackupError(kUnsupported);
    return out;
}

}  // namespace

BackupHeaderRead readBackupHeader(const QByteArray& file) {
    ParsedHeader parsed = parseBackupHeader(file);
    BackupHeaderRead out;
    out.header = std::move(parsed.header);
    out.headerBytes = std::move(parsed.headerBytes);
    out.body = file.mid(parsed.bodyOffset);
    return out;
}

OpenedBackup openBackupFile(const QByteArray& file, const QString& passphrase) {
    ParsedHeader read = parseBackupHeader(file);
    const BackupHeader& h = read.header;
    // A view, not a copy: `file` outlives every use of it below.
    const QByteArray body =
        QByteArray::fromRawData(file.constData() + read.bodyOffset, file.size() - read.bodyOffset);

    // Every way the key cannot be derived or the body not decrypted looks the same to the user.
    const auto* kdf = objectField(h.json, "kdf");
    const auto* cipher = objectField(h.json, "cipher");
    const auto iterations = kdf ? integerField(*kdf, "iterations") : std::nullopt;
    const auto salt = kdf ? crypto::fromBase64Strict(h.salt.toLatin1()) : std::nullopt;
    const auto iv = cipher ? crypto::fromBase64Strict(h.iv.toLatin1()) : std::nullopt;
    if (!iterations || *iterations < 1 || *iterations > kMaxBackupKdfIterations || !salt ||
        salt->isEmpty() || !iv || iv->size() != crypto::kGcmIvBytes ||
        body.size() < crypto::kGcmTagBytes)
        throw BackupError(kWrongPassphrase);

    std::optional<QByteArray> payloadOpt;
    {
        const crypto::SecretBytes password = passphraseKeyInput(passphrase);
        auto derived = crypto::pbkdf2Sha256(password.bytes(), *salt, int(*iterations));
        if (!derived) throw BackupError(kWrongPassphrase);
        const crypto::SecretBytes aesKey(std::move(*derived));
        payloadOpt = crypto::aesGcmDecrypt(aesKey.bytes(), *iv, body, read.headerBytes);
    }
    if (!payloadOpt) throw BackupError(kWrongPassphrase);
    crypto::SecretBytes payload(std::move(*payloadOpt));
    QByteArray& p = payload.bytes();

    if (p.size() < 4) throw BackupError(kBadKey);
    const qsizetype k = readBigEndian32(p, 0);
    if (k > p.size() - 4) throw BackupError(kBadKey);
    crypto::SecretBytes keyText(p.mid(4, k));
    if (!isKeyText(keyText.bytes())) throw BackupError(kBadKey);

    // The database is cut out of the payload in place, so the largest buffer exists once more
    // rather than twice; the key bytes in front are wiped first.
    OPENSSL_cleanse(p.data(), size_t(4 + k));
    p.remove(0, 4 + k);
    OpenedBackup out;
    out.database = std::move(p);
    p = QByteArray();
    if (!startsWithSqliteHeader(out.database) || h.dbBytes != out.database.size())
        throw BackupError(kBadDatabase);
    out.keyHex = QString::fromLatin1(keyText.bytes());
    out.header = std::move(read.header);
    return out;
}

std::optional<QString> passphraseProblem(const QString& passphrase) {
    if (passphrase.size() < 10)
        return QStringLiteral("Use at least 10 characters (a few words works well)");
    // A character is a Unicode code point here, so a repeated emoji (two UTF-16 units) also
    // counts as one character repeated.
    const QList<uint> points = passphrase.toUcs4();
    bool allSame = true;
    for (uint c : points)
        if (c != points.front()) {
            allSame = false;
            break;
        }
    if (allSame) return QStringLiteral("Choose something less repetitive");
    return std::nullopt;
}

}  // namespace tallivo
