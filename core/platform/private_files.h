#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tallivo {

/// The files of the data folder that hold the user's data or traces of it: the database, its
/// -wal and -shm, the developer log and the lock file. Other users may read none of them.
QStringList privateDataFileNames();

/// Makes `dir` a folder for this user only (0700) when it does not exist yet; missing parents
/// are made as usual. True when `dir` is a folder afterwards; errno says why when it is not.
bool makePrivateDir(const QString& dir);

/// Creates `path` empty and for this user only (0600) unless something stands there already,
/// so a file made by a library after it (SQLite's database) never has a wider moment.
void createPrivateFile(const QString& path);

/// Appends `bytes` to `path`, creating it for this user only (0600) when it is missing.
/// False when it could not be written.
bool appendPrivately(const QString& path, const QByteArray& bytes);

/// Closes an existing data folder to other users: the group's and others' permissions are
/// taken from the folder and from each of privateDataFileNames() that exists (0755 becomes 0700,
/// 0644 becomes 0600); none is added, so a read-only folder stays read-only. A link, or a file or
/// folder of another user, is left as it is. Returns what was changed, one "name 0644 -> 0600" each
/// (the folder by its path), empty when nothing was wider.
QStringList tightenDataFolder(const QString& dir);

/// The developer log's line for what tightenDataFolder changed.
QString tightenedText(const QStringList& changes);

}  // namespace tallivo
