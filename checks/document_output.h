#pragma once

#include <QString>

namespace tallivo {

class PdfDocument;

/// The base name made safe for a file name: each run of characters other than ASCII letters,
/// digits, '-' and '_' becomes one '_' ("Joe's / Household" -> "Joe_s_Household").
QString safeBaseName(const QString& baseName);

/// Writes the document to "<safe base name>-<ms since 1970>.pdf" in the temporary directory
/// (atomically, replacing a file of that name) and asks the system to open it with its default
/// application. Throws UserError when the file cannot be written; passes on the opener's failure
/// (the file then stays). Gives back the path written.
QString outputPdf(PdfDocument& document, const QString& baseName);

/// Asks the system to open a written document with its default application.
void openDocument(const QString& path);

}  // namespace tallivo
