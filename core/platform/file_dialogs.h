#pragma once

#include <QString>
#include <optional>

namespace tallivo {

/// Native open/save dialogs. A filter is Qt-style, e.g. "Tallivo backup (*.tvobak)".
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    /// The chosen file, or nullopt when the user cancelled.
    virtual std::optional<QString> openFile(const QString& title, const QString& filter) = 0;
    /// The chosen file name, or nullopt when the user cancelled.
    virtual std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                            const QString& filter) = 0;
};

}  // namespace tallivo
