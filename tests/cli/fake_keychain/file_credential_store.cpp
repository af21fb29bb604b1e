// The keychain of tallivo-cli-fake-keychain: one file per item in the folder named by
// TALLIVO_FAKE_KEYCHAIN_DIR, so a test can hand the CLI the key its data was made with and read
// back what the CLI stored. Without the variable the keychain cannot be reached, as under cron.

#include <QDir>
#include <QFile>

#include "core/platform/credential_store.h"

namespace tallivo {

namespace {

class FileCredentialStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& account) override {
        QFile f(path(account));
        if (!f.exists()) return std::nullopt;
        if (!f.open(QIODevice::ReadOnly)) throw CredentialError(f.errorString());
        return QString::fromUtf8(f.readAll());
    }
    void write(const QString& account, const QString& value) override {
        QFile f(path(account));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(value.toUtf8()) != value.toUtf8().size())
            throw CredentialError(f.errorString());
    }
    void remove(const QString& account) override { QFile::remove(path(account)); }

private:
    static QString path(const QString& account) {
        const QString dir = qEnvironmentVariable("TALLIVO_FAKE_KEYCHAIN_DIR");
        if (dir.isEmpty())
            throw CredentialError(
                QStringLiteral("The name org.freedesktop.secrets was not provided "
                               "by any .service files"));
        return QDir(dir).filePath(account);
    }
};

}  // namespace

CredentialStore& fakeKeychain() {
    static FileCredentialStore store;
    return store;
}

}  // namespace tallivo
