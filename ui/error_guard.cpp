/*
 * Routes exceptions that nothing else caught to a developer log, which is stderr plus a private
 * file in the configuration directory. runGuarded wraps a single callable, and
 * GuardedApplication::notify wraps every event delivery; both log the exception, swallow it and
 * return false. developerLogPath is resolved again on each write. The stderr line is written
 * before the file is tried, so a log entry survives an unknown or unusable directory.
 */
#include "ui/error_guard.h"

#include "core/platform/private_files.h"
#include "core/platform/services.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <cstdio>

namespace tallivo {

// Empty means "stderr only". It is empty when no paths service is registered, when the directory
// is empty, or when configDir() throws.
QString developerLogPath() {
    const AppPaths* paths = services().paths;
    if (!paths) return QString();
    try {
        const QString dir = paths->configDir();
        if (dir.isEmpty()) return QString();
        return QDir(dir).filePath(QStringLiteral("tallivo.log"));
    } catch (...) {
        return QString();
    }
}

void logDeveloperError(const QString& where, const QString& what) {
    // The line is a UTC timestamp with milliseconds, then the place in brackets, then the message.
    const QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                         QStringLiteral(" [") + where + QStringLiteral("] ") + what;
    const QByteArray utf8 = line.toUtf8();
    std::fprintf(stderr, "tallivo: %s\n", utf8.constData());
    std::fflush(stderr);

    const QString path = developerLogPath();
    if (path.isEmpty()) return;
    // The log names screens and failures of the user's data: it is the user's alone.
    if (makePrivateDir(QFileInfo(path).absolutePath())) appendPrivately(path, utf8 + '\n');
}

// The function is noexcept, so each logging call sits in its own try. An exception thrown while
// logging would otherwise end the process.
bool runGuarded(const QString& where, const std::function<void()>& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        try {
            logDeveloperError(where, QString::fromUtf8(e.what()));
        } catch (...) {
        }
    } catch (...) {
        try {
            logDeveloperError(where, QStringLiteral("unknown exception"));
        } catch (...) {
        }
    }
    return false;
}

namespace {
QString eventWhere(QObject* receiver, QEvent* event) {
    // A null event gives -1. A named button could give "event 2 to QPushButton save".
    QString where = QStringLiteral("event %1").arg(event ? static_cast<int>(event->type()) : -1);
    if (receiver) {
        where += QStringLiteral(" to ") + QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) where += QLatin1Char(' ') + receiver->objectName();
    }
    return where;
}
}  // namespace

// After logging it returns false, so the event counts as not handled and is not rethrown.
bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        logDeveloperError(eventWhere(receiver, event), QString::fromUtf8(e.what()));
    } catch (...) {
        logDeveloperError(eventWhere(receiver, event), QStringLiteral("unknown exception"));
    }
    return false;
}

}  // namespace tallivo
