/*
 * Checks a release manifest, downloads a signed package, and installs it by swapping the installed
 * folder for the unpacked new one. check fetches the manifest and turns it into an UpdateHandle
 * through parseManifest. downloadAndInstall checks the signature's claims before fetching, streams
 * the package into a temporary file within the signed size, then verifies and installs on a worker
 * thread. installPackage leaves a durable record file beside the installed folder, identifying the
 * new tree by device and inode. Later starts read that record: removePreviousInstalls clears it
 * after a good start, while superviseUpdatedStart and rollBackUnstartedUpdate swap the old tree
 * back and leave a notice that takeUpdateNotice reads once.
 */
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
#include <cmath>
#include <memory>

#include "core/platform/errors.h"
#include "host/updater_minisign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifndef TALLIVO_UPDATE_ENDPOINT
// With no endpoint built in, the URL has no host, so check() reports a refusal and never goes to
// the network.
#define TALLIVO_UPDATE_ENDPOINT ""
#endif
#ifndef TALLIVO_UPDATE_PUBKEY
// Left empty when the build supplies no key; the text goes unchanged to parseMinisignPublicKeys in
// downloadAndInstall.
#define TALLIVO_UPDATE_PUBKEY ""
#endif

namespace tallivo {

namespace {

// A manifest is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxManifestBytes = 1 << 20;
// Given to setTransferTimeout, so a reply that moves no bytes for 60 seconds is aborted and ends
// with a network error.
constexpr int kTransferTimeoutMs = 60000;

// Built as "<os>-<cpu>", for example "linux-x86_64". The same key selects the manifest's
// "platforms" entry and must equal the third word of the signed trusted comment.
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
    // On Linux, an executable folder "/opt/tallivo/bin" gives "/opt/tallivo", and a build folder
    // not named "bin" gives an empty string. On macOS, ".../Tallivo.app/Contents/MacOS" gives the
    // ".app" bundle path. An empty root makes checkInstallable refuse, and the cleanup functions
    // do nothing.
    QDir dir(exeDir);
#if defined(Q_OS_MACOS)
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() &&
        dir.dirName() == QLatin1String("Contents") && dir.cdUp() &&
        dir.dirName().endsWith(QLatin1String(".app")))
        return dir.absolutePath();
    return {};
#else
    // cdUp fails only at the filesystem root, which has no parent to hold the installed tree.
    if (dir.dirName() != QLatin1String("bin") || !dir.cdUp()) return {};
    return dir.absolutePath();
#endif
}

// The executable's path inside a tree. It is used to check the unpacked package, the kept previous
// tree before a rollback, and what the supervisor starts.
QString relativeExecutable() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("Contents/MacOS/tallivo");
#else
    return QStringLiteral("bin/tallivo");
#endif
}

// A parsed version: up to four numeric components, plus whether a "-" suffix marked it as a
// pre-release.
struct VersionParts {
    QList<qulonglong> numbers;
    bool preRelease = false;
};

// Example: " v1.2.3-beta+build7 " loses its spaces and leading "v", then drops "+build7". The dash
// marks a pre-release and cuts "-beta", which leaves the numbers [1, 2, 3]. Labels after the dash
// are discarded, so they never take part in comparisons.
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
    // Each component needs 1 to 18 digits. Eighteen digits stay below 2^64, so toULongLong cannot
    // overflow. An empty string or "1..2" has an empty part and is rejected.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QStringList parts = v.split(QLatin1Char('.'));
    // More than four components, such as "1.2.3.4.5", count as no version at all.
    if (parts.size() > 4) return std::nullopt;
    for (const QString& p : parts) {
        if (!digits.match(p).hasMatch()) return std::nullopt;
        out.numbers << p.toULongLong();
    }
    return out;
}

