#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace tallivo {

/// A release newer than the running one, as the release manifest describes it. `url` and
/// `signature` are what installing needs; the rest is shown to the user.
struct UpdateHandle {
    QString version;
    std::optional<QString> body;  ///< release notes
    std::optional<QString> date;
    QString url;        ///< the package for this platform
    QString signature;  ///< the package's minisign signature text
    std::optional<qint64> size;  ///< the package's size in bytes, as the manifest gives it
};

/// One progress report of a download: "Started" (with the announced size, when there is one),
/// then "Progress" with the length of every chunk received, then "Finished".
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<qint64> contentLength;  ///< Started only
    qint64 chunkLength = 0;               ///< Progress only
};

/// Looks for, downloads, verifies and installs application updates. Every operation answers
/// once, later, on the thread that called it, through exactly one of its callbacks; a failure
/// comes as a plain text.
class Updater {
public:
    using Failed = std::function<void(const QString& error)>;
    virtual ~Updater() = default;
    /// The running application's version.
    virtual QString appVersion() const = 0;
    /// Reads the release manifest; `done` gets the newer release, or nullopt when there is none.
    virtual void check(std::function<void(std::optional<UpdateHandle>)> done, Failed failed) = 0;
    /// Downloads the package, verifies its signature, and installs it in place of the running
    /// application (which keeps running until it is restarted). On failure nothing is changed.
    virtual void downloadAndInstall(const UpdateHandle& update,
                                    std::function<void(const DownloadEvent&)> progress,
                                    std::function<void()> done, Failed failed) = 0;
};

}  // namespace tallivo
