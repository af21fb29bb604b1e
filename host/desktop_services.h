#pragma once

#include "core/platform/file_dialogs.h"
#include "core/platform/opener.h"
#include "core/platform/relauncher.h"

#include <QStringList>

class QWidget;

namespace tallivo {

/// Opens files and links with the system's default applications (QDesktopServices).
class DesktopOpener final : public Opener {
public:
    void openFile(const QString& path) override;
    void openUrl(const QString& url) override;
};

/// Native open and save dialogs over the main window.
class QtFileDialogs final : public FileDialogs {
public:
    /// `parent` is the window the dialogs are modal to; it may change later through setParent.
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<QString> openFile(const QString& title, const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& proposedName,
                                    const QString& filter) override;

private:
    QWidget* parent_;
};

/// Starts the same executable with the same arguments as a new detached process, then asks the
/// event loop to quit. When the new process cannot be started the current one keeps running and
/// the failure goes to the developer log.
class ProcessRelauncher final : public Relauncher {
public:
    void relaunch() override;
    /// The program and arguments a relaunch would start (for the log and for tests).
    static QString program();
    static QStringList arguments();
};

}  // namespace tallivo
