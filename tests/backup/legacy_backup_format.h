#pragma once

// The whole-buffer writer and reader that made and opened backup files before they were
// streamed, kept verbatim (trimmed to what they need) as the other side of the compatibility
// tests: every file one side makes, the other must open.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tallivo::legacy {

struct Opened {
    QByteArray database;
    QString keyHex;
    qint64 dbBytes = -1;
};

/// The earlier makeBackupFile: payload built in memory, encrypted in one call.
QByteArray makeBackupFile(const QByteArray& database, const QString& keyHex,
                          const QString& passphrase, int schemaVersion, const QString& appVersion,
                          int iterations);

/// The earlier openBackupFile's path through a good file; nullopt where it threw.
std::optional<Opened> openBackupFile(const QByteArray& file, const QString& passphrase);

}  // namespace tallivo::legacy
