// Treats the input as the decrypted payload (K, key text, database) of an otherwise valid
// file, so the checks that only run after a successful decryption get fuzzed too. The last
// four bytes of the input, when present, give dbBytes for the header.
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

#include "core/backup/backup_file.h"
#include "core/crypto/primitives.h"

using namespace tallivo;

namespace {
const QByteArray& derivedKey() {
    static const QByteArray key = *crypto::pbkdf2Sha256("fuzz passphrase", QByteArray(16, 's'), 1);
    return key;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    std::int64_t dbBytes = -1;
    if (payload.size() >= 4) {
        dbBytes = qFromBigEndian<quint32>(payload.constData() + payload.size() - 4);
        payload.chop(4);
    }
    nlohmann::ordered_json h;
    h["app"] = "Tallivo";
    h["format"] = 1;
    h["created"] = "2025-03-01T14:05:09.123Z";
    h["appVersion"] = "2.0.2";
    h["schemaVersion"] = 8;
    h["dbBytes"] = dbBytes;
    const QByteArray iv(12, 'v');
    h["kdf"] = {{"name", "PBKDF2-SHA256"},
                {"iterations", 1},
                {"salt", QByteArray(16, 's').toBase64().toStdString()}};
    h["cipher"] = {{"name", "AES-256-GCM"}, {"iv", iv.toBase64().toStdString()}};
    const std::string text = h.dump();
    const QByteArray header(text.data(), qsizetype(text.size()));
    char len[4];
    qToBigEndian(quint32(header.size()), len);
    const QByteArray file = QByteArray("TLVOBAK1") + QByteArray(len, 4) + header +
                            crypto::aesGcmEncrypt(derivedKey(), iv, payload, header);
    try {
        const OpenedBackup opened = openBackupFile(file, QStringLiteral("fuzz passphrase"));
        if (opened.keyHex.size() != 64 || opened.database.size() != dbBytes ||
            !opened.database.startsWith(QByteArray("SQLite format 3", 16)))
            std::abort();
    } catch (const BackupError&) {
    }
    return 0;
}
