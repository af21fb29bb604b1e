#include "core/platform/services.h"
#include "host/startup.h"
#include "ui/error_guard.h"

#include <QApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace tallivo;
    try {
        GuardedApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tallivo"));
        QApplication::setApplicationVersion(QStringLiteral(TALLIVO_VERSION));
        QApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
        QApplication::setDesktopFileName(QStringLiteral("tallivo"));

        // Facilities first; the database is only opened when a screen first asks for it.
        SystemFacilities facilities;
        installServices(facilities.services());

        const int code = runStartup(parseStartupOptions(QApplication::arguments()));
        installServices(Services{});
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error while running Tallivo: %s\n", e.what());
    } catch (...) {
        std::fputs("error while running Tallivo\n", stderr);
    }
    return 1;
}
