/*
 * Resolves the per-user paths of this computer. The config folder comes from an environment
 * override, then the platform location. The resource folder is whichever candidate holds the MICR
 * font. The document folder is a per-user folder under temp, checked with lstat and forced to
 * 0700. Documents older than a day are removed from it. SystemAppPaths only delegates to these
 * functions, and resourceDir needs a QCoreApplication first.
 */
#include "host/app_paths_impl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "core/platform/errors.h"

namespace tallivo {

namespace {
const QString kFontRelative = QStringLiteral("resources/fonts/micr-e13b.ttf");
}

QString resolveConfigDir() {
    const QString override = qEnvironmentVariable("TALLIVO_CONFIG_DIR");
    // A relative override is resolved against the current working directory and cleaned, so
    // "cfg/../x" becomes "<cwd>/x".
    if (!override.isEmpty()) return QDir::cleanPath(QDir(override).absolutePath());

    const QString bundleId = QStringLiteral(TALLIVO_BUNDLE_ID);
    const QString home = QDir::homePath();
#ifdef Q_OS_MACOS
    // On macOS, a home of "/" is treated as having no home.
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
        // Candidates are tried in order, and the first that holds the font wins.
        if (QFileInfo::exists(QDir(c).filePath(kFontRelative))) return c;
    }
    return candidates.front();
}

QString SystemAppPaths::configDir() const { return resolveConfigDir(); }

QString privateDocumentDir(const QString& base) {
    // The user id in the name keeps users who share one temp directory in separate folders.
    const QString dir = QDir(base).filePath(QStringLiteral("tallivo-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(dir);
    // EEXIST is accepted here because whatever stands there is checked by the lstat below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw UserError(dir + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    // Whatever stands under the name must be our own real directory, closed to everyone else;
    // a link or another user's folder there could expose or redirect printed account numbers.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw UserError(dir + QStringLiteral(": not a private folder of this user"));
    // chmod runs only when the mode differs, so an own folder at 0755 becomes 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw UserError(dir + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return dir;
}

int removeOldDocuments(const QString& dir, const QDateTime& now) {
    int removed = 0;
    // With `now` at Tuesday 10:00, files last modified before Monday 10:00 are removed.
    const QDateTime limit = now.addDays(-1);
    const QFileInfoList files =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : files) {
        // Links are skipped, and files whose removal fails are not counted.
        if (f.isSymLink() || f.lastModified() >= limit) continue;
        if (QFile::remove(f.absoluteFilePath())) ++removed;
    }
    return removed;
}

QString SystemAppPaths::tempDir() const { return privateDocumentDir(QDir::tempPath()); }

QString SystemAppPaths::resourceDir() const {
    // applicationDirPath needs an application instance, so asking earlier throws.
    if (!QCoreApplication::instance())
        throw UserError("the application directory is not known yet");
    return resolveResourceDir(QCoreApplication::applicationDirPath());
}

}  // namespace tallivo
