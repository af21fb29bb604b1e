#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "accounts/register.h"
#include "checks/check_renderer.h"

namespace tallivo {

struct PaperConfig;

/// Creates `path` readable and writable by this user only, before a byte is in it, and writes
/// `bytes` whole to disk. Removes what it made on failure (UserError naming the file).
void writePrivately(const QString& path, const QByteArray& bytes);

/// One document of a print run: one account's checks, numbers already decrypted.
struct PrintBatch {
    qint64 accountId = 0;
    QString accountName;
    QString baseName;  ///< "checks-" and the account's name; "check-" and the number when printed at once
    QList<CheckData> checks;
    QList<qint64> ids;  ///< the register entries, in the order drawn
    /// Three per sheet: where its first check goes on its first sheet (1-3); 0 at one per sheet.
    /// Finishing the batch remembers where the next print starts.
    int startPosition = 0;
};

/// A print run whose every account's number has been read: nothing has been written yet.
struct PrintRun {
    QString folder;  ///< where its documents go
    QList<PrintBatch> batches;
};

/// The queued checks (all accounts, or one), in print order.
QList<Transaction> queuedChecks(std::optional<qint64> accountId = std::nullopt);

/// Starts a print run of `queue` (in print order) into `folder`: first settles what an earlier run
/// killed mid-way left there (finishInterruptedPrintRuns), then reads every account and decrypts
/// every check before anything is written, so a missing account, a key the keychain does not give
/// or a number it does not open refuses the whole run (UserError, the screen's words) and leaves
/// every check queued. One batch per account, in the order each first occurs in the queue.
PrintRun startPrintRun(const QList<Transaction>& queue, const QString& folder);

/// Three per sheet: the position (1 top, 2 middle, 3 bottom) the next print starts at on a sheet
/// partly used by the last one (settings key "printStart"); 1 when nothing is stored.
int loadStartPosition();
void saveStartPosition(int position);
/// The position after `count` checks printed from `start`: back to 1 once a sheet is full.
int positionAfter(int start, qsizetype count);
/// Has the first batch of `run` start at `position` on its first sheet (each later account's
/// document starts a fresh sheet). Nothing at one per sheet.
void startRunAt(PrintRun& run, const PaperConfig& paper, int position);

/// The same for one check printed at once (base name "check-" and its number).
PrintRun startSingleCheckRun(qint64 entryId, const QString& folder);

/// The same for reprinting one check (base name "check-" and its number and "-reprint"); refuses
/// "Account not found. Cannot reprint this check." when its account is gone. Its batch is
/// finished with finishPrintBatch(..., reprint = true), so the document and the "check_reprinted"
/// mark land together.
PrintRun startReprintRun(qint64 entryId, const QString& folder);

/// Puts one drawn batch on paper as one step: the document is written whole and readable by
/// this user only (0600) under a hidden temporary name, then its checks are marked printed in
/// one transaction whose audit rows name the document, then the document gets its final name
/// ("<base>-<ms>.pdf"). A failure before the marks are committed removes the document and
/// leaves every check of the batch queued; so a document of unmarked checks never stays.
/// Gives back the document's path.
QString finishPrintBatch(const PrintRun& run, const PrintBatch& batch, PdfDocument& document,
                         bool reprint = false);

/// Puts one drawn batch on `printer` as one step: the job is handed to the printing service held,
/// its checks are marked printed in one transaction whose audit rows name the printer and the job
/// ("<printer> job <n>"), then the job is let go. A refusal by the service, or a failure before
/// the marks are committed, withdraws the job and leaves every check of the batch queued. Gives
/// back the job's number.
int sendPrintBatch(const PrintBatch& batch, PdfDocument& document, const QString& printer,
                   bool reprint = false);

/// Sends a document that records nothing (the test check, the alignment page) to `printer`: no
/// mark waits on it, so the job is let go as soon as the printer has it.
void sendDocumentToPrinter(const QString& printer, PdfDocument& document, const QString& title);

/// "Sent 3 checks to Office": what the screens and tallivo-cli say of a batch the printer took.
QString sentToPrinterNotice(qsizetype checks, const QString& printer);

/// A run killed between committing its marks and naming its document leaves a hidden
/// ".<name>.pdf.partial": named now when its marks were committed, removed when they were not.
void finishInterruptedPrintRuns(const QString& folder);

struct PrintedDocument {
    QString accountName;
    QString path;      ///< empty when the checks went to a printer
    qsizetype checks = 0;
    QString printer;   ///< the printer that took them, when sent to one
    int job = 0;
};

struct PrintRunResult {
    QList<PrintedDocument> documents;
    bool micrLoaded = true;  ///< false: some document's MICR line fell back to Courier
};

/// The whole run at once (tallivo-cli, tests): startPrintRun, then per batch renderChecks and
/// finishPrintBatch (or sendPrintBatch when `printer` is named), `onDocument` told of each
/// document as it is finished. Stops at the first failing batch; batches finished before it stay
/// printed. An empty queue gives no documents. At three per sheet the first check goes to
/// `startPosition`, and the position after the last check is remembered (loadStartPosition).
PrintRunResult printChecks(const QList<Transaction>& queue, const PaperConfig& paper,
                           const QString& folder,
                           const std::function<void(const PrintedDocument&)>& onDocument = {},
                           const QString& printer = QString(), int startPosition = 1);

/// The folder the window's documents go to (the host's private temporary folder).
QString documentFolder();

}  // namespace tallivo