// Only statuses of 400 or more give a message, for example "status 404 (Not Found) for <url>". A
// redirect status, or a missing status that reads as 0, gives an empty string, and callers treat
// that as no HTTP failure.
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
    // For a root "/opt/tallivo" this gives "/opt/.tallivo.update-XXXXXX", where QTemporaryDir
    // fills in the X's. Staging in the same parent keeps the later renames on one filesystem.
    return root.absolutePath() + QStringLiteral("/.") + root.fileName() +
           QStringLiteral(".update-XXXXXX");
}
// A bare name such as "tallivo.previous-". installPackage appends a millisecond timestamp to it,
// and removePreviousInstalls sweeps sibling folders that start with it.
QString previousPrefix(const QFileInfo& root) {
    return root.fileName() + QStringLiteral(".previous-");
}


QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A test hook: TALLIVO_KILL_AT_UPDATE_STEP=1 kills the process right after the folder switch.
void updateStep(int number) {
    // Only a value that parses to the given step number fires. An unset variable or a non-numeric
    // value (toInt gives 0) never matches step 1.
    const QByteArray v = qgetenv("TALLIVO_KILL_AT_UPDATE_STEP");
    if (!v.isEmpty() && v.toInt() == number) std::raise(SIGKILL);
}

// fsync on the folder makes renames and new entries in it survive a crash. A folder that cannot be
// opened is skipped without an error.
void flushDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes "<path>.tmp", fsyncs it, then renames it over the path, so a reader sees either the old
// content or the whole new content. On any failure the temporary file is unlinked and error
// receives the strerror text.
bool writeDurably(const QString& path, const QByteArray& content, QString* error) {
    const QString tmp = path + QStringLiteral(".tmp");
    const int fd =
        ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errnoText(errno);
        return false;
    }
    // A single write call; any short count is treated as a failure.
    bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // fsync runs even after a short write, and errno is saved before close so that close cannot
    // overwrite it.
    ok = ::fsync(fd) == 0 && ok;
    int err = errno;
    ::close(fd);
    // rename returns nonzero on failure, and its errno then replaces the saved one.
    if (ok && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData())) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        *error = errnoText(err);
        ::unlink(QFile::encodeName(tmp).constData());
    }
    return ok;
}

// The device and inode of a folder: the exchange keeps them, so they tell which tree is where.
QString treeIdentity(const QString& path) {
    // Gives "device:inode", for example "2049:131075", or an empty string when stat fails. A
    // rename moves the directory entry, so the inode follows its tree: right after the exchange,
    // the root path shows the identity recorded as newTree.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

// Declared ahead so exchange can fall back to it. It is never called where the Linux exchange flag
// exists, hence maybe_unused.
[[maybe_unused]] int exchangeThroughThirdName(const QString& a, const QString& b);

// Swaps two folders in one step, so neither name is ever missing.
int exchange(const QString& a, const QString& b) {
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
    // On Linux, a failed exchange returns its errno with no fallback, and callers treat any
    // nonzero value as failure.
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
                    QFile::encodeName(b).constData(), RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
#elif defined(Q_OS_MACOS) && defined(RENAME_SWAP)
    // APFS swaps two names in one step, as Linux's exchange does. A volume that cannot
    // (ENOTSUP on HFS+ or a network share) falls through to the three renames below.
    if (::renamex_np(QFile::encodeName(a).constData(), QFile::encodeName(b).constData(),
                     RENAME_SWAP) == 0)
        return 0;
    // Only ENOTSUP falls back to renames; any other macOS error is returned as is.
    if (errno != ENOTSUP) return errno;
    return exchangeThroughThirdName(a, b);
#else
    return exchangeThroughThirdName(a, b);
#endif
}

// Without an exchange call: through a third name. Not atomic, so only where the system offers
// nothing better: a crash between the renames can leave one of the two names missing.
[[maybe_unused]] int exchangeThroughThirdName(const QString& a, const QString& b) {
    // Three renames: b to "b.switching", a to b, then the aside copy to a. If the second rename
    // fails, b is put back and that error is returned. The result is 0 on success, otherwise
    // errno.
    const QString aside = b + QStringLiteral(".switching");
    if (::rename(QFile::encodeName(b).constData(), QFile::encodeName(aside).constData()))
        return errno;
    if (::rename(QFile::encodeName(a).constData(), QFile::encodeName(b).constData())) {
        const int err = errno;
        ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(b).constData());
        return err;
    }
    return ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(a).constData()) ? errno
                                                                                          : 0;
}

