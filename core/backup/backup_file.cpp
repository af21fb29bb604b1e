#include "core/backup/backup_file.h"

#include <openssl/crypto.h>

#include <QBuffer>
#include <QtEndian>
#include <algorithm>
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

namespace {

// Reads exactly `n` bytes or reports how many there were.
qint64 readFully(QIODevice& in, char* to, qint64 n) {
    qint64 got = 0;
    while (got < n) {
        const qint64 r = in.read(to + got, n - got);
        if (r <= 0) break;
        got += r;
    }
    return got;
}

void writeAll(QIODevice& out, const char* from, qint64 n) {
    qint64 done = 0;
    while (done < n) {
        const qint64 w = out.write(from + done, n - done);
        if (w <= 0) throw UserError(out.errorString());
        done += w;
    }
}

void readFullyOrThrow(QIODevice& in, char* to, qint64 n) {
    if (readFully(in, to, n) != n)
        throw UserError(in.errorString().isEmpty()
                            ? QStringLiteral("The database ended before its expected size")
                            : in.errorString());
}

}  // namespace

void writeBackup(QIODevice& database, qint64 dbBytes, const QString& keyHex,
                 const QString& passphrase, int schemaVersion, const QString& appVersion,
                 QIODevice& out, const std::optional<QDateTime>& created, int iterations) {
    if (passphrase.isEmpty()) throw BackupError(QStringLiteral("A passphrase is required"));
    QByteArray start(kSqliteHeaderBytes, Qt::Uninitialized);
    if (dbBytes < kSqliteHeaderBytes ||
        readFully(database, start.data(), start.size()) != start.size() ||
        !startsWithSqliteHeader(start))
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
    // Known before a byte is encrypted: the header is the cipher's additional data, and GCM
    // output cannot be gone back over, so the size comes from the snapshot, not from counting.
    header["dbBytes"] = std::int64_t(dbBytes);
    header["kdf"] = {{"name", "PBKDF2-SHA256"},
                     {"iterations", iterations},
                     {"salt", salt.toBase64().toStdString()}};
    header["cipher"] = {{"name", "AES-256-GCM"}, {"iv", iv.toBase64().toStdString()}};
    const std::string headerText = header.dump();
    const QByteArray headerBytes(headerText.data(), qsizetype(headerText.size()));

    std::optional<crypto::AesGcmStream> gcm;
    {
        const crypto::SecretBytes password = passphraseKeyInput(passphrase);
        const auto derived = crypto::pbkdf2Sha256(password.bytes(), salt, iterations);
        if (!derived) throw BackupError(QStringLiteral("The encryption library failed"));
        const crypto::SecretBytes aesKey(*derived);
        gcm.emplace(crypto::AesGcmStream::Direction::Encrypt, aesKey.bytes(), iv, headerBytes);
    }

    QByteArray prefix;
    prefix.append(kMagic, kMagicBytes);
    appendBigEndian32(prefix, quint32(headerBytes.size()));
    prefix.append(headerBytes);
    writeAll(out, prefix.constData(), prefix.size());

    // The payload's first piece: the key's length, the key and the database's first bytes.
    crypto::SecretBytes piece;
    appendBigEndian32(piece.bytes(), quint32(keyText.size()));
    piece.bytes().append(keyText);
    piece.bytes().append(start);
    gcm->update(piece.bytes().constData(), piece.bytes().size(), piece.bytes().data());
    writeAll(out, piece.bytes().constData(), piece.bytes().size());

    crypto::SecretBytes buffer(
        QByteArray(qsizetype(std::min(kBackupChunkBytes, dbBytes)), Qt::Uninitialized));
    for (qint64 left = dbBytes - kSqliteHeaderBytes; left > 0;) {
        const qint64 n = std::min<qint64>(left, buffer.bytes().size());
        readFullyOrThrow(database, buffer.bytes().data(), n);
        gcm->update(buffer.bytes().constData(), n, buffer.bytes().data());
        writeAll(out, buffer.bytes().constData(), n);
        left -= n;
    }
    const QByteArray tag = gcm->tag();
    writeAll(out, tag.constData(), tag.size());
}

