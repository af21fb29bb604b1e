#pragma once

#include "core/platform/app_paths.h"

#include <QStringList>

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

/// The real paths of this computer.
class SystemAppPaths final : public AppPaths {
public:
    QString configDir() const override;
    QString tempDir() const override;
    QString resourceDir() const override;
};

}  // namespace tallivo
