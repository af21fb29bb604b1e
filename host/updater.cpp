#include "host/updater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "core/platform/errors.h"
#include "host/updater_minisign.h"

#ifndef TALLIVO_UPDATE_ENDPOINT
#define TALLIVO_UPDATE_ENDPOINT ""
#endif
#ifndef TALLIVO_UPDATE_PUBKEY
#define TALLIVO_UPDATE_PUBKEY ""
#endif

namespace tallivo {

namespace {

// A manifest is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 1 << 20;
constexpr int kTransferTimeoutMs = 60000;

QString platformKey() {
#if defined(Q_OS_MACOS)
    const QString os = QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    const QString os = QStringLiteral("linux");
#else
    const QString os = QSysInfo::kernelType();
#endif
    return os + QLatin1Char('-') + QSysInfo::currentCpuArchitecture();
}

// The folder an update replaces: <root>/bin/tallivo on Linux, the bundle on macOS. A copy run
// from anywhere else (a build folder) has none.
QString installRootOf(const QString& exeDir) {
    QDir dir(exeDir);
#if defined(Q_OS_MACOS)
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() &&
        dir.dirName() == QLatin1String("Contents") && dir.cdUp() &&
        dir.dirName().endsWith(QLatin1String(".app")))
        return dir.absolutePath();
    return {};
#else
    if (dir.dirName() != QLatin1String("bin") || !dir.cdUp()) return {};
    return dir.absolutePath();
#endif
}

QString relativeExecutable() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("Contents/MacOS/tallivo");
#else
    return QStringLiteral("bin/tallivo");
#endif
}

struct VersionParts {
    QList<qulonglong> numbers;
    bool preRelease = false;
};

std::optional<VersionParts> parseVersion(QString v) {
    v = v.trimmed();
    if (v.startsWith(QLatin1Char('v')) || v.startsWith(QLatin1Char('V'))) v.remove(0, 1);
    VersionParts out;
    const qsizetype plus = v.indexOf(QLatin1Char('+'));
    if (plus >= 0) v.truncate(plus);
    const qsizetype dash = v.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        out.preRelease = true;
        v.truncate(dash);
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QStringList parts = v.split(QLatin1Char('.'));
    if (parts.size() > 4) return std::nullopt;
    for (const QString& p : parts) {
        if (!digits.match(p).hasMatch()) return std::nullopt;
        out.numbers << p.toULongLong();
    }
    return out;
}

QString httpFailure(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    if (status >= 400)
        return QStringLiteral("The update server answered with status %1%2 for %3")
            .arg(status)
            .arg(reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'))
            .arg(reply->url().toDisplayString());
    return {};
}

// Names beside the installed folder: the staged unpack and the kept previous version.
QString stagingTemplate(const QFileInfo& root) {
    return root.absolutePath() + QStringLiteral("/.") + root.fileName() +
           QStringLiteral(".update-XXXXXX");
}
QString previousPrefix(const QFileInfo& root) {
    return root.fileName() + QStringLiteral(".previous-");
}

}  // namespace

UpdaterConfig systemUpdaterConfig() {
    UpdaterConfig c;
    c.endpoint = QStringLiteral(TALLIVO_UPDATE_ENDPOINT);
    c.publicKey = QStringLiteral(TALLIVO_UPDATE_PUBKEY);
    c.currentVersion = QCoreApplication::applicationVersion();
    if (c.currentVersion.isEmpty()) c.currentVersion = QStringLiteral(TALLIVO_VERSION);
    c.installRoot = installRootOf(QCoreApplication::applicationDirPath());
    c.platform = platformKey();
    return c;
}

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto va = parseVersion(a);
    const auto vb = parseVersion(b);
    if (!va || !vb) return std::nullopt;
    const qsizetype n = std::max(va->numbers.size(), vb->numbers.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qulonglong x = i < va->numbers.size() ? va->numbers[i] : 0;
        const qulonglong y = i < vb->numbers.size() ? vb->numbers[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    if (va->preRelease != vb->preRelease) return va->preRelease ? -1 : 1;
    return 0;
}

bool isAllowedUpdateUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

std::optional<UpdateHandle> parseManifest(const QByteArray& json, const QUrl& manifestUrl,
                                          const QString& currentVersion, const QString& platform) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        throw UserError(QStringLiteral("The release manifest is not valid JSON: ") +
                        error.errorString());
    const QJsonObject m = doc.object();
    const QString version = m.value(QLatin1String("version")).toString();
    const auto order = compareVersions(version, currentVersion);
    if (!order)
        throw UserError(QStringLiteral("The release manifest has no valid version: \"") + version +
                        QLatin1Char('"'));
    if (*order <= 0) return std::nullopt;

    const QJsonObject entry =
        m.value(QLatin1String("platforms")).toObject().value(platform).toObject();
    const QString url = entry.value(QLatin1String("url")).toString();
    if (url.isEmpty())
        throw UserError(QStringLiteral("An update file for ") + platform +
                        QStringLiteral(" was not found in the release manifest"));
    const QUrl packageUrl = manifestUrl.resolved(QUrl(url));
    if (!isAllowedUpdateUrl(packageUrl))
        throw UserError(QStringLiteral("Refused the update file address ") +
                        packageUrl.toDisplayString() +
                        QStringLiteral(": updates are fetched over HTTPS only"));

    UpdateHandle h;
    h.version = version;
    if (m.value(QLatin1String("notes")).isString())
        h.body = m.value(QLatin1String("notes")).toString();
    if (m.value(QLatin1String("date")).isString())
        h.date = m.value(QLatin1String("date")).toString();
    h.url = packageUrl.toString();
    h.signature = entry.value(QLatin1String("signature")).toString();
    return h;
}

