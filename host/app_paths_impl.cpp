#include "host/app_paths_impl.h"

#include "core/platform/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tallivo {

namespace {
const QString kFontRelative = QStringLiteral("resources/fonts/micr-e13b.ttf");
}

QString resolveConfigDir() {
    const QString override = qEnvironmentVariable("TALLIVO_CONFIG_DIR");
    if (!override.isEmpty()) return QDir::cleanPath(QDir(override).absolutePath());

    const QString bundleId = QStringLiteral(TALLIVO_BUNDLE_ID);
    const QString home = QDir::homePath();
#ifdef Q_OS_MACOS
    if (home.isEmpty() || home == QDir::rootPath())
        throw UserError("No App config path was found!");
    return QDir(home).filePath(QStringLiteral("Library/Application Support/") + bundleId);
#else
    // XDG says a relative XDG_CONFIG_HOME is invalid and must be ignored.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir(xdg).filePath(bundleId);
    if (home.isEmpty()) throw UserError("No App config path was found!");
    return QDir(home).filePath(QStringLiteral(".config/") + bundleId);
#endif
}

QStringList resourceDirCandidates(const QString& exeDir) {
    const QDir dir(exeDir);
    return {
        QDir::cleanPath(dir.absolutePath()),
        QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/tallivo"))),
        QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../Resources"))),
    };
}

QString resolveResourceDir(const QString& exeDir) {
    const QStringList candidates = resourceDirCandidates(exeDir);
    for (const QString& c : candidates) {
        if (QFileInfo::exists(QDir(c).filePath(kFontRelative))) return c;
    }
    return candidates.front();
}

QString SystemAppPaths::configDir() const { return resolveConfigDir(); }

QString SystemAppPaths::tempDir() const { return QDir::tempPath(); }

QString SystemAppPaths::resourceDir() const {
    if (!QCoreApplication::instance()) throw UserError("the application directory is not known yet");
    return resolveResourceDir(QCoreApplication::applicationDirPath());
}

}  // namespace tallivo
