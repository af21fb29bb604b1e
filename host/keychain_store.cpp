/*
 * Wraps the system credential store as a blocking store: each read, write or remove builds one
 * QKeychain job, runs it to completion on a local event loop and, when it does not succeed, turns
 * its error into a verdict. Before classifying, verdictOf asks the Secret Service over its own
 * D-Bus connection whenever the library's code could be hiding a locked or unreachable keyring.
 * classifyKeychainResult maps code, text and probe state to one of Value, NoItem, Unavailable or
 * Error. fail throws that verdict as a CredentialError, and each store method decides separately
 * whether NoItem is an answer, a failure or a success.
 */
#include "host/keychain_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#endif

namespace tallivo {

namespace {

// Runs a job to completion. The job is not auto-deleted so its result can be read afterwards.
void runJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, so letting the library delete it when it finishes would
    // free an object the caller still owns.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    // The flag is captured by reference so that a finished signal emitted inside start() is still
    // seen after start() returns.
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
    // An empty library text still gives a reason, naming the numeric error code.
    return QStringLiteral("credential store error %1").arg(static_cast<int>(job.error()));
}

QString stateText(SecretServiceState state) {
    switch (state) {
        case SecretServiceState::NoBus:
            return QStringLiteral("there is no desktop session bus to reach the keyring on");
        case SecretServiceState::NoService:
            return QStringLiteral("no keyring service is running");
        case SecretServiceState::Locked:
            return QStringLiteral("the keyring is locked");
        // NotAsked and Unlocked give no text; callers use stateText only when unreachable() holds.
        default:
            return QString();
    }
}

bool unreachable(SecretServiceState s) {
    return s == SecretServiceState::NoBus || s == SecretServiceState::NoService ||
           s == SecretServiceState::Locked;
}

// Whether the library's answer can hide a locked or unreachable store behind it.
bool needsProbe(QKeychain::Error e) {
    // The other codes are definite answers, so they skip the D-Bus round trip of a probe.
    return e == QKeychain::EntryNotFound || e == QKeychain::OtherError;
}

KeychainVerdict verdictOf(const QKeychain::Job& job) {
    const QKeychain::Error e = job.error();
    const SecretServiceState state = needsProbe(e) ? probeSecretService()
                                                   : SecretServiceState::NotAsked;
    return classifyKeychainResult(int(e), jobErrorText(job), state);
}

[[noreturn]] void fail(const KeychainVerdict& v) {
    throw CredentialError(v.reason, v.kind == CredentialAnswer::Kind::Unavailable
                                        ? CredentialFailure::Unavailable
                                        : CredentialFailure::Error);
}

}  // namespace

KeychainVerdict classifyKeychainResult(int keychainError, const QString& errorText,
                                       SecretServiceState state) {
    using K = CredentialAnswer::Kind;
    const auto e = static_cast<QKeychain::Error>(keychainError);
    switch (e) {
        case QKeychain::NoError:
            return {K::Value, QString()};
        case QKeychain::EntryNotFound:
            // A locked collection hides its items: only an open, reachable store may say that
            // an item is not there.
            if (unreachable(state)) return {K::Unavailable, stateText(state)};
            return {K::NoItem, QString()};
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            return {K::Unavailable, errorText};
        case QKeychain::OtherError:
            // The reason puts the probe's finding first and the library's text in parentheses, as
            // in "the keyring is locked (<library text>)".
            if (unreachable(state)) {
                QString reason = stateText(state);
                if (!errorText.isEmpty()) reason += QStringLiteral(" (") + errorText + u')';
                return {K::Unavailable, reason};
            }
            return {K::Error, errorText};
        case QKeychain::CouldNotDeleteEntry:
            return {K::Error, errorText};
    }
    // A code outside the enum, possible since it arrives as an int, counts as a plain error.
    return {K::Error, errorText};
}

SecretServiceState probeSecretService() {
#if defined(Q_OS_LINUX)
    // The probe runs on the caller's thread with a connection of its own, so it never shares
    // state with the keychain library's connection.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return SecretServiceState::NoBus;
    // A named connection of its own lets disconnectFromBus below close exactly this one and
    // nothing the keychain library opened.
    const QString name = QStringLiteral("tallivo-keyring-probe");
    // The state only ever moves forward: NoService once the bus connects, then Locked or Unlocked
    // only after the Secret Service itself answers.
    SecretServiceState state = SecretServiceState::NoBus;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected()) {
            state = SecretServiceState::NoService;
            const QString service = QStringLiteral("org.freedesktop.secrets");
            const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
            const QDBusReply<QStringList> activatable =
                bus.interface()->call(QStringLiteral("ListActivatableNames"));
            // A service that the bus can start on demand counts as present, just as one already
            // running does.
            const bool present = (registered.isValid() && registered.value()) ||
                                 (activatable.isValid() && activatable.value().contains(service));
            if (present) {
                QDBusInterface secrets(service, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), bus);
                // The timeout bounds how long a hung keyring can block the caller's thread.
                secrets.setTimeout(5000);
                const QDBusReply<QDBusObjectPath> alias =
                    secrets.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
                // A valid alias of "/" means no default collection exists; an invalid reply leaves
                // the state at NoService.
                if (alias.isValid() && alias.value().path() != QLatin1String("/")) {
                    QDBusInterface props(service, alias.value().path(),
                                         QStringLiteral("org.freedesktop.DBus.Properties"), bus);
                    props.setTimeout(5000);
                    const QDBusReply<QDBusVariant> locked =
                        props.call(QStringLiteral("Get"),
                                   QStringLiteral("org.freedesktop.Secret.Collection"),
                                   QStringLiteral("Locked"));
                    if (locked.isValid())
                        state = locked.value().variant().toBool() ? SecretServiceState::Locked
                                                                  : SecretServiceState::Unlocked;
                    else
                        state = SecretServiceState::Unlocked;  // answered, but says nothing
                } else if (alias.isValid()) {
                    state = SecretServiceState::Unlocked;  // no default collection yet
                }
            }
        }
    }
    // This runs after the scope ends, so the local connection object is destroyed before its name
    // is released.
    QDBusConnection::disconnectFromBus(name);
    return state;
#else
    return SecretServiceState::NotAsked;
#endif
}

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

std::optional<QString> KeychainCredentialStore::read(const QString& account) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(account);
    runJob(job);
    // Success is returned without a probe; only failures pay for one.
    if (job.error() == QKeychain::NoError) return job.textData();
    const KeychainVerdict v = verdictOf(job);
    if (v.kind == CredentialAnswer::Kind::NoItem) return std::nullopt;
    // fail never returns, so every non-NoItem verdict reaches the caller as a thrown
    // CredentialError.
    fail(v);
}

void KeychainCredentialStore::write(const QString& account, const QString& value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(account);
    job.setTextData(value);
    runJob(job);
    if (job.error() == QKeychain::NoError) return;
    KeychainVerdict v = verdictOf(job);
    // A write can never mean "no such item", so that verdict becomes an Error with the library's
    // text rather than passing as success.
    if (v.kind == CredentialAnswer::Kind::NoItem) v = {CredentialAnswer::Kind::Error, jobErrorText(job)};
    fail(v);
}

void KeychainCredentialStore::remove(const QString& account) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(account);
    runJob(job);
    if (job.error() == QKeychain::NoError) return;
    const KeychainVerdict v = verdictOf(job);
    // A missing item is what removing wants; but a locked store that answers "not found" has
    // removed nothing.
    if (v.kind == CredentialAnswer::Kind::NoItem) return;
    fail(v);
}

}  // namespace tallivo
