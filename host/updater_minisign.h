#pragma once

#include <QByteArray>
#include <QString>

namespace tallivo {

/// A minisign public key: the 8-byte key id and the 32-byte Ed25519 key.
struct MinisignPublicKey {
    QByteArray keyId;
    QByteArray key;
};

/// Reads the configured update key: the Base64 text of a whole minisign public key file
/// (comment line and key line), or the key line alone. Throws UserError when it is neither.
MinisignPublicKey parseMinisignPublicKey(const QString& text);

/// Checks `filePath` against a minisign signature (the text of a .minisig file, or its Base64):
/// the signature over the file (Ed25519 over the bytes, or over their BLAKE2b-512 hash), the key
/// id, and the global signature over the trusted comment. Every refusal throws UserError whose
/// text contains "signature".
void verifyMinisign(const QString& filePath, const QString& signatureText,
                    const MinisignPublicKey& key);

}  // namespace tallivo
