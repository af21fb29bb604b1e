#include "host/desktop_services.h"
#include "host/updater.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "core/platform/errors.h"
#include "host/single_instance.h"
#include "ui/error_guard.h"

namespace tallivo {

void DesktopOpener::openFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(absolute))
        throw UserError(absolute + QStringLiteral(": No such file or directory"));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        throw UserError(QStringLiteral("Could not open ") + absolute);
}

void DesktopOpener::openUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Only web links go to the browser; anything else could start an arbitrary program.
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")))
        throw UserError(QStringLiteral("Not a web address: ") + url);
    if (!QDesktopServices::openUrl(parsed))
        throw UserError(QStringLiteral("Could not open ") + url);
}

std::optional<QString> QtFileDialogs::openFile(const QString& title, const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(parent_, title, QString(), filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::optional<QString> QtFileDialogs::saveFile(const QString& title, const QString& proposedName,
                                               const QString& filter) {
    const QString start = QDir::home().filePath(proposedName);
    const QString chosen = QFileDialog::getSaveFileName(parent_, title, start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

QString ProcessRelauncher::program() { return QCoreApplication::applicationFilePath(); }

QStringList ProcessRelauncher::arguments() {
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    return args;
}

void ProcessRelauncher::relaunch() {
    QProcess process;
    process.setProgram(program());
    process.setArguments(arguments());
    // Right after an update this version, from the folder it was moved to, starts the new one
    // and waits for its good start, switching back if it does not come.
    const QString root = systemUpdaterConfig().installRoot;
    if (const QString supervisor = updateSupervisorProgram(root); !supervisor.isEmpty()) {
        process.setProgram(supervisor);
        process.setArguments({QStringLiteral("--supervise-update"), root});
    }
    process.setWorkingDirectory(QDir::currentPath());
    // The new instance waits for this one to let go of the single-instance lock instead of
    // handing over to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRelaunchedVariable), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    if (!process.startDetached()) {
        logDeveloperError(QStringLiteral("restart_app"),
                          QStringLiteral("could not start ") + program());
        return;
    }
    QCoreApplication::quit();
}

}  // namespace tallivo
