#include "host/host_commands_impl.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/db/db.h"
#include "core/platform/errors.h"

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

namespace {

// Whether the database holds account numbers that only the master key opens. A database that
// cannot be read counts as holding them: no key is made on a guess.
bool encryptedNumbersStored() {
    return dbSelect(QStringLiteral("SELECT EXISTS(SELECT 1 FROM accounts WHERE "
                                   "account_number_enc IS NOT NULL AND account_number_enc<>'') "
                                   "AS n"))
               .first()
               .integer(QStringLiteral("n")) != 0;
}

}  // namespace

QString HostCommandsImpl::createKey() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        char buf[256];
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        throw UserError(QString::fromLatin1(buf));
    }
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    OPENSSL_cleanse(bytes, sizeof bytes);
    store_.write(QString::fromLatin1(kMasterKeyAccount), hex);
    return hex;
}

namespace {

[[noreturn]] void rethrowStoreFailure(const CredentialError& e) {
    if (e.unavailable()) throw KeychainUnavailableError(e.reason());
    throw UserError(e.reason());
}

}  // namespace

QString HostCommandsImpl::masterKey() {
    try {
        if (auto existing = store_.read(QString::fromLatin1(kMasterKeyAccount))) return *existing;
        // A new key would silently orphan every number stored under the lost one.
        if (encryptedNumbersStored())
            throw MasterKeyMissingError(QStringLiteral(
                "Tallivo's key is missing from the system keychain, so the account numbers saved "
                "here cannot be read. Restoring a backup brings the key back. Account numbers "
                "cannot be shown or printed until then."));
        return createKey();
    } catch (const CredentialError& e) {
        rethrowStoreFailure(e);
    }
}

QString HostCommandsImpl::startNewMasterKey() {
    try {
        // Only a store that answered "no such item" gets a new key: a locked or unreachable one
        // may still hold the real key.
        if (auto existing = store_.read(QString::fromLatin1(kMasterKeyAccount))) return *existing;
        return createKey();
    } catch (const CredentialError& e) {
        rethrowStoreFailure(e);
    }
}

void HostCommandsImpl::stageRestoreKey(const QString& keyHex) {
    if (!isValidKeyHex(keyHex)) throw UserError("not a valid key");
    // A swap that waits for the keychain counts on the pending key it started with.
    QString configDir;
    try {
        configDir = paths_.configDir();
    } catch (...) {
    }
    if (!configDir.isEmpty() &&
        QFileInfo::exists(QDir(configDir).filePath(QStringLiteral("restore-swap.journal"))))
        throw UserError(
            "Tallivo is still finishing an earlier restore and needs the system keychain for it. "
            "Unlock the keychain and restart Tallivo, then try again.");
    try {
        store_.write(QString::fromLatin1(kPendingMasterKeyAccount), keyHex);
    } catch (const CredentialError& e) {
        rethrowStoreFailure(e);
    }
}

void HostCommandsImpl::cancelRestore() {
    auto removePending = [this] {
        try {
            store_.remove(QString::fromLatin1(kPendingMasterKeyAccount));
        } catch (...) {
        }
    };
    QDir dir;
    try {
        dir = QDir(paths_.configDir());
    } catch (...) {
        removePending();
        return;
    }
    // Never while a swap is part-way: its journal counts on the pending key and the staged file
    // to finish at the next start, and one of them may already be the data in use.
    if (QFileInfo::exists(dir.filePath(QStringLiteral("restore-swap.journal")))) return;
    removePending();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dir.filePath(QStringLiteral("restore-staged.db") + QString::fromLatin1(suffix)));
}

void HostCommandsImpl::restartApp() {
    if (relauncher_) relauncher_->relaunch();
}

QByteArray HostCommandsImpl::micrFont() {
    const QString path =
        QFileInfo(
            QDir(paths_.resourceDir()).filePath(QStringLiteral("resources/fonts/micr-e13b.ttf")))
            .absoluteFilePath();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(path + QStringLiteral(": ") + f.errorString());
    return f.readAll();
}

}  // namespace tallivo
