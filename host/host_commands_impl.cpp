#include "host/host_commands_impl.h"

#include "core/platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace tallivo {

bool isValidKeyHex(const QString& text) {
    if (text.size() != 64) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return false;
    }
    return true;
}

HostCommandsImpl::HostCommandsImpl(CredentialStore& store, const AppPaths& paths,
                                   Relauncher* relauncher)
    : store_(store), paths_(paths), relauncher_(relauncher) {}

QString HostCommandsImpl::masterKey() {
    try {
        if (auto existing = store_.read(QString::fromLatin1(kMasterKeyAccount))) return *existing;
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            char buf[256];
            ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
            throw UserError(QString::fromLatin1(buf));
        }
        const QString hex = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
        OPENSSL_cleanse(bytes, sizeof bytes);
        store_.write(QString::fromLatin1(kMasterKeyAccount), hex);
        return hex;
    } catch (const CredentialError& e) {
        throw UserError(QString::fromUtf8(e.what()));
    }
}

void HostCommandsImpl::stageRestoreKey(const QString& keyHex) {
    if (!isValidKeyHex(keyHex)) throw UserError("not a valid key");
    try {
        store_.write(QString::fromLatin1(kPendingMasterKeyAccount), keyHex);
    } catch (const CredentialError& e) {
        throw UserError(QString::fromUtf8(e.what()));
    }
}

void HostCommandsImpl::cancelRestore() {
    try {
        store_.remove(QString::fromLatin1(kPendingMasterKeyAccount));
    } catch (...) {
    }
    try {
        QFile::remove(QDir(paths_.configDir()).filePath(QStringLiteral("restore-staged.db")));
    } catch (...) {
    }
}

void HostCommandsImpl::restartApp() {
    if (relauncher_) relauncher_->relaunch();
}

QByteArray HostCommandsImpl::micrFont() {
    const QString path = QFileInfo(QDir(paths_.resourceDir())
                                       .filePath(QStringLiteral("resources/fonts/micr-e13b.ttf")))
                             .absoluteFilePath();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw UserError(path + QStringLiteral(": ") + f.errorString());
    return f.readAll();
}

}  // namespace tallivo
