/*
 * Implements print-queue, which prints the queued checks either to PDF files in a folder or
 * straight to a named printer. run validates the options and fetches the queue, for one account or
 * all. It then hands the queue to printChecks together with the paper settings and a report
 * callback that printChecks calls for each document it produces. The callback adds one JSON record
 * per document and, without --json, prints a line for it. The JSON array is printed at the end or,
 * if printing throws, before the exception is rethrown.
 */
#include <QDir>

#include "checks/paper_config.h"
#include "checks/print_run.h"
#include "cli/accounts_lookup.h"
#include "cli/cli.h"
#include "core/platform/errors.h"

namespace tallivo::cli {

namespace {

int run(const QCommandLineParser& p) {
    const bool asJson = p.isSet(QStringLiteral("json"));
    // The folder defaults to the current directory and is passed to printChecks even when
    // --printer is chosen, since --out is refused alongside it.
    const QString dir = p.isSet(QStringLiteral("out")) ? p.value(QStringLiteral("out"))
                                                       : QDir::currentPath();
    const QString printer = p.value(QStringLiteral("printer"));
    // p.value returns the text even when it is only spaces, so a blank printer name is refused
    // explicitly here.
    if (p.isSet(QStringLiteral("printer")) && printer.trimmed().isEmpty())
        throw UsageError(QStringLiteral("--printer needs the name of a printer"));
    if (p.isSet(QStringLiteral("printer")) && p.isSet(QStringLiteral("out")))
        throw UsageError(QStringLiteral("--printer and --out cannot be used together"));
    int startAt = 0;  // none given: where the last print left the sheet
    if (p.isSet(QStringLiteral("start-at"))) {
        const QString v = p.value(QStringLiteral("start-at"));
        // Only the exact strings 1, 2 and 3 pass, so " 2" or "02" are usage errors and toInt below
        // cannot fail. startAt stays 0 to mean "not given".
        if (v != QLatin1String("1") && v != QLatin1String("2") && v != QLatin1String("3"))
            throw UsageError(QStringLiteral("--start-at takes 1, 2 or 3"));
        startAt = v.toInt();
    }
    std::optional<qint64> accountId;
    if (p.isSet(QStringLiteral("account")))
        accountId = accountNamed(p.value(QStringLiteral("account"))).id;
    // The data folder's lock is held from here to the last mark, so the window cannot print
    // the same checks meanwhile.
    const QList<Transaction> queue = queuedChecks(accountId);
    // With an empty queue, --json still prints [] before failing with kNothingToDo. A script
    // reading standard output gets valid JSON, and runCommand turns the Failure's code into the
    // exit code.
    if (queue.isEmpty()) {
        if (asJson) outJson(json::array());
        throw Failure(kNothingToDo, QStringLiteral("No checks in the print queue"));
    }
    json written = json::array();
    const auto report = [&](const PrintedDocument& d) {
        // A document carrying a printer name went to a printer and has a job number. Any other
        // document was written to the file d.path.
        if (!d.printer.isEmpty()) {
            written.push_back({{"account", s(d.accountName)},
                               {"printer", s(d.printer)},
                               {"job", d.job},
                               {"checks", d.checks}});
            if (!asJson)
                out(sentToPrinterNotice(d.checks, d.printer) + QStringLiteral(" (") +
                    d.accountName + QStringLiteral(", job ") + QString::number(d.job) +
                    QLatin1Char(')'));
            return;
        }
        written.push_back({{"account", s(d.accountName)}, {"file", s(d.path)}, {"checks", d.checks}});
        if (!asJson)
            out(QString::number(d.checks) + QStringLiteral(" checks of ") + d.accountName +
                QStringLiteral(" written to ") + d.path);
    };
    PrintRunResult result;
    try {
        // startAt > 0 only when --start-at was given. For example, --start-at 2 passes 2, while no
        // option passes whatever loadStartPosition() returns.
        result = printChecks(queue, loadPaperConfig(), dir, report, printer,
                             startAt > 0 ? startAt : loadStartPosition());
    } catch (...) {
        if (asJson) outJson(written);  // what was printed before the failure
        // Rethrown unchanged, so runCommand's handlers still choose the message and the exit code.
        throw;
    }
    // The fallback notice goes through err rather than out, so it stays apart from the JSON array
    // printed next.
    if (!result.micrLoaded) err(QString::fromUtf8(kTestPrintFallback));
    if (asJson) outJson(written);
    return kOk;
}

}  // namespace

// Write access makes Session hold the data folder lock for the whole run. The true is the keychain
// flag, under which Session checks the master key before run.
Command printQueueCommand() {
    return {QStringLiteral("print-queue"),
            QStringLiteral("[--account NAME] [--out DIR | --printer NAME] [--start-at 1|2|3] [--json]"),
            QStringLiteral(
                "  Prints the queue as \"Print all\" does: one PDF per account written to DIR\n"
                "  (default: the current folder), readable by you only, its checks marked printed\n"
                "  in the same step. Every account's number is read before anything is written.\n"
                "  With --printer the checks go straight to that printer (CUPS) at actual size, one\n"
                "  job per account, marked printed only once the printer has taken the job; a\n"
                "  missing, paused or refusing printer leaves every check queued.\n"
                "  On three-per-sheet stock the first check goes to --start-at (default: where\n"
                "  the last print left the sheet), for a sheet partly used already.\n"
                "  Needs the keychain; waits for no open window."),
            {QCommandLineOption(QStringLiteral("account"),
                                QStringLiteral("Only this account's checks."),
                                QStringLiteral("NAME")),
             QCommandLineOption(QStringLiteral("out"),
                                QStringLiteral("Folder for the PDFs (default: the current one)."),
                                QStringLiteral("DIR")),
             QCommandLineOption(QStringLiteral("start-at"),
                                QStringLiteral("Position of the first check on a sheet of three."),
                                QStringLiteral("1|2|3")),
             QCommandLineOption(QStringLiteral("printer"),
                                QStringLiteral("Send to this printer instead of writing PDFs."),
                                QStringLiteral("NAME")),
             jsonOption()},
            {},
            DataAccess::Write,
            true,
            QStringLiteral("print the checks"),
            run};
}

}  // namespace tallivo::cli