// What an install switched: kept beside the installed folder until the new version has started.
struct UpdateRecord {
    // from and to are version strings. previous is the path of the tree not currently at the root,
    // and newTree is the identity of the new tree, taken while it still sat at previous.
    QString from, to, previous, newTree;
    qint64 switchedAtMs = 0;
};

// For "/opt/tallivo" this is the file "/opt/.tallivo.update". The notice below is
// "/opt/.tallivo.update-notice".
QString recordPath(const QFileInfo& root) {
    return root.absolutePath() + QStringLiteral("/.") + root.fileName() + QStringLiteral(".update");
}
QString noticePath(const QFileInfo& root) {
    return root.absolutePath() + QStringLiteral("/.") + root.fileName() +
           QStringLiteral(".update-notice");
}

// switchedAtMs is stored as a JSON number. Flushing the parent folder makes the rename inside
// writeDurably durable along with the content.
bool writeRecord(const QFileInfo& root, const UpdateRecord& r, QString* error) {
    const QJsonObject o{{QStringLiteral("from"), r.from},
                        {QStringLiteral("to"), r.to},
                        {QStringLiteral("previous"), r.previous},
                        {QStringLiteral("new"), r.newTree},
                        {QStringLiteral("switched"), double(r.switchedAtMs)}};
    const bool ok = writeDurably(recordPath(root), QJsonDocument(o).toJson(), error);
    flushDirectory(root.absolutePath());
    return ok;
}

// A missing file gives nullopt. Unparseable JSON gives an empty object, so every field comes back
// empty or 0: updateAwaitsStart then reports false, and removePreviousInstalls deletes the file
// without removing any tree.
std::optional<UpdateRecord> readRecord(const QFileInfo& root) {
    QFile f(recordPath(root));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    UpdateRecord r;
    r.from = o.value(QLatin1String("from")).toString();
    r.to = o.value(QLatin1String("to")).toString();
    r.previous = o.value(QLatin1String("previous")).toString();
    r.newTree = o.value(QLatin1String("new")).toString();
    r.switchedAtMs = qint64(o.value(QLatin1String("switched")).toDouble());
    return r;
}

}  // namespace

// When the application object has no version set, the compile-time TALLIVO_VERSION stands in.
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

// Missing components count as 0, so "1.2" equals "1.2.0", and components compare as numbers, so
// "1.10" is newer than "1.9". With equal numbers a pre-release sorts lower: "2.0-rc1" against
// "2.0" gives -1. "2.0-rc1" against "2.0-rc2" gives 0. An unparseable side gives nullopt.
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

// Throws UserError when the manifest cannot be used. Returns nullopt when its version is not newer
// than the running one.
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
    // An equal or older version means no update; only a strictly newer one continues.
    if (*order <= 0) return std::nullopt;

    const QJsonObject entry =
        m.value(QLatin1String("platforms")).toObject().value(platform).toObject();
    const QString url = entry.value(QLatin1String("url")).toString();
    if (url.isEmpty())
        throw UserError(QStringLiteral("An update file for ") + platform +
                        QStringLiteral(" was not found in the release manifest"));
    // A relative package path resolves against the manifest's URL, which check passes after any
    // redirects, so a bare file name lands in the manifest's own folder.
    const QUrl packageUrl = manifestUrl.resolved(QUrl(url));
    if (!isAllowedUpdateUrl(packageUrl))
        throw UserError(QStringLiteral("Refused the update file address ") +
                        packageUrl.toDisplayString() +
                        QStringLiteral(": updates are fetched over HTTPS only"));

    const QJsonValue size = entry.value(QLatin1String("size"));
    // The size must be a JSON number with an integral value of at least 1. The string "1234", 0
    // and 1234.5 are all refused, and an absent size reads as -1.
    const double bytes = size.toDouble(-1);
    if (!size.isDouble() || bytes < 1 || bytes != std::floor(bytes))
        throw UserError(QStringLiteral("The release manifest does not give the size of the update "
                                       "file for ") +
                        platform);
    if (bytes > double(kMaxPackageBytes))
        throw UserError(QStringLiteral("The update file is larger than Tallivo accepts (%1 bytes; "
                                       "at most %2 bytes)")
                            .arg(qint64(bytes))
                            .arg(kMaxPackageBytes));

    UpdateHandle h;
    h.size = qint64(bytes);
    h.version = version;
    if (m.value(QLatin1String("notes")).isString())
        h.body = m.value(QLatin1String("notes")).toString();
    if (m.value(QLatin1String("date")).isString())
        h.date = m.value(QLatin1String("date")).toString();
    h.url = packageUrl.toString();
    // The signature may be empty here. downloadAndInstall refuses an unsigned update before it
    // fetches anything.
    h.signature = entry.value(QLatin1String("signature")).toString();
    return h;
}

