#pragma once

#include <QObject>
#include <QUrl>

#include "core/platform/updater.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tallivo {

/// Where updates come from and what they replace.
struct UpdaterConfig {
    QString endpoint;        ///< URL of the JSON release manifest
    QString publicKey;       ///< Base64 text of the minisign public key file
    QString currentVersion;  ///< the running version
    QString installRoot;     ///< the folder an update replaces; empty when this copy cannot update
    QString platform;        ///< the manifest's key for this platform, e.g. "linux-x86_64"
    QString downloadDir;     ///< where the download is kept until installed; empty: the temp folder
};

/// The largest package any manifest may announce.
inline constexpr qint64 kMaxPackageBytes = 200LL * 1024 * 1024;

/// The build's own settings: the configured endpoint and key, this version, the folder the
/// running executable was installed in, and this platform.
UpdaterConfig systemUpdaterConfig();

/// The update facility over Qt Network: manifest over HTTPS (plain HTTP only to a loopback
/// address), package download with progress, minisign verification, install by unpacking beside
/// the installed folder and swapping by rename. Callbacks run on the thread that owns it.
class HostUpdater final : public QObject, public Updater {
    Q_OBJECT
public:
    explicit HostUpdater(UpdaterConfig config, QObject* parent = nullptr);
    ~HostUpdater() override;

    QString appVersion() const override { return config_.currentVersion; }
    void check(std::function<void(std::optional<UpdateHandle>)> done, Failed failed) override;
    void downloadAndInstall(const UpdateHandle& update,
                            std::function<void(const DownloadEvent&)> progress,
                            std::function<void()> done, Failed failed) override;

private:
    QNetworkReply* get(const QUrl& url);

    UpdaterConfig config_;
    QNetworkAccessManager* network_;
};

/// Compares dotted version numbers part by part as numbers ("2.10.0" is newer than "2.9.0");
/// a pre-release ("2.1.0-beta") sorts before its release. nullopt when either is not a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

/// HTTPS anywhere; plain HTTP only to a loopback address.
bool isAllowedUpdateUrl(const QUrl& url);

/// Reads a release manifest. nullopt when it offers nothing newer than `currentVersion`.
/// Throws UserError when the manifest is unusable.
std::optional<UpdateHandle> parseManifest(const QByteArray& json, const QUrl& manifestUrl,
                                          const QString& currentVersion, const QString& platform);

/// Checks what the signed trusted comment says ("tallivo <version> <platform> <file> [<size>]")
/// against the offered update: the product, the manifest's version and size, this platform, and
/// a version newer than the running one. Throws UserError (its text contains "signature") for a
/// replayed older package or one of another platform.
void checkPackageClaims(const QString& trustedComment, const UpdateHandle& update,
                        const QString& currentVersion, const QString& platform);

/// Throws UserError (its text says "cannot update itself") when `installRoot` may not be replaced:
/// no installed folder, a folder shared with other programs (a system prefix), or one this user
/// cannot write.
void checkInstallable(const QString& installRoot);

/// Unpacks a verified package archive beside `installRoot` and switches the two folders in one
/// step (Linux: renameat2 with RENAME_EXCHANGE), so bin/tallivo is always there. The replaced
/// tree stays beside it as "<name>.previous-<ms>", and a record ".<name>.update" beside them
/// says which versions were switched, until the new version reports a good start
/// (removePreviousInstalls) or is rolled back (rollBackUnstartedUpdate).
/// Throws UserError; on any failure `installRoot` is left as it was.
void installPackage(const QString& archivePath, const QString& installRoot,
                    const QString& fromVersion = {}, const QString& toVersion = {});

/// The good-start report of the version in `installRoot`: the tree an update replaced (or the
/// one a rolled-back update brought) and the update's record are removed. Errors are ignored.
void removePreviousInstalls(const QString& installRoot);

/// How long a new version has to report a good start before it is rolled back.
inline constexpr qint64 kUpdateStartLimitMs = 120000;

/// Whether `installRoot` holds a switched-in version that has not reported a good start yet.
bool updateAwaitsStart(const QString& installRoot);

/// Switches back to the previous version when the one switched in has not reported a good start
/// within `limitMs` of the switch (`force`: at once), and leaves the notice "The update to <v>
/// could not start; Tallivo <old> was restored." for the restored version to show. Gives that
/// notice, or empty when nothing was rolled back.
QString rollBackUnstartedUpdate(const QString& installRoot, qint64 nowMs,
                                qint64 limitMs = kUpdateStartLimitMs, bool force = false);

/// The replaced version's executable while a switched-in version awaits its first start (the
/// supervisor to run instead of a plain restart); empty otherwise.
QString updateSupervisorProgram(const QString& installRoot);

/// The notice a rollback left, removed as it is read; empty when there is none.
QString takeUpdateNotice(const QString& installRoot);

/// Run by the replaced version after the switch (the old process, still waiting): starts the
/// new bin/tallivo and waits up to `limitMs` for its good-start report. If it exits first or the
/// time runs out, it is stopped, the previous version is switched back and started, and the
/// notice is left for it. Gives the process exit code for the supervisor.
int superviseUpdatedStart(const QString& installRoot, qint64 limitMs = kUpdateStartLimitMs);

}  // namespace tallivo
