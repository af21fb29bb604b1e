#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace tallivo {

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kAcknowledged = "ok\n";

// A socket inside the private configuration directory where the path fits a socket address;
// otherwise a name derived from the directory (the server then restricts it to this user).
QString serverNameFor(const QString& configDir) {
    const QString inside = QDir(configDir).absoluteFilePath(QStringLiteral("tallivo.sock"));
    if (QFile::encodeName(inside).size() < 100) return inside;
    const QByteArray hash = QCryptographicHash::hash(QDir(configDir).absolutePath().toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    return QStringLiteral("tallivo-") + QString::fromLatin1(hash);
}

}  // namespace

SingleInstance::SingleInstance(const QString& configDir)
    : serverName_(serverNameFor(configDir)),
      lock_(configDir, QString::fromLatin1(kLockKindWindow)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    lock_.unlock();
}

SingleInstance::Role SingleInstance::fromStatus(LockStatus status) {
    last_ = status;
    switch (status) {
        case LockStatus::Taken:
            listen();  // without it later starts cannot reach this one, but the lock still holds
            return Role::Primary;
        case LockStatus::Held:
            // A command never answers on the socket; it lets go when its work is done.
            return lock_.holder().kind == QLatin1String(kLockKindCli) ? Role::HeldByCommand
                                                                      : Role::Unavailable;
        case LockStatus::ReadOnly:
            return Role::ReadOnly;
        case LockStatus::DiskFull:
            return Role::DiskFull;
        case LockStatus::Failed:
            break;
    }
    return Role::Failed;
}

SingleInstance::Role SingleInstance::acquire(int waitMs) {
    Role role = fromStatus(lock_.lock(waitMs));
    if (role != Role::Unavailable) return role;
    // The running instance may still be starting up and not listening yet: ask a few times.
    QElapsedTimer t;
    t.start();
    do {
        if (handOver()) return Role::HandedOver;
        role = fromStatus(lock_.lock(0));
        if (role != Role::Unavailable) return role;
        QThread::msleep(100);
    } while (t.elapsed() < 3000);
    return Role::Unavailable;
}

SingleInstance::Role SingleInstance::retry() { return fromStatus(lock_.lock(0)); }

QString SingleInstance::problem() const {
    return lockProblemText(last_, lock_.folder(), lock_.errorText());
}

bool SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock makes a socket left by a crashed instance ours to clear.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) return false;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                const QByteArray line = socket->readLine();
                if (line != kActivate) {
                    socket->disconnectFromServer();
                    return;
                }
                socket->write(kAcknowledged);
                socket->flush();
                if (onActivate) onActivate();
            });
        }
    });
    return true;
}

bool SingleInstance::handOver() {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(1000)) return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(2000)) return false;
    return socket.readLine() == kAcknowledged;
}

}  // namespace tallivo