// Expects the trusted comment as space-separated words: "tallivo", the version, the platform, an
// unchecked fourth word, then optionally the size. For example, "tallivo 2.1.0 linux-x86_64 x
// 48213" passes for a handle offering "2.1.0" with size 48213. Versions are compared as exact
// strings, so "v2.1.0" against "2.1.0" is refused.
void checkPackageClaims(const QString& trustedComment, const UpdateHandle& update,
                        const QString& currentVersion, const QString& platform) {
    const QStringList words = trustedComment.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto refuse = [](const QString& what) {
        throw UserError(QStringLiteral("The update's signature ") + what +
                        QStringLiteral(", so it was refused. Nothing was changed."));
    };
    // refuse always throws, so none of the checks that follow run once it is called.
    if (words.size() < 3 || words[0] != QLatin1String("tallivo"))
        refuse(QStringLiteral("does not name a Tallivo package"));
    const QString version = words[1];
    const QString signedPlatform = words[2];
    if (version != update.version)
        refuse(QStringLiteral("is for Tallivo %1, but the server offered it as %2")
                   .arg(version, update.version));
    if (signedPlatform != platform)
        refuse(QStringLiteral("is for %1, not for this computer (%2)").arg(signedPlatform, platform));
    const auto order = compareVersions(version, currentVersion);
    if (!order || *order <= 0)
        refuse(QStringLiteral("is for Tallivo %1, which is not newer than the running %2")
                   .arg(version, currentVersion));
    // The size word is checked only when there are at least five words and the handle has a size.
    if (words.size() >= 5 && update.size && words[4] != QString::number(*update.size))
        refuse(QStringLiteral("gives a size of %1 bytes, but the server announced %2")
                   .arg(words[4])
                   .arg(*update.size));
}

// Throws UserError unless the root is a folder of Tallivo's own that can be swapped out. Both
// downloadAndInstall and installPackage run it.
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
    // Any entry in bin/ whose name does not start with "tallivo" (in /usr/bin, nearly all of them)
    // marks the folder as shared.
    for (const QString& name : others)
        if (!name.startsWith(QLatin1String("tallivo"))) throw UserError(managed);
#endif
    // The filesystem root, or a path that is not a folder, cannot be swapped.
    if (root.isRoot() || !root.isDir()) throw UserError(managed);
    const QFileInfo parent(root.absolutePath());
    // The exchange renames entries in the parent and replaces the root, so both must be writable.
    if (!root.isWritable() || !parent.isWritable()) throw UserError(managed);
}

