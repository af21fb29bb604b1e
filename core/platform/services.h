#pragma once

#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/file_dialogs.h"
#include "core/platform/host_commands.h"
#include "core/platform/opener.h"
#include "core/platform/printers.h"
#include "core/platform/relauncher.h"
#include "core/platform/updater.h"

namespace tallivo {

/// The OS seams, implemented in host/ for the app and by fakes in tests. Installed once at
/// start-up (or by a test fixture); the pointers are not owned.
struct Services {
    Clock* clock = nullptr;
    CredentialStore* credentials = nullptr;
    AppPaths* paths = nullptr;
    Opener* opener = nullptr;
    Printers* printers = nullptr;
    FileDialogs* dialogs = nullptr;
    Relauncher* relauncher = nullptr;
    HostCommands* host = nullptr;
    Updater* updater = nullptr;
};

void installServices(const Services& services);
/// The installed seams; any member may be null only in a test that does not need it.
const Services& services();
/// The installed clock, or the system clock when none is installed.
const Clock& appClock();

}  // namespace tallivo
