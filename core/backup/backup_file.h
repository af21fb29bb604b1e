#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/platform/errors.h"

namespace tallivo {

/// A refusal while making or reading a backup file; what() is the message to show as it is.
class BackupError : public UserError {
public:
    using UserError::UserError;
};

inline constexpr int kBackupKdfIterations = 600000;
/// Iteration counts above this in a file are treated as damage rather than honoured, so a
/// hostile header cannot make opening a file run for hours.
inline constexpr std::int64_t kMaxBackupKdfIterations = 10000000;

/// Arrays and objects in a header nested deeper than this make the file "damaged"; a real header
/// nests two levels.
inline constexpr int kMaxBackupHeaderDepth = 64;

/// A header longer than this makes the file "damaged"; a real one is a few hundred bytes, and the
/// cap keeps a hostile length from being read into memory.
inline constexpr qint64 kMaxBackupHeaderBytes = 1 << 20;

/// The piece size in which the streaming functions read, encrypt and write: what a backup or
/// restore holds in memory, whatever the size of the database.
inline constexpr qint64 kBackupChunkBytes = 1 << 20;

/// The plain header of a backup file. Fields a file lacks or holds with another type are left
/// at their defaults here; `json` is the header object exactly as parsed.
struct BackupHeader {
    QString app;
    int format = 0;
    QString created;  // ISO 8601 UTC with milliseconds, e.g. 2025-03-01T14:05:09.123Z
    QString appVersion;
    int schemaVersion = 0;
    std::int64_t dbBytes = -1;
    QString kdfName;  // "PBKDF2-SHA256"
    std::int64_t iterations = 0;
    QString salt;        // Base64 of 16 bytes
    QString cipherName;  // "AES-256-GCM"
    QString iv;          // Base64 of 12 bytes
    nlohmann::ordered_json json;
};

struct BackupHeaderRead {
    BackupHeader header;
    QByteArray headerBytes;  // the header exactly as stored: the cipher's additional data
    QByteArray body;         // ciphertext followed by the 16-byte tag
};

struct OpenedBackup {
    BackupHeader header;
    QByteArray database;
    QString keyHex;
};

/// The bytes of a backup file holding `database` and `keyHex`, encrypted under `passphrase`.
/// `created` defaults to the clock's now. Throws BackupError("A passphrase is required") and
/// BackupError("That is not a SQLite database").
QByteArray makeBackupFile(const QByteArray& database, const QString& keyHex,
                          const QString& passphrase, int schemaVersion, const QString& appVersion,
                          const std::optional<QDateTime>& created = std::nullopt,
                          int iterations = kBackupKdfIterations);

/// Reads the plain header without the passphrase. Throws BackupError with
/// "This is not a Tallivo backup file", "The backup file is damaged" or
/// "This backup was made by an unsupported version".
BackupHeaderRead readBackupHeader(const QByteArray& file);

/// Decrypts a backup file. Throws the errors of readBackupHeader and BackupError with
/// "Wrong passphrase, or the backup file has been changed or damaged",
/// "The backup does not contain a valid encryption key" or
/// "The database inside the backup is damaged".
OpenedBackup openBackupFile(const QByteArray& file, const QString& passphrase);

/// The header of a backup file and where its encrypted body begins.
struct BackupHeaderAt {
    BackupHeader header;
    QByteArray headerBytes;  // the header exactly as stored: the cipher's additional data
    qint64 bodyOffset = 0;
};

/// What openBackup gives besides the database it wrote.
struct OpenedBackupKey {
    BackupHeader header;
    QString keyHex;
};

/// makeBackupFile for a database read from a device and a file written to one, a fixed piece at
/// a time, so the memory used does not grow with the database. `database` is read from its
/// current position for exactly `dbBytes` bytes. The same checks and messages as
/// makeBackupFile; a device that fails to read or write throws UserError with its reason.
void writeBackup(QIODevice& database, qint64 dbBytes, const QString& keyHex,
                 const QString& passphrase, int schemaVersion, const QString& appVersion,
                 QIODevice& out, const std::optional<QDateTime>& created = std::nullopt,
                 int iterations = kBackupKdfIterations);

/// readBackupHeader for a file open on a random-access device, read from its start. The magic is
/// checked on the first 8 bytes read, so a file that is not a backup is refused before more of it
/// is read, and the header is read only when its length fits the file. The device is left at
/// the start of the body.
BackupHeaderAt readBackupHeader(QIODevice& file);

/// openBackupFile for a file open on a random-access device: the database is decrypted a piece
/// at a time and written to `database` as it comes (nullptr: checked and dropped). Those bytes
/// are unauthenticated until this returns; when it throws, whatever reached `database` must be
/// thrown away. The same errors as openBackupFile; a failing `database` device throws UserError.
OpenedBackupKey openBackup(QIODevice& file, const QString& passphrase, QIODevice* database);

/// Why a passphrase is not acceptable for a new backup, or nullopt when it is.
std::optional<QString> passphraseProblem(const QString& passphrase);

}  // namespace tallivo