// Runs on a worker thread. On success, the root holds the new tree, the old tree sits at the
// recorded "previous" path, and the record stays until a start clears it.
void installPackage(const QString& archivePath, const QString& installRoot,
                    const QString& fromVersion, const QString& toVersion) {
    checkInstallable(installRoot);
    const QFileInfo root(installRoot);
    // QTemporaryDir removes the staging folder and whatever is left in it when this function
    // returns or throws. After the rename below, only the empty staging folder remains.
    QTemporaryDir staging(stagingTemplate(root));
    if (!staging.isValid())
        throw UserError(QStringLiteral("Could not make room for the update beside ") +
                        root.absoluteFilePath() + QStringLiteral(": ") + staging.errorString());

    QProcess tar;
    tar.setProcessChannelMode(QProcess::MergedChannels);
    // Unpacked files get the current user as owner instead of the owners stored in the archive.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), archivePath, QStringLiteral("-C"),
                                      staging.path(), QStringLiteral("--no-same-owner")});
    // Waits up to 30 seconds for tar to start and up to ten minutes for it to finish. A nonzero
    // exit reports tar's merged output.
    if (!tar.waitForStarted(30000))
        throw UserError(QStringLiteral("Could not unpack the update: ") + tar.errorString());
    tar.waitForFinished(10 * 60 * 1000);
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw UserError(QStringLiteral("Could not unpack the update: ") +
                        QString::fromLocal8Bit(tar.readAll()).trimmed());

    const QFileInfoList top =
        QDir(staging.path())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // The archive must hold exactly one real folder at the top. A symbolic link or a second entry
    // is refused.
    if (top.size() != 1 || !top.first().isDir() || top.first().isSymLink())
        throw UserError("The update package does not hold exactly one application folder");
    const QString unpacked = top.first().absoluteFilePath();
    const QFileInfo exe(unpacked + QLatin1Char('/') + relativeExecutable());
    if (!exe.isFile() || !exe.isExecutable())
        throw UserError(QStringLiteral("The update package does not hold ") + relativeExecutable());

    // Example: root "/opt/tallivo" gives "/opt/tallivo.previous-<ms>". The name fits the prefix
    // that removePreviousInstalls sweeps.
    const QString previous = root.absolutePath() + QLatin1Char('/') + previousPrefix(root) +
                             QString::number(QDateTime::currentMSecsSinceEpoch());
    // The new tree waits under the name the old one will have; one exchange then swaps them.
    if (::rename(QFile::encodeName(unpacked).constData(), QFile::encodeName(previous).constData()))
        throw UserError(QStringLiteral("Could not make room for the update beside ") +
                        root.absoluteFilePath() + QStringLiteral(": ") + errnoText(errno));
    // The record holds both versions and the new tree's identity. It goes to disk before the
    // switch, so a crash right after the exchange still leaves a record.
    UpdateRecord record;
    record.from = fromVersion;
    record.to = toVersion;
    record.previous = previous;
    // Taken before the exchange: the inode travels with the tree to the root path.
    record.newTree = treeIdentity(previous);
    QString error;
    // If the record cannot be written, the new tree is discarded and nothing is switched.
    if (!writeRecord(root, record, &error)) {
        QDir(previous).removeRecursively();
        throw UserError(QStringLiteral("Could not record the update: ") + error);
    }
    // After a successful exchange, the root holds the new tree and "previous" holds the old one.
    // On failure, the new tree and the record are both removed.
    if (const int err = exchange(previous, root.absoluteFilePath())) {
        QDir(previous).removeRecursively();
        QFile::remove(recordPath(root));
        throw UserError(QStringLiteral("Could not switch to the new version in ") +
                        root.absoluteFilePath() + QStringLiteral(": ") + errnoText(err));
    }
    flushDirectory(root.absolutePath());
    updateStep(1);
    // The second write adds the switch time. If it fails, rollBackUnstartedUpdate falls back to
    // the record file's modification time.
    record.switchedAtMs = QDateTime::currentMSecsSinceEpoch();
    writeRecord(root, record, &error);  // without it, the record's own time stands for the switch
}

