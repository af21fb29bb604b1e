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
};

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

/// Throws UserError (its text says "cannot update itself") when `installRoot` may not be replaced:
/// no installed folder, a folder shared with other programs (a system prefix), or one this user
/// cannot write.
void checkInstallable(const QString& installRoot);

/// Unpacks a verified package archive beside `installRoot` and swaps it in by renaming; the
/// replaced tree stays beside it as "<name>.previous-<ms>" until the new version has started.
/// Throws UserError; on any failure `installRoot` is left as it was.
void installPackage(const QString& archivePath, const QString& installRoot);

/// Removes the trees an earlier update left beside `installRoot` (called once the new version
/// runs). Errors are ignored.
void removePreviousInstalls(const QString& installRoot);

}  // namespace tallivo
