#include "host/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "host/app_paths_impl.h"
#include "host/restore_swap.h"
#include "host/single_instance.h"
#include "ui/error_guard.h"
#include "ui/main_window.h"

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

    // One writer per data folder: a second start brings the running window forward and ends.
    // The lock is taken before the restore swap, so two starts can never swap at once.
    std::unique_ptr<SingleInstance> instance;
    QString configDir;
    try {
        if (s.paths) configDir = s.paths->configDir();
    } catch (const std::exception&) {
        configDir.clear();
    }
    if (!configDir.isEmpty()) {
        const bool relaunched = qEnvironmentVariableIsSet(kRelaunchedVariable);
        qunsetenv(kRelaunchedVariable);
        instance = std::make_unique<SingleInstance>(configDir);
        switch (instance->acquire(relaunched ? 20000 : 0)) {
            case SingleInstance::Role::Primary:
                break;
            case SingleInstance::Role::HandedOver:
                std::fputs("tallivo: handed over to the running instance\n", stdout);
                return 0;
            case SingleInstance::Role::Unavailable:
                std::fputs(
                    "Tallivo is already running for this data folder but does not "
                    "answer.\n",
                    stderr);
                return 1;
        }
    }

    // Printed documents hold account numbers in the clear; they are not kept past a day.
    if (s.paths) {
        try {
            removeOldDocuments(s.paths->tempDir(), appClock().nowUtc());
        } catch (const std::exception& e) {
            logDeveloperError(QStringLiteral("document folder"), QString::fromUtf8(e.what()));
        }
    }

    MainWindow window;
    if (instance) {
        instance->onActivate = [&window] {
            if (window.isMinimized()) window.showNormal();
            window.show();
            window.raise();
            window.activateWindow();
        };
    }

    // The swap runs before the first screen exists, so every database access of this run sees
    // its result.
    QString swapMessage;
    if (s.paths && s.credentials) {
        const SwapResult result = runRestoreSwap(*s.paths, *s.credentials, appClock());
        if (result.outcome != SwapOutcome::Swapped && result.outcome != SwapOutcome::NothingStaged &&
            result.outcome != SwapOutcome::NoConfigDir)
            logDeveloperError(QStringLiteral("restore swap"),
                              swapOutcomeText(result.outcome) + QStringLiteral(": ") +
                                  result.message +
                                  (result.detail.isEmpty() ? QString()
                                                           : QStringLiteral(" (") + result.detail +
                                                                 QLatin1Char(')')));
        // No database can take the name: any start now would make an empty one in its place.
        if (result.outcome == SwapOutcome::Stopped) {
            std::fprintf(stderr, "%s\n", result.message.toUtf8().constData());
            if (!options.exitWhenShown)
                QMessageBox::critical(nullptr, QStringLiteral("Tallivo"), result.message);
            return 1;
        }
        swapMessage = result.message;
    }

    window.show();
    window.start(QStringLiteral("/"));
    if (!swapMessage.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, swapMessage] {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Restore"),
                                        swapMessage, QMessageBox::Ok, &window);
            box->setObjectName(QStringLiteral("restoreMessage"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    }
    // This version has started, so the tree an update replaced is no longer needed; a version
    // an update failed to start says so.
    if (s.updater) {
        const QString installRoot = systemUpdaterConfig().installRoot;
        removePreviousInstalls(installRoot);
        if (const QString notice = takeUpdateNotice(installRoot); !notice.isEmpty()) {
            QTimer::singleShot(0, &window, [&window, notice] {
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Update"), notice,
                                            QMessageBox::Ok, &window);
                box->setObjectName(QStringLiteral("updateRolledBackMessage"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            });
        }
    }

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