// Called by a version that has started. It deletes the tree the record names and the record
// itself, then sweeps leftover previous and staging folders beside the root.
void removePreviousInstalls(const QString& installRoot) {
    if (installRoot.isEmpty()) return;
    const QFileInfo root(installRoot);
    QDir parent(root.absolutePath());
    // The record's other tree: the replaced version after a good start, or the new one that
    // never got switched in (or was switched back).
    if (const auto record = readRecord(root)) {
        if (!record->previous.isEmpty()) QDir(record->previous).removeRecursively();
        QFile::remove(recordPath(root));
        flushDirectory(root.absolutePath());
    }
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

// True from the switch until the new version clears the record. After a rollback exchange, the
// root holds the old tree, its identity differs, and this turns false.
bool updateAwaitsStart(const QString& installRoot) {
    if (installRoot.isEmpty()) return false;
    const QFileInfo root(installRoot);
    const auto record = readRecord(root);
    return record && !record->newTree.isEmpty() &&
           treeIdentity(root.absoluteFilePath()) == record->newTree;
}

// Swaps the old tree back when the new one has not started within limitMs of the switch, unless
// force is set. Returns the notice text, or an empty string when nothing was changed.
QString rollBackUnstartedUpdate(const QString& installRoot, qint64 nowMs, qint64 limitMs,
                                bool force) {
    if (!updateAwaitsStart(installRoot)) return {};
    const QFileInfo root(installRoot);
    const auto record = readRecord(root);
    // Killed before the switch time was written: the record was written just before the switch.
    const qint64 switchedAt =
        record->switchedAtMs > 0
            ? record->switchedAtMs
            : QFileInfo(recordPath(root)).lastModified().toMSecsSinceEpoch();
    if (!force && nowMs - switchedAt < limitMs) return {};
    // No rollback to a tree whose executable is gone; the new tree stays in place.
    if (!QFileInfo(record->previous + QLatin1Char('/') + relativeExecutable()).isExecutable())
        return {};
    // Exchanging again puts the old tree at the root and the failed new tree at the "previous"
    // path.
    if (exchange(record->previous, root.absoluteFilePath()) != 0) return {};
    flushDirectory(root.absolutePath());
    const QString notice =
        QStringLiteral("The update to %1 could not start; Tallivo %2 was restored.")
            .arg(record->to.isEmpty() ? QStringLiteral("the new version") : record->to,
                 record->from.isEmpty() ? QStringLiteral("(the previous version)") : record->from);
    QString error;
    // The notice is written without checking the result. The caller still receives the text even
    // if the file could not be saved.
    writeDurably(noticePath(root), notice.toUtf8(), &error);
    // The record stays: it names the failed tree, which the restored version removes once it
    // has started.
    return notice;
}

// Gives the old tree's executable while an update awaits its first start, so that executable can
// supervise the new one. Otherwise, or when that file is not executable, the result is empty.
QString updateSupervisorProgram(const QString& installRoot) {
    if (!updateAwaitsStart(installRoot)) return {};
    const auto record = readRecord(QFileInfo(installRoot));
    const QString exe = record->previous + QLatin1Char('/') + relativeExecutable();
    return QFileInfo(exe).isExecutable() ? exe : QString();
}

// Reads the notice and deletes it, so startup shows it once. A missing file gives an empty string.
QString takeUpdateNotice(const QString& installRoot) {
    if (installRoot.isEmpty()) return {};
    const QFileInfo root(installRoot);
    QFile f(noticePath(root));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll()).trimmed();
    f.close();
    f.remove();
    return text;
}

// Starts the new version at the root, then polls every 200 ms until the record stops pointing at
// the root's tree.
int superviseUpdatedStart(const QString& installRoot, qint64 limitMs) {
    const QString exe = QFileInfo(installRoot).absoluteFilePath() + QLatin1Char('/') +
                        relativeExecutable();
    QProcess child;
    child.setProgram(exe);
    child.start();
    QElapsedTimer clock;
    clock.start();
    // If the child never starts, its state is NotRunning, so the first loop pass rolls back at
    // once.
    child.waitForStarted(10000);
    while (updateAwaitsStart(installRoot)) {
        // The child exited, or limitMs passed, before clearing the record. The child is killed,
        // the rollback is forced, and the executable at the root, now the restored old version, is
        // started on its own. The function returns 1 only when no rollback happened.
        if (child.state() == QProcess::NotRunning || clock.elapsed() > limitMs) {
            if (child.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForFinished(5000);
            }
            if (rollBackUnstartedUpdate(installRoot, 0, 0, true).isEmpty()) return 1;
            QProcess::startDetached(exe, {});
            return 0;
        }
        child.waitForFinished(200);
    }
    // A good start: the new version runs on by itself.
    child.waitForFinished(-1);
    return 0;
}