void checkInstallable(const QString& installRoot) {
    if (installRoot.isEmpty())
        throw UserError(
            "This copy of Tallivo cannot update itself because it is not running from an installed "
            "application folder. Install the new version the way this one was installed.");
    const QFileInfo root(installRoot);
    const QString managed =
        QStringLiteral("Tallivo cannot update itself here: it is installed in ") +
        root.absoluteFilePath() +
        QStringLiteral(
            ", which belongs to the system's package manager. Update Tallivo through "
            "the package manager.");
#if !defined(Q_OS_MACOS)
    // A folder shared with other programs (/usr, /usr/local) must never be swapped out; a tree
    // of our own holds nothing but Tallivo in bin/.
    const QStringList others =
        QDir(root.absoluteFilePath() + QStringLiteral("/bin"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : others)
        if (!name.startsWith(QLatin1String("tallivo"))) throw UserError(managed);
#endif
    if (root.isRoot() || !root.isDir()) throw UserError(managed);
    const QFileInfo parent(root.absolutePath());
    if (!root.isWritable() || !parent.isWritable()) throw UserError(managed);
}

void installPackage(const QString& archivePath, const QString& installRoot) {
    checkInstallable(installRoot);
    const QFileInfo root(installRoot);
    QTemporaryDir staging(stagingTemplate(root));
    if (!staging.isValid())
        throw UserError(QStringLiteral("Could not make room for the update beside ") +
                        root.absoluteFilePath() + QStringLiteral(": ") + staging.errorString());

    QProcess tar;
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), archivePath, QStringLiteral("-C"),
                                      staging.path(), QStringLiteral("--no-same-owner")});
    if (!tar.waitForStarted(30000))
        throw UserError(QStringLiteral("Could not unpack the update: ") + tar.errorString());
    tar.waitForFinished(10 * 60 * 1000);
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw UserError(QStringLiteral("Could not unpack the update: ") +
                        QString::fromLocal8Bit(tar.readAll()).trimmed());

    const QFileInfoList top =
        QDir(staging.path())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (top.size() != 1 || !top.first().isDir() || top.first().isSymLink())
        throw UserError("The update package does not hold exactly one application folder");
    const QString unpacked = top.first().absoluteFilePath();
    const QFileInfo exe(unpacked + QLatin1Char('/') + relativeExecutable());
    if (!exe.isFile() || !exe.isExecutable())
        throw UserError(QStringLiteral("The update package does not hold ") + relativeExecutable());

    const QString previous = root.absolutePath() + QLatin1Char('/') + previousPrefix(root) +
                             QString::number(QDateTime::currentMSecsSinceEpoch());
    QDir parent(root.absolutePath());
    if (!parent.rename(root.absoluteFilePath(), previous))
        throw UserError(QStringLiteral("Could not move the current version aside in ") +
                        root.absolutePath());
    if (!parent.rename(unpacked, root.absoluteFilePath())) {
        parent.rename(previous, root.absoluteFilePath());
        throw UserError(QStringLiteral("Could not move the new version into ") +
                        root.absoluteFilePath());
    }
}

void removePreviousInstalls(const QString& installRoot) {
    if (installRoot.isEmpty()) return;
    const QFileInfo root(installRoot);
    QDir parent(root.absolutePath());
    const QString prefix = previousPrefix(root);
    const QString stagingPrefix =
        QStringLiteral(".") + root.fileName() + QStringLiteral(".update-");
    const QFileInfoList entries =
        parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& e : entries) {
        if (e.fileName().startsWith(prefix) || e.fileName().startsWith(stagingPrefix))
            QDir(e.absoluteFilePath()).removeRecursively();
    }
}

HostUpdater::HostUpdater(UpdaterConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {}

HostUpdater::~HostUpdater() = default;

QNetworkReply* HostUpdater::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    // The bytes as served: the signature covers them, and sizes must match what was announced.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(QStringLiteral("Tallivo/") + config_.currentVersion));
    QNetworkReply* reply = network_->get(request);
    // Every hop of a redirect obeys the same rule as the first address.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isAllowedUpdateUrl(to)) {
            Q_EMIT reply->redirectAllowed();
        } else {
            reply->setProperty(
                "refused", QString(QStringLiteral("Refused a redirect to ") + to.toDisplayString() +
                                   QStringLiteral(": updates are fetched over HTTPS only")));
            reply->abort();
        }
    });
    return reply;
}

