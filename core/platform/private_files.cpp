/*
 * Creates the user's data folder and files so that only this user can read them, and narrows the
 * ones that already exist. New folders and files get their mode at creation through mkdir and
 * open, so there is no moment with wider permissions. tightenDataFolder runs narrow on the folder
 * and then on each name from privateDataFileNames, collecting one entry per change. tightenedText
 * joins those entries into a single log line.
 */
#include "core/platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallivo {

namespace {

// Keeps only the permission bits and prints them as four octal digits, so a regular file's 0100644
// becomes "0644".
QString octal(mode_t mode) { return QStringLiteral("%1").arg(uint(mode & 0777), 4, 8, QLatin1Char('0')); }

/// Takes from `path` every permission outside `wanted` when it is ours and of the kind
/// expected; none is added (a folder made read-only stays so). The change is appended to
/// `changes` as "<label> <old> -> <new>".
void narrow(const QString& path, const QString& label, bool folder, mode_t wanted,
            QStringList& changes) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at a symlink itself, not at its target; a path that does not exist is skipped
    // without an entry.
    if (::lstat(native.constData(), &st) != 0) return;
    if (st.st_uid != ::getuid()) return;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;  // links are not followed
    // Nothing outside `wanted` is set, so there is no chmod and no entry; a 0700 folder is left
    // alone.
    if ((st.st_mode & 0777 & ~wanted) == 0) return;
    // Only removes bits: 0755 & 0700 gives 0700, while a 0500 folder stays 0500.
    const mode_t narrowed = st.st_mode & wanted;
    // When chmod fails, nothing is recorded.
    if (::chmod(native.constData(), narrowed) != 0) return;
    changes << label + QLatin1Char(' ') + octal(st.st_mode) + QStringLiteral(" -> ") +
                   octal(narrowed);
}

}  // namespace

QStringList privateDataFileNames() {
    return {QStringLiteral("tallivo.db"),  QStringLiteral("tallivo.db-wal"),
            QStringLiteral("tallivo.db-shm"), QStringLiteral("tallivo.log"),
            QStringLiteral("tallivo.lock")};
}

bool makePrivateDir(const QString& dir) {
    // A folder that already exists is accepted as it is, with its mode left unchanged.
    if (QFileInfo(dir).isDir()) return true;
    const QString parent = QFileInfo(dir).absolutePath();
    // Parents made by mkpath get the usual mode; only `dir` itself is made 0700.
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) return false;
    // EEXIST covers another process creating `dir` after the check above; the next line confirms
    // it is a folder.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) return false;
    return QFileInfo(dir).isDir();
}

void createPrivateFile(const QString& path) {
    // O_EXCL makes open fail when anything already stands at `path`, so an existing file keeps its
    // contents and mode; that failure is ignored.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) ::close(fd);
}

bool appendPrivately(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    qsizetype done = 0;
    bool ok = true;
    // write may take only part of the buffer, so the loop resumes at `done`; EINTR retries without
    // losing progress.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += n;
    }
    // close runs even after a write error, so the descriptor is always released; a failing close
    // also reports false.
    return ::close(fd) == 0 && ok;
}

QStringList tightenDataFolder(const QString& dir) {
    QStringList changes;
    // The folder is labelled by its native path, and each file by its bare name.
    narrow(dir, QDir::toNativeSeparators(dir), true, 0700, changes);
    for (const QString& name : privateDataFileNames())
        narrow(QDir(dir).filePath(name), name, false, 0600, changes);
    return changes;
}

QString tightenedText(const QStringList& changes) {
    return QStringLiteral("Closed the data folder to other users: ") +
           changes.join(QStringLiteral(", "));
}

}  // namespace tallivo