// The network manager is a child of this object and is deleted with it.
HostUpdater::HostUpdater(UpdaterConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {}

HostUpdater::~HostUpdater() = default;

// With the user-verified policy, a redirect is followed only after redirectAllowed is emitted, so
// the lambda below decides each hop.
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
            // The refusal is kept on the reply, because the abort alone would only surface as a
            // cancelled request. Finished handlers read this property before the network error.
            reply->setProperty(
                "refused", QString(QStringLiteral("Refused a redirect to ") + to.toDisplayString() +
                                   QStringLiteral(": updates are fetched over HTTPS only")));
            reply->abort();
        }
    });
    return reply;
}

// Reports through exactly one of done or failed, always asynchronously, from this object's thread.
void HostUpdater::check(std::function<void(std::optional<UpdateHandle>)> done, Failed failed) {
    const QUrl url(config_.endpoint);
    if (!isAllowedUpdateUrl(url)) {
        // Queued so failed runs only after check returns, as it would on the network path.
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
    // The running count passes 1 MiB, and the download is cut off before a larger body is read in
    // full.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxManifestBytes) {
            reply->setProperty("refused", QStringLiteral("The release manifest is too large"));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, done, failed] {
        reply->deleteLater();
        // A refusal is checked first, since it also leaves an aborted-request error behind. HTTP
        // status comes next, then other network errors.
        if (const QString refused = reply->property("refused").toString(); !refused.isEmpty())
            return failed(refused);
        if (const QString http = httpFailure(reply); !http.isEmpty()) return failed(http);
        if (reply->error() != QNetworkReply::NoError) return failed(reply->errorString());
        try {
            // The reply's final URL after redirects is the base for relative package paths; the
            // requested URL stands in only if that URL is invalid.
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
    // The comma expression creates the parent folder before QTemporaryDir is built from its
    // template inside it.
    explicit Download(const QString& parent)
        : dir((QDir().mkpath(parent), QDir(parent).filePath(QStringLiteral("tallivo-update-XXXXXX")))) {}
    // Deletes the download file; QTemporaryDir then removes its folder. The shared_ptr held by the
    // lambdas keeps both alive until the last handler that captured it is destroyed.
    ~Download() {
        file.close();
        file.remove();
    }
    QTemporaryDir dir;
    QFile file;
    // -1 means no Content-Length header has been seen.
    qint64 announced = -1;
    qint64 received = 0;
    bool started = false;
    // The first failure recorded by a handler. Once it is set, readyRead ignores further data and
    // the finished handler reports it ahead of other causes.
    QString error;
};

}  // namespace

// Reports progress as Started, Progress events, then Finished, and ends with exactly one call to
// done or failed.
void HostUpdater::downloadAndInstall(const UpdateHandle& update,
                                     std::function<void(const DownloadEvent&)> progress,
                                     std::function<void()> done, Failed failed) {
    // Early failures are queued, so failed never runs before this function returns.
    auto fail = [this, failed](const QString& text) {
        QMetaObject::invokeMethod(
            this, [failed, text] { failed(text); }, Qt::QueuedConnection);
    };
    // Refusals that need no download come first, so nothing is fetched in vain.
    // What the package claims to be is signed with it: a package replayed from an older
    // release, or one built for another computer, is refused before a byte is fetched.
    MinisignPublicKey key;
    try {
        checkInstallable(config_.installRoot);
        if (update.signature.trimmed().isEmpty())
            throw UserError("The update has no signature, so it was refused");
        // Picks the configured public key that matches the signature. verifiedTrustedComment then
        // yields the trusted comment only for that key, and the comment's claims are checked
        // before any download.
        key = keyForSignature(update.signature, parseMinisignPublicKeys(config_.publicKey));
        checkPackageClaims(verifiedTrustedComment(update.signature, key), update,
                           config_.currentVersion, config_.platform);
        if (!update.size || *update.size < 1)
            throw UserError("The release manifest does not give the size of the update file");
        if (*update.size > kMaxPackageBytes)
            throw UserError(QStringLiteral("The update file is larger than Tallivo accepts (%1 "
                                           "bytes; at most %2 bytes)")
                                .arg(*update.size)
                                .arg(kMaxPackageBytes));
    } catch (const UserError& e) {
        return fail(e.message());
    }
    // The signed size is the hard ceiling for the body. When the trusted comment carries a size,
    // checkPackageClaims has already matched it to this value.
    const qint64 limit = *update.size;
    const QUrl url(update.url);
    if (!isAllowedUpdateUrl(url))
        return fail(QStringLiteral("Refused the update file address ") + url.toDisplayString() +
                    QStringLiteral(": updates are fetched over HTTPS only"));

    // An empty downloadDir falls back to the system temp folder.
    auto dl = std::make_shared<Download>(config_.downloadDir.isEmpty()
                                             ? QDir::tempPath()
                                             : config_.downloadDir);
    dl->file.setFileName(dl->dir.filePath(QStringLiteral("package.tar.gz")));
    if (!dl->dir.isValid() || !dl->file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Could not store the update download: ") +
                    dl->file.errorString());

    QNetworkReply* reply = get(url);
    const QString tooLarge =
        QStringLiteral("The update download is larger than the %1 bytes given with its "
                       "signature, so it was stopped. Nothing was changed.")
            .arg(limit);
    // Emits Started at most once and carries Content-Length when the server sent one.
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
    // An announced length beyond the limit stops the download before its body is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [dl, reply, limit, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit && dl->error.isEmpty()) {
            dl->error = tooLarge;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [dl, reply, start, progress, limit, tooLarge] {
        // Bodies of HTTP error replies, and data after a failure, are never written to the file.
        if (!httpFailure(reply).isEmpty() || !dl->error.isEmpty()) return;
        // Reads at most one byte past the remaining room. Example: limit 1000, received 990, so up
        // to 11 bytes are read; getting all 11 proves the body is too large.
        const QByteArray chunk = reply->read(limit - dl->received + 1);
        if (chunk.isEmpty()) return;
        if (dl->received + chunk.size() > limit) {
            dl->error = tooLarge;
            reply->abort();
            return;
        }
        start();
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
    // Error precedence: a handler's error, a refused redirect, the HTTP status, a network error, a
    // byte count differing from Content-Length, a count differing from the signed size, then a
    // failed flush.
    connect(reply, &QNetworkReply::finished, this,
            [this, dl, reply, start, progress, done, failed, signature = update.signature, key,
             update, limit] {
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
                if (error.isEmpty() && dl->received != limit)
                    error = QStringLiteral("The update download ended after %1 of the %2 bytes "
                                           "given with its signature")
                                .arg(dl->received)
                                .arg(limit);
                if (error.isEmpty() && !dl->file.flush())
                    error = QStringLiteral("Could not store the update download: ") +
                            dl->file.errorString();
                // The file is closed before it is removed on failure or handed to the worker to
                // verify and unpack.
                dl->file.close();
                if (!error.isEmpty()) {
                    dl->file.remove();
                    return failed(error);
                }
                // start() does nothing if it already fired; this keeps Started ahead of Finished.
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
                // On a pool thread, the file's signature is verified and the returned trusted
                // comment is checked again before installing. An exception becomes its message; an
                // empty result means success.
                watcher->setFuture(QtConcurrent::run([archive, root, signature, key, update,
                                                      current = config_.currentVersion,
                                                      platform = config_.platform]() -> QString {
                    try {
                        checkPackageClaims(verifyMinisign(archive, signature, key), update,
                                           current, platform);
                        installPackage(archive, root, current, update.version);
                        return {};
                    } catch (const std::exception& e) {
                        return QString::fromUtf8(e.what());
                    }
                }));
            });
}

}  // namespace tallivo
