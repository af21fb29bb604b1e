#include "host/data_folder_lock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/errors.h"
#include "core/platform/private_files.h"

namespace tallivo {

namespace {

// Errors that mean "this folder takes no writes", whoever asks.
bool isReadOnlyError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool isFullError(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC;
}

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool writeAllAt(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                   off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray readRecord(int fd) {
    char buf[256];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? QByteArray(buf, qsizetype(n)) : QByteArray();
}

}  // namespace

QString dataFolderLockPath(const QString& configDir) {
    return QDir(configDir).filePath(QStringLiteral("tallivo.lock"));
}

LockHolder parseLockRecord(const QByteArray& record) {
    const QList<QByteArray> lines = record.split('\n');
    LockHolder h;
    if (lines.size() < 2) return h;
    bool ok = false;
    const qint64 pid = lines[0].trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) return h;
    h.pid = pid;
    const QByteArray kind = lines[1].trimmed();
    if (kind == kLockKindWindow || kind == kLockKindCli) h.kind = QString::fromLatin1(kind);
    return h;
}

QString lockProblemText(LockStatus status, const QString& folder, const QString& systemText) {
    const QString where = QDir::toNativeSeparators(folder);
    switch (status) {
        case LockStatus::ReadOnly:
            return QStringLiteral("Tallivo cannot write to %1: the folder is read-only.").arg(where);
        case LockStatus::DiskFull:
            return QStringLiteral("Tallivo cannot write to %1: the disk is full.").arg(where);
        default:
            return QStringLiteral("Tallivo cannot write to %1: %2.").arg(where, systemText);
    }
}

DataFolderLock::DataFolderLock(const QString& configDir, const QString& kind)
    : folder_(QDir(configDir).absolutePath()),
      path_(dataFolderLockPath(folder_)),
      kind_(kind) {}

DataFolderLock::~DataFolderLock() { unlock(); }

bool DataFolderLock::tryLock(int waitMs) {
    const LockStatus s = lock(waitMs);
    if (s == LockStatus::Taken) return true;
    if (s == LockStatus::Held) return false;
    throw UserError(lockProblemText(s, folder_, error_));
}

LockStatus DataFolderLock::lock(int waitMs) {
    if (isLocked()) return LockStatus::Taken;
    QDeadlineTimer deadline(qMax(0, waitMs));
    for (;;) {
        const LockStatus s = attempt();
        if (s != LockStatus::Held || deadline.hasExpired()) return s;
        QThread::msleep(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime())));
    }
}

LockStatus DataFolderLock::failure(int error) {
    error_ = systemText(error);
    if (isReadOnlyError(error)) return LockStatus::ReadOnly;
    if (isFullError(error)) return LockStatus::DiskFull;
    return LockStatus::Failed;
}

LockStatus DataFolderLock::attempt() {
    holder_ = {};
    error_.clear();
    if (!makePrivateDir(folder_)) {
        // mkpath says only that it failed; one more mkdir names the reason.
        const int rc = ::mkdir(QFile::encodeName(folder_).constData(), 0700);
        return failure(rc == 0 ? EIO : errno);
    }
    const QByteArray native = QFile::encodeName(path_);
    // A few rounds at most: each one that loses a race sees the file its winner put in place.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            const int error = errno;
            if (error != EACCES && error != EPERM) return failure(error);
            // A lock file this user may not write (its mode changed) is still asked whether a
            // live process holds it; one nobody holds is removed, if the folder allows that.
            const int ro = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (ro >= 0 && ::flock(ro, LOCK_EX | LOCK_NB) != 0) {
                holder_ = parseLockRecord(readRecord(ro));
                ::close(ro);
                return LockStatus::Held;
            }
            const bool removed = ::unlink(native.constData()) == 0;
            if (ro >= 0) ::close(ro);
            if (!removed) return failure(error);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK || error == EINTR) {
                holder_ = parseLockRecord(readRecord(fd));
                ::close(fd);
                return LockStatus::Held;
            }
            ::close(fd);
            return failure(error);
        }
        // The lock is free: whatever the file says (a dead process, nothing at all) is left over
        // from a run that ended without letting go. But the holder we waited for may have
        // removed the file between our open and our lock; then ours is a file nobody else sees,
        // so start again on the one now in place.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) != 0 || ::stat(native.constData(), &named) != 0 ||
            mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        const QByteArray record = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                  kind_.toUtf8() + '\n' +
                                  QSysInfo::machineHostName().toUtf8() + '\n';
        // Written before the old length is cut, so a full disk fails here rather than leaving
        // an empty file; fsync makes a delayed allocation failure show now, not at close.
        if (!writeAllAt(fd, record) || ::ftruncate(fd, off_t(record.size())) != 0 ||
            ::fsync(fd) != 0) {
            const int error = errno;
            ::unlink(native.constData());
            ::close(fd);
            return failure(error);
        }
        // The database and its journal are created beside the lock: a folder that takes no new
        // file fails here, not at the first save.
        const QByteArray probe = native + ".probe";
        const int p = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (p < 0) {
            const int error = errno;
            ::close(fd);  // the file stays: this process could not have made it
            return failure(error);
        }
        ::close(p);
        ::unlink(probe.constData());
        fd_ = fd;
        return LockStatus::Taken;
    }
    error_ = QStringLiteral("the lock file keeps changing");
    return LockStatus::Failed;
}

void DataFolderLock::unlock() {
    if (fd_ < 0) return;
    // Removed while still locked, so a waiter that opened this file finds it gone and starts
    // again on a new one.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tallivo
