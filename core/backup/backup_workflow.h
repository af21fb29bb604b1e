#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "core/backup/backup_file.h"

namespace tallivo {

/// How much the database holds, as the Backup & Restore screen sums it up.
struct DataCounts {
    qint64 accounts = 0;
    qint64 checks = 0;        ///< register entries of type 'check'
    qint64 transactions = 0;  ///< every register entry, checks included
    qint64 loans = 0;
    qint64 payments = 0;  ///< every loan entry
    qint64 contacts = 0;
};

/// The application version written into backups.
QString appVersionText();

DataCounts dataCounts();

/// "Tallivo-backup-yyyy-mm-dd.tvobak" for the UTC date of `nowUtc`.
QString proposedBackupName(const QDateTime& nowUtc);
/// "before-restore-yyyy-mm-ddThh-mm-ss.tvobak" for the UTC time of `nowUtc`.
QString safetyBackupName(const QDateTime& nowUtc);
/// The file-dialog filter for backup files.
QString backupFileFilter();

/// The bytes of a backup file of the live database: checks its integrity, takes a consistent
/// snapshot in the configuration directory (removed again on every path), and encrypts it with
/// the master key under `passphrase`. May run on a worker thread: the master key is asked for on
/// the application's main thread.
QByteArray makeBackupBytes(const QString& passphrase);

/// Offers the save dialog for finished backup bytes and writes them to the chosen file, then
/// records the time as the last backup. nullopt when the user cancelled (nothing written).
/// Must run on the main thread.
std::optional<QString> saveBackupBytes(const QByteArray& bytes);

/// makeBackupBytes then saveBackupBytes: the bytes are complete before the dialog is shown.
std::optional<QString> backupToFile(const QString& passphrase);

/// The open dialog for one backup file; nullopt when cancelled.
std::optional<QString> chooseBackupFile();

/// The plain header of a backup file, read without the passphrase.
BackupHeader peekBackup(const QString& path);

/// Stages the backup at `path` to replace all data at the next start, after saving a safety
/// backup of the current data (same passphrase) under backups/. Returns the safety backup's
/// path. May run on a worker thread; the host's commands run on the main thread. On failure the
/// caller withdraws whatever was staged with cancelRestore().
QString stageRestore(const QString& path, const QString& passphrase);

/// True when the Backup & Restore screen marks the last backup as old: none yet, or more than 30
/// whole periods of 24 hours since it (30 days and 23 hours is not old yet). A stored value that
/// is not a time counts as none.
bool lastBackupIsOld(const std::optional<QString>& lastBackupIso, const QDateTime& nowUtc);

/// True when a reminder to back up is due: none yet, or the last one more than 30 x 24 hours
/// before `nowUtc` (exactly 30 days is not overdue).
bool backupOverdue(const std::optional<QString>& lastBackupIso, const QDateTime& nowUtc);

/// Parses a stored time stamp (ISO 8601 UTC); invalid when it is not one.
QDateTime parseBackupTime(const QString& iso);

/// Withdraws a staged restore (the staged file and its pending key). Never fails.
void cancelRestore();
/// Ends this instance and starts the application anew.
void restartApp();

}  // namespace tallivo
