#pragma once

#include <QString>

namespace tallivo {

/// Hands files and links to the system's default applications.
class Opener {
public:
    virtual ~Opener() = default;
    /// Opens a file in its default application; throws UserError with the system's text on failure.
    virtual void openFile(const QString& path) = 0;
    /// Opens a web address in the default browser; throws UserError on failure.
    virtual void openUrl(const QString& url) = 0;
};

}  // namespace tallivo
