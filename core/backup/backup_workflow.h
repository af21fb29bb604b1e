#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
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

/// The folder of the configuration directory, open to its owner only, in which snapshots,
/// backup files in the making and decrypted restores wait. It is on the same file system as the
/// data, so a finished file moves out by a rename; nothing in it outlives the run that made it.
inline constexpr const char* kBackupWorkFolder = "backup-work";

/// The work folder's path, created (owner only) when missing.
QString backupWorkDir();

/// Safety backups (before-restore-*.tvobak in backups/) kept after a new one is written: each
/// holds the whole database, so without a bound every restore would add another copy. Three
/// cover undoing the latest restore and the two before it. Other files there are never touched.
inline constexpr int kSafetyBackupsKept = 3;

/// Removes what a backup or restore stopped part-way left: snapshots in the configuration
/// directory (where earlier versions made them) and everything in the work folder. For the
/// start-up of the app and of a writing command, while the data folder is held and after the
/// restore swap, so no backup of this or another process can be under way. Never throws.
void removeBackupLeftovers(const QString& configDir);

/// A finished backup file in the work folder, waiting to be saved; removed when it goes away
/// unless saveBackup moved it out.
class PreparedBackup {
public:
    explicit PreparedBackup(QString path) : path_(std::move(path)) {}
    ~PreparedBackup();
    PreparedBackup(const PreparedBackup&) = delete;
    PreparedBackup& operator=(const PreparedBackup&) = delete;
    const QString& path() const { return path_; }
    qint64 size() const;
    /// The file has been moved under its final name: nothing is left to remove.
    void markMoved() { moved_ = true; }
    bool moved() const { return moved_; }

private:
    QString path_;
    bool moved_ = false;
};

/// A backup file of the live database: checks its integrity, takes a consistent snapshot in the
/// work folder (removed again on every path) and encrypts it with the master key under
/// `passphrase` straight into a file beside it, a piece at a time, so memory use does not grow
/// with the database. May run on a worker thread: the master key is asked for on the
/// application's main thread.
std::shared_ptr<PreparedBackup> makeBackup(const QString& passphrase);

/// makeBackup's file read into memory, for callers that want the bytes themselves.
QByteArray makeBackupBytes(const QString& passphrase);

/// Offers the save dialog for a finished backup and puts it under the chosen name (the name
/// holds the old file or the whole new one, never part of it), then records the time as the
/// last backup. nullopt when the user cancelled (nothing written). Must run on the main thread.
std::optional<QString> saveBackup(PreparedBackup& backup);

/// makeBackup then saveBackup: the file is complete before the dialog is shown.
std::optional<QString> backupToFile(const QString& passphrase);

/// The open dialog for one backup file; nullopt when cancelled.
std::optional<QString> chooseBackupFile();

/// The plain header of a backup file, read without the passphrase.
BackupHeader peekBackup(const QString& path);

/// Stages the backup at `path` to replace all data at the next start, after saving a safety
/// backup of the current data (same passphrase) under backups/ and pruning the older ones to
/// kSafetyBackupsKept. The backup is decrypted a piece at a time into the work folder and takes
/// the staged name only once its authentication tag has verified. Returns the safety backup's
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
