#include "host/keychain_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace tallivo {

namespace {

// Runs a job to completion. The job is not auto-deleted so its result can be read afterwards.
void runJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    // A job that fails at once may finish before the loop runs; never wait for it then.
    if (!finished) loop.exec();
}

QString jobErrorText(const QKeychain::Job& job) {
    const QString text = job.errorString();
    if (!text.isEmpty()) return text;
    return QStringLiteral("credential store error %1").arg(static_cast<int>(job.error()));
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

std::optional<QString> KeychainCredentialStore::read(const QString& account) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job.error() != QKeychain::NoError) throw CredentialError(jobErrorText(job));
    return job.textData();
}

void KeychainCredentialStore::write(const QString& account, const QString& value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(account);
    job.setTextData(value);
    runJob(job);
    if (job.error() != QKeychain::NoError) throw CredentialError(jobErrorText(job));
}

void KeychainCredentialStore::remove(const QString& account) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) return;
    throw CredentialError(jobErrorText(job));
}

}  // namespace tallivo
