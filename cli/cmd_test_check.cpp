/*
 * Implements test-check, which renders the VOID test check with the stored paper settings into a
 * PDF file, optionally with one check on the sheet. The message shared with the window's test
 * print has its "Test page opened." sentence replaced by where the file went.
 */
#include "checks/check_renderer.h"
#include "checks/paper_config.h"
#include "cli/cli.h"

namespace tallivo::cli {

namespace {

int run(const QCommandLineParser& p) {
    const QString outPath = required(p, QStringLiteral("out"));
    PaperConfig paper = loadPaperConfig();
    // --one changes only this loaded copy's checksPerPage; the stored settings are not saved.
    if (p.isSet(QStringLiteral("one"))) paper.checksPerPage = 1;
    RenderedChecks rendered = renderTestCheck(paper);
    // The test check carries the default account's number: this user's eyes only.
    writeFile(outPath, rendered.doc.toBytes(), true);
    // The replace changes the text only if the chosen message contains that exact sentence;
    // otherwise the message prints unchanged.
    out(QString::fromUtf8(rendered.micrLoaded ? kTestPrintOpened : kTestPrintFallback)
            .replace(QStringLiteral("Test page opened."),
                     QStringLiteral("Test page written to ") + outPath + QLatin1Char('.')));
    return kOk;
}

}  // namespace

Command testCheckCommand() {
    return {QStringLiteral("test-check"),
            QStringLiteral("--out FILE [--one]"),
            QStringLiteral("  The VOID test check with the stored paper settings (--one: one check "
                           "on the sheet).\n  Needs the keychain."),
            {QCommandLineOption(QStringLiteral("out"), QStringLiteral("The PDF to write."),
                                QStringLiteral("FILE")),
             QCommandLineOption(QStringLiteral("one"), QStringLiteral("One check on the sheet."))},
            {},
            DataAccess::Read,
            true,
            QStringLiteral("print the test check"),
            run};
}

}  // namespace tallivo::cli
