/*
 * Writes and reads a passphrase-encrypted backup over whole in-memory buffers. The file is the
 * 8-byte magic "TLVOBAK1", a big-endian 32-bit header length, a JSON header, then AES-256-GCM
 * output for the payload, with the header bytes as associated data. The payload is a 32-bit key
 * length, the key's hex text, then the database bytes. makeBackupFile derives the AES key with
 * PBKDF2-SHA256 from the passphrase and a random salt. openBackupFile reads the salt, IV and
 * iteration count back from the header, and returns nullopt on any failed check.
 */
#include "legacy_backup_format.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/crypto/primitives.h"

namespace tallivo::legacy {

namespace {

// Most significant byte first: 0x00000102 becomes 00 01 02 in the last three bytes. Both length
// fields use this order.
void appendBigEndian32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// Does no bounds check, so callers must first make sure four bytes exist at this offset.
quint32 readBigEndian32(const QByteArray& in, qsizetype at) {
    return qFromBigEndian<quint32>(in.constData() + at);
}

// NFC normalization makes a composed or decomposed accented passphrase give the same key bytes.
QByteArray passphraseKeyInput(const QString& passphrase) {
    return passphrase.normalized(QString::NormalizationForm_C).toUtf8();
}

}  // namespace

QByteArray makeBackupFile(const QByteArray& database, const QString& keyHex,
                          const QString& passphrase, int schemaVersion, const QString& appVersion,
                          int iterations) {
    const QByteArray keyText = keyHex.toUtf8();
    // A fresh salt and IV for each file mean that equal inputs give different ciphertext.
    const QByteArray salt = crypto::randomBytes(16);
    const QByteArray iv = crypto::randomBytes(crypto::kGcmIvBytes);

    // Keeps keys in insertion order, so the dumped text, and with it the associated data, follows
    // this order.
    nlohmann::ordered_json header;
    header["app"] = "Tallivo";
    header["format"] = 1;
    header["created"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    header["appVersion"] = appVersion.toStdString();
    header["schemaVersion"] = schemaVersion;
    header["dbBytes"] = std::int64_t(database.size());
    header["kdf"] = {{"name", "PBKDF2-SHA256"},
                     {"iterations", iterations},
                     {"salt", salt.toBase64().toStdString()}};
    header["cipher"] = {{"name", "AES-256-GCM"}, {"iv", iv.toBase64().toStdString()}};
    const std::string headerText = header.dump();
    const QByteArray headerBytes(headerText.data(), qsizetype(headerText.size()));

    QByteArray payload;
    // This length prefix is what lets the reader split the key text from the database.
    appendBigEndian32(payload, quint32(keyText.size()));
    payload.append(keyText);
    payload.append(database);

    const auto aesKey = crypto::pbkdf2Sha256(passphraseKeyInput(passphrase), salt, iterations);
    QByteArray file("TLVOBAK1", 8);
    appendBigEndian32(file, quint32(headerBytes.size()));
    file.append(headerBytes);
    crypto::aesGcmEncryptAppend(*aesKey, iv, payload, headerBytes, file);
    return file;
}

std::optional<Opened> openBackupFile(const QByteArray& file, const QString& passphrase) {
    // Twelve bytes is the magic plus the length field.
    if (file.size() < 12 || std::memcmp(file.constData(), "TLVOBAK1", 8) != 0) return std::nullopt;
    const qsizetype h = readBigEndian32(file, 8);
    // Rejects an empty header or one longer than the rest of the file. A 100-byte file allows h up
    // to 88.
    if (h == 0 || h > file.size() - 12) return std::nullopt;
    const QByteArray headerBytes = file.mid(12, h);
    const auto json =
        nlohmann::ordered_json::parse(headerBytes.cbegin(), headerBytes.cend(), nullptr, false);
    if (json.is_discarded() || json.value("app", "") != "Tallivo" || json.value("format", 0) != 1)
        return std::nullopt;
    const auto salt =
        crypto::fromBase64Strict(QByteArray::fromStdString(json["kdf"]["salt"].get<std::string>()));
    const auto iv = crypto::fromBase64Strict(
        QByteArray::fromStdString(json["cipher"]["iv"].get<std::string>()));
    const int iterations = json["kdf"]["iterations"].get<int>();
    if (!salt || !iv) return std::nullopt;
    const auto aesKey = crypto::pbkdf2Sha256(passphraseKeyInput(passphrase), *salt, iterations);
    if (!aesKey) return std::nullopt;
    // GCM authentication fails on a wrong passphrase or on any changed byte of the body or header,
    // giving nullopt.
    const auto payload = crypto::aesGcmDecrypt(*aesKey, *iv, file.mid(12 + h), headerBytes);
    if (!payload || payload->size() < 4) return std::nullopt;
    const qsizetype k = readBigEndian32(*payload, 0);
    if (k > payload->size() - 4) return std::nullopt;
    Opened out;
    out.keyHex = QString::fromLatin1(payload->mid(4, k));
    out.database = payload->mid(4 + k);
    out.dbBytes = json["dbBytes"].get<qint64>();
    // The size must match the header, and the data must begin with the SQLite file header.
    if (out.dbBytes != out.database.size() ||
        std::memcmp(out.database.constData(), "SQLite format 3", 16) != 0)
        return std::nullopt;
    return out;
}

}  // namespace tallivo::legacy
