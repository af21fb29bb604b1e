#pragma once

#include <QByteArray>
#include <QList>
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

/// Reads the configured list of update keys: one or more keys as parseMinisignPublicKey reads
/// them, separated by white space, commas or semicolons (the next release key is shipped beside
/// the current one before the current one retires). Throws UserError when there is none or one
/// of them is not a key.
QList<MinisignPublicKey> parseMinisignPublicKeys(const QString& text);

/// The key of `keys` whose id the signature names. Throws UserError (text with "signature")
/// when none does.
MinisignPublicKey keyForSignature(const QString& signatureText,
                                  const QList<MinisignPublicKey>& keys);

/// Checks the signature over the trusted comment (the comment is bound to the file signature,
/// so it speaks for the file) and gives the comment. Needs no package. Throws UserError whose
/// text contains "signature".
QString verifiedTrustedComment(const QString& signatureText, const MinisignPublicKey& key);

/// Checks `filePath` against a minisign signature (the text of a .minisig file, or its Base64):
/// the signature over the file (Ed25519 over the bytes, or over their BLAKE2b-512 hash), the key
/// id, and the global signature over the trusted comment. Every refusal throws UserError whose
/// text contains "signature". Gives the trusted comment.
QString verifyMinisign(const QString& filePath, const QString& signatureText,
                    const MinisignPublicKey& key);

}  // namespace tallivo
