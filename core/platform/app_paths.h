#pragma once

#include <QString>

namespace tallivo {

/// Where the application keeps and finds its files.
class AppPaths {
public:
    virtual ~AppPaths() = default;
    /// The per-user configuration directory (not created here).
    /// Throws UserError("No App config path was found!") when it cannot be resolved.
    virtual QString configDir() const = 0;
    /// The system temporary directory where documents are written.
    virtual QString tempDir() const = 0;
    /// The application's resource directory (holds "resources/fonts/micr-e13b.ttf" relative to it).
    virtual QString resourceDir() const = 0;
};

}  // namespace tallivo
