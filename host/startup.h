#pragma once

#include "core/platform/services.h"
#include "host/app_paths_impl.h"
#include "host/cups_printers.h"
#include "host/desktop_services.h"
#include "host/host_commands_impl.h"
#include "host/keychain_store.h"
#include "host/updater.h"

#include <QStringList>
#include <memory>

namespace tallivo {

/// Command-line switches of the executable.
struct StartupOptions {
    /// Quit as soon as the main window is shown with its first screen (benchmarks, tests).
    /// Prints "tallivo: shown" to stdout at that moment.
    bool exitWhenShown = false;
};

StartupOptions parseStartupOptions(const QStringList& arguments);

/// The real facilities of this computer, owned for the run.
struct SystemFacilities {
    SystemFacilities();
    SystemClock clock;
    KeychainCredentialStore credentials;
    SystemAppPaths paths;
    DesktopOpener opener;
    QtFileDialogs dialogs;
    CupsPrinters printers;
    ProcessRelauncher relauncher;
    std::unique_ptr<HostCommandsImpl> host;
    std::unique_ptr<HostUpdater> updater;
    Services services();
};

/// Start-up after the facilities are installed (installServices): creates the main window,
/// runs the restore swap before any screen can reach the database, shows the window on "/",
/// and runs the event loop. Returns the loop's exit code. Needs a QApplication.
int runStartup(const StartupOptions& options);

/// Tells the user why this start ends: a message box (when there is a QApplication) and the
/// same text on stderr. Returns when the box is closed.
void showStartupFailure(const QString& message);

}  // namespace tallivo
