#include "host/startup.h"

#include "host/restore_swap.h"
#include "ui/error_guard.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace tallivo {

StartupOptions parseStartupOptions(const QStringList& arguments) {
    StartupOptions o;
    o.exitWhenShown = arguments.contains(QStringLiteral("--exit-when-shown"));
    return o;
}

SystemFacilities::SystemFacilities()
    : host(std::make_unique<HostCommandsImpl>(credentials, paths, &relauncher)),
      updater(std::make_unique<HostUpdater>(systemUpdaterConfig())) {}

Services SystemFacilities::services() {
    Services s;
    s.clock = &clock;
    s.credentials = &credentials;
    s.paths = &paths;
    s.opener = &opener;
    s.dialogs = &dialogs;
    s.relauncher = &relauncher;
    s.host = host.get();
    s.updater = updater.get();
    return s;
}

int runStartup(const StartupOptions& options) {
    const Services& s = services();

    MainWindow window;

    // The swap runs before the first screen exists, so every database access of this run sees
    // its result. Nothing is shown to the user either way.
    if (s.paths && s.credentials) {
        const SwapOutcome outcome = runRestoreSwap(*s.paths, *s.credentials, appClock());
        if (outcome == SwapOutcome::Failed || outcome == SwapOutcome::Discarded)
            logDeveloperError(QStringLiteral("restore swap"), swapOutcomeText(outcome));
    }

    window.show();
    window.start(QStringLiteral("/"));
    // This version has started, so the tree an update replaced is no longer needed.
    if (s.updater) removePreviousInstalls(systemUpdaterConfig().installRoot);

    if (options.exitWhenShown) {
        QTimer::singleShot(0, qApp, [] {
            std::fputs("tallivo: shown\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return QApplication::exec();
}

}  // namespace tallivo
