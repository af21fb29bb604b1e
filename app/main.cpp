#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "host/app_icon.h"
#include "host/startup.h"
#include "host/updater.h"
#include "ui/error_guard.h"

namespace {

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

void print(const QString& label, const QString& value) {
    std::printf("%s: %s\n", label.toUtf8().constData(), value.toUtf8().constData());
}

// `tallivo --print-paths`: where this installation keeps and finds its files, without a window.
int printPaths(int argc, char** argv) {
    using namespace tallivo;
    QCoreApplication app(argc, argv);
    SystemAppPaths paths;
    try {
        print(QStringLiteral("config"), paths.configDir());
    } catch (const std::exception& e) {
        print(QStringLiteral("config"), QString::fromUtf8(e.what()));
    }
    print(QStringLiteral("temp"), paths.tempDir());
    print(QStringLiteral("resources"), paths.resourceDir());
    InMemoryCredentialStore unused;
    HostCommandsImpl host(unused, paths, nullptr);
    try {
        print(QStringLiteral("micr font"), QStringLiteral("%1 bytes").arg(host.micrFont().size()));
        return 0;
    } catch (const UserError& e) {
        print(QStringLiteral("micr font"), e.message());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tallivo;
    if (hasFlag(argc, argv, "--print-paths")) return printPaths(argc, argv);
    // Run by the replaced version right after an update: see superviseUpdatedStart.
    if (argc == 3 && std::strcmp(argv[1], "--supervise-update") == 0) {
        QCoreApplication app(argc, argv);
        return superviseUpdatedStart(QString::fromLocal8Bit(argv[2]));
    }
    // The application outlives the start-up below, so a failure there can still be shown in a
    // message box: someone who started the app from the Dock or a menu never sees stderr.
    GuardedApplication app(argc, argv);
    QString failure;
    try {
        QApplication::setApplicationName(QStringLiteral("Tallivo"));
        QApplication::setApplicationVersion(QStringLiteral(TALLIVO_VERSION));
        QApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
        QApplication::setDesktopFileName(QStringLiteral("tallivo"));
        QApplication::setWindowIcon(applicationIcon());

        // Facilities first; the database is only opened when a screen first asks for it.
        SystemFacilities facilities;
        installServices(facilities.services());

        const int code = runStartup(parseStartupOptions(QApplication::arguments()));
        installServices(Services{});
        return code;
    } catch (const std::exception& e) {
        failure = QStringLiteral("error while running Tallivo: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("error while running Tallivo");
    }
    installServices(Services{});
    showStartupFailure(failure);
    return 1;
}