void HostUpdater::check(std::function<void(std::optional<UpdateHandle>)> done, Failed failed) {
    const QUrl url(config_.endpoint);
    if (!isAllowedUpdateUrl(url)) {
        QMetaObject::invokeMethod(
            this,
            [failed, url] {
                failed(QStringLiteral("Refused the update address \"") + url.toDisplayString() +
                       QStringLiteral("\": updates are fetched over HTTPS only"));
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = get(url);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxManifestBytes) {
            reply->setProperty("refused", QStringLiteral("The release manifest is too large"));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, done, failed] {
        reply->deleteLater();
        if (const QString refused = reply->property("refused").toString(); !refused.isEmpty())
            return failed(refused);
        if (const QString http = httpFailure(reply); !http.isEmpty()) return failed(http);
        if (reply->error() != QNetworkReply::NoError) return failed(reply->errorString());
        try {
            done(parseManifest(reply->readAll(), reply->url().isValid() ? reply->url() : url,
                               config_.currentVersion, config_.platform));
        } catch (const UserError& e) {
            failed(e.message());
        }
    });
}

namespace {

// One download in flight: its file, sizes and the caller's callbacks.
struct Download {
    QTemporaryDir dir;
    QFile file;
    qint64 announced = -1;
    qint64 received = 0;
    bool started = false;
    QString error;
};

}  // namespace

void HostUpdater::downloadAndInstall(const UpdateHandle& update,
                                     std::function<void(const DownloadEvent&)> progress,
                                     std::function<void()> done, Failed failed) {
    auto fail = [this, failed](const QString& text) {
        QMetaObject::invokeMethod(
            this, [failed, text] { failed(text); }, Qt::QueuedConnection);
    };
    // Refusals that need no download come first, so nothing is fetched in vain.
    MinisignPublicKey key;
    try {
        checkInstallable(config_.installRoot);
        key = parseMinisignPublicKey(config_.publicKey);
        if (update.signature.trimmed().isEmpty())
            throw UserError("The update has no signature, so it was refused");
    } catch (const UserError& e) {
        return fail(e.message());
    }
    const QUrl url(update.url);
    if (!isAllowedUpdateUrl(url))
        return fail(QStringLiteral("Refused the update file address ") + url.toDisplayString() +
                    QStringLiteral(": updates are fetched over HTTPS only"));

    auto dl = std::make_shared<Download>();
    dl->file.setFileName(dl->dir.filePath(QStringLiteral("package.tar.gz")));
    if (!dl->dir.isValid() || !dl->file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Could not store the update download: ") +
                    dl->file.errorString());

    QNetworkReply* reply = get(url);
    auto start = [dl, reply, progress] {
        if (dl->started) return;
        dl->started = true;
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::Started;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            dl->announced = length.toLongLong();
            e.contentLength = dl->announced;
        }
        progress(e);
    };
    connect(reply, &QNetworkReply::readyRead, this, [dl, reply, start, progress] {
        if (!httpFailure(reply).isEmpty()) return;
        start();
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !dl->error.isEmpty()) return;
        if (dl->file.write(chunk) != chunk.size()) {
            dl->error =
                QStringLiteral("Could not store the update download: ") + dl->file.errorString();
            reply->abort();
            return;
        }
        dl->received += chunk.size();
        DownloadEvent e;
        e.kind = DownloadEvent::Kind::Progress;
        e.chunkLength = chunk.size();
        progress(e);
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, dl, reply, start, progress, done, failed, signature = update.signature, key] {
                reply->deleteLater();
                QString error = dl->error;
                if (error.isEmpty()) error = reply->property("refused").toString();
                if (error.isEmpty()) error = httpFailure(reply);
                if (error.isEmpty() && reply->error() != QNetworkReply::NoError)
                    error = reply->errorString();
                if (error.isEmpty() && dl->announced >= 0 && dl->received != dl->announced)
                    error = QStringLiteral("The download ended after %1 of %2 bytes")
                                .arg(dl->received)
                                .arg(dl->announced);
                if (error.isEmpty() && !dl->file.flush())
                    error = QStringLiteral("Could not store the update download: ") +
                            dl->file.errorString();
                dl->file.close();
                if (!error.isEmpty()) return failed(error);
                start();
                progress(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

                // Verifying and unpacking read and write the whole package: off this thread.
                auto* watcher = new QFutureWatcher<QString>(this);
                connect(watcher, &QFutureWatcher<QString>::finished, this,
                        [watcher, dl, done, failed] {
                            watcher->deleteLater();
                            const QString result = watcher->result();
                            if (result.isEmpty())
                                done();
                            else
                                failed(result);
                        });
                const QString archive = dl->file.fileName();
                const QString root = config_.installRoot;
                watcher->setFuture(QtConcurrent::run([archive, root, signature, key]() -> QString {
                    try {
                        verifyMinisign(archive, signature, key);
                        installPackage(archive, root);
                        return {};
                    } catch (const std::exception& e) {
                        return QString::fromUtf8(e.what());
                    }
                }));
            });
}

}  // namespace tallivo
