#pragma once

#include <QDateTime>
#include <QStringList>

#include "core/platform/app_paths.h"

namespace tallivo {

/// The per-user configuration directory for this platform, honouring TALLIVO_CONFIG_DIR.
/// Throws UserError("No App config path was found!") when no home directory is known.
QString resolveConfigDir();

/// Where the resource directory may be, best first, for an executable in `exeDir`: beside it
/// (build tree), ../share/tallivo (Linux install), ../Resources (macOS bundle).
QStringList resourceDirCandidates(const QString& exeDir);

/// The first candidate that holds "resources/fonts/micr-e13b.ttf"; the first candidate when none
/// does, so a missing font is reported with a real absolute path.
QString resolveResourceDir(const QString& exeDir);

/// The folder documents are written to: "tallivo-<user id>" under `base`, created with mode 0700
/// (or set to it). Throws UserError when the name is taken by a link, a file or another user's
/// folder.
QString privateDocumentDir(const QString& base);

/// Removes the files in `dir` last changed more than a day before `now`; gives how many.
int removeOldDocuments(const QString& dir, const QDateTime& now);

/// The real paths of this computer; the temporary directory is the private document folder.
class SystemAppPaths final : public AppPaths {
public:
    QString configDir() const override;
    QString tempDir() const override;
    QString resourceDir() const override;
};

}  // namespace tallivo