QByteArray makeBackupFile(const QByteArray& database, const QString& keyHex,
                          const QString& passphrase, int schemaVersion, const QString& appVersion,
                          const std::optional<QDateTime>& created, int iterations) {
    QBuffer in;
    in.setData(database);  // shared, not copied
    in.open(QIODevice::ReadOnly);
    QByteArray file;
    // The exact size, give or take the header, so the buffer never grows by copying.
    file.reserve(kPrefixBytes + 1024 + 4 + 64 + database.size() + crypto::kGcmTagBytes);
    QBuffer out(&file);
    out.open(QIODevice::WriteOnly);
    writeBackup(in, database.size(), keyHex, passphrase, schemaVersion, appVersion, out, created,
                iterations);
    out.close();
    return file;
}

BackupHeaderAt readBackupHeader(QIODevice& file) {
    // Only the magic is read first: a large file of some other kind is refused after 8 bytes.
    char magic[kMagicBytes];
    if (readFully(file, magic, kMagicBytes) != kMagicBytes ||
        std::memcmp(magic, kMagic, kMagicBytes) != 0)
        throw BackupError(kNotBackup);
    char length[4];
    if (readFully(file, length, 4) != 4) throw BackupError(kNotBackup);
    const qint64 h = qFromBigEndian<quint32>(length);
    if (h == 0 || h > file.size() - kPrefixBytes || h > kMaxBackupHeaderBytes)
        throw BackupError(kDamaged);

    BackupHeaderAt out;
    out.headerBytes.resize(qsizetype(h));
    if (readFully(file, out.headerBytes.data(), h) != h) throw BackupError(kDamaged);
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

BackupHeaderRead readBackupHeader(const QByteArray& file) {
    QBuffer in;
    in.setData(file);
    in.open(QIODevice::ReadOnly);
    BackupHeaderAt at = readBackupHeader(in);
    BackupHeaderRead out;
    out.header = std::move(at.header);
    out.headerBytes = std::move(at.headerBytes);
    out.body = file.mid(at.bodyOffset);
    return out;
}

namespace {

// Splits the decrypted payload as it streams past: the key's length and text into a wiped
// buffer, the database onward to its device, with its first bytes and its length noted for the
// checks that follow authentication.
class PayloadReader {
public:
    explicit PayloadReader(QIODevice* database) : database_(database) {}

    void take(const char* p, qint64 n) {
        while (n > 0 && !inDatabase_) {
            if (badKey_) return;  // without a key there is no database to speak of
            const qint64 want =
                (head_.bytes().size() < 4 ? 4 : 4 + keyBytes_) - head_.bytes().size();
            const qint64 m = std::min(want, n);
            head_.bytes().append(p, qsizetype(m));
            p += m;
            n -= m;
            if (head_.bytes().size() == 4) {
                keyBytes_ = readBigEndian32(head_.bytes(), 0);
                // Only 64 characters can be a key; any other length is refused once the tag has
                // vouched for the payload, and nothing after it is kept.
                if (keyBytes_ != 64) badKey_ = true;
            } else if (head_.bytes().size() == 4 + keyBytes_) {
                inDatabase_ = true;
            }
        }
        if (n <= 0) return;
        if (start_.size() < kSqliteHeaderBytes)
            start_.append(p, qsizetype(std::min<qint64>(n, kSqliteHeaderBytes - start_.size())));
        seen_ += n;
        if (database_) writeAll(*database_, p, n);
    }

    bool keyComplete() const { return inDatabase_ && !badKey_; }
    QByteArray keyText() const { return head_.bytes().mid(4); }
    bool databaseLooksRight(qint64 dbBytes) const {
        return startsWithSqliteHeader(start_) && seen_ == dbBytes;
    }

private:
    QIODevice* database_;
    crypto::SecretBytes head_;
    qint64 keyBytes_ = 0;
    bool badKey_ = false;
    bool inDatabase_ = false;
    QByteArray start_;
    qint64 seen_ = 0;
};

}  // namespace

OpenedBackupKey openBackup(QIODevice& file, const QString& passphrase, QIODevice* database) {
    BackupHeaderAt read = readBackupHeader(file);
    const BackupHeader& h = read.header;
    const qint64 bodyBytes = file.size() - read.bodyOffset;

    // Every way the key cannot be derived or the body not decrypted looks the same to the user.
    const auto* kdf = objectField(h.json, "kdf");
    const auto* cipher = objectField(h.json, "cipher");
    const auto iterations = kdf ? integerField(*kdf, "iterations") : std::nullopt;
    const auto salt = kdf ? crypto::fromBase64Strict(h.salt.toLatin1()) : std::nullopt;
    const auto iv = cipher ? crypto::fromBase64Strict(h.iv.toLatin1()) : std::nullopt;
    if (!iterations || *iterations < 1 || *iterations > kMaxBackupKdfIterations || !salt ||
        salt->isEmpty() || !iv || iv->size() != crypto::kGcmIvBytes ||
        bodyBytes < crypto::kGcmTagBytes)
        throw BackupError(kWrongPassphrase);

    std::optional<crypto::AesGcmStream> gcm;
    try {
        const crypto::SecretBytes password = passphraseKeyInput(passphrase);
        auto derived = crypto::pbkdf2Sha256(password.bytes(), *salt, int(*iterations));
        if (!derived) throw BackupError(kWrongPassphrase);
        const crypto::SecretBytes aesKey(std::move(*derived));
        gcm.emplace(crypto::AesGcmStream::Direction::Decrypt, aesKey.bytes(), *iv,
                    read.headerBytes);
    } catch (const BackupError&) {
        throw;
    } catch (const UserError&) {
        throw BackupError(kWrongPassphrase);
    }

    PayloadReader payload(database);
    crypto::SecretBytes buffer(
        QByteArray(qsizetype(std::min(kBackupChunkBytes, bodyBytes - crypto::kGcmTagBytes)),
                   Qt::Uninitialized));
    for (qint64 left = bodyBytes - crypto::kGcmTagBytes; left > 0;) {
        const qint64 n = std::min<qint64>(left, buffer.bytes().size());
        // A file that shrinks while it is read fails as any other change to it does.
        if (readFully(file, buffer.bytes().data(), n) != n) throw BackupError(kWrongPassphrase);
        gcm->update(buffer.bytes().constData(), n, buffer.bytes().data());
        payload.take(buffer.bytes().constData(), n);
        left -= n;
    }
    QByteArray tag(crypto::kGcmTagBytes, Qt::Uninitialized);
    if (readFully(file, tag.data(), tag.size()) != tag.size() || !gcm->verify(tag))
        throw BackupError(kWrongPassphrase);

    if (!payload.keyComplete()) throw BackupError(kBadKey);
    crypto::SecretBytes keyText(payload.keyText());
    if (!isKeyText(keyText.bytes())) throw BackupError(kBadKey);
    if (!payload.databaseLooksRight(h.dbBytes)) throw BackupError(kBadDatabase);
    OpenedBackupKey out;
    out.keyHex = QString::fromLatin1(keyText.bytes());
    out.header = std::move(read.header);
    return out;
}

OpenedBackup openBackupFile(const QByteArray& file, const QString& passphrase) {
    QBuffer in;
    in.setData(file);
    in.open(QIODevice::ReadOnly);
    OpenedBackup out;
    // Room for the database the body can hold, so the buffer never grows by copying.
    out.database.reserve(
        std::max<qsizetype>(0, file.size() - kPrefixBytes - 4 - 64 - crypto::kGcmTagBytes));
    QBuffer db(&out.database);
    db.open(QIODevice::WriteOnly);
    try {
        OpenedBackupKey opened = openBackup(in, passphrase, &db);
        out.header = std::move(opened.header);
        out.keyHex = std::move(opened.keyHex);
    } catch (...) {
        db.close();
        crypto::wipe(out.database);  // unauthenticated or refused plaintext never leaves here
        throw;
    }
    db.close();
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
