/*
 * Writes a PDF under a time-stamped, character-safe name in the temporary directory and asks the
 * platform opener to show it. Both outputPdf and openDocument need the services' opener, and
 * outputPdf needs its paths as well.
 */
#include "checks/document_output.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

namespace tallivo {

QString safeBaseName(const QString& baseName) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString safe = baseName;
    return safe.replace(unsafe, QStringLiteral("_"));
}

QString outputPdf(PdfDocument& document, const QString& baseName) {
    const Services& s = services();
    // Checked before serialising, so a missing service costs no rendering.
    if (!s.paths || !s.opener) throw UserError("Document output is not available.");
    const QByteArray bytes = document.toBytes();

    const QString dir = s.paths->tempDir();
    const QString fileName = safeBaseName(baseName) + QLatin1Char('-') +
                             QString::number(appClock().nowUtc().toMSecsSinceEpoch()) +
                             QStringLiteral(".pdf");
    // A directory that cannot be made shows up as the open failure below.
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(fileName);

    // Written whole or not at all: a viewer never opens half a document.
    // Readable by this user only: a check document carries the account number in the clear.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw UserError(path + QStringLiteral(": ") + file.errorString());

    // The file is already committed here, so an opener failure leaves it on disk.
    s.opener->openFile(path);
    return path;
}

void openDocument(const QString& path) {
    const Services& s = services();
    if (!s.opener) throw UserError("Document output is not available.");
    s.opener->openFile(path);
}

}  // namespace tallivo
