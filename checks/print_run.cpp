// The print run, the one way checks go from queued to printed: the Print Queue screen, Print now
// on Write Check and tallivo-cli print-queue all go through it.

#include "checks/print_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "accounts/key_status.h"
#include "checks/document_output.h"
#include "checks/paper_config.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/platform/clock.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

namespace tallivo {

namespace {

// The hidden temporary name a document carries until its checks are marked printed.
// finishInterruptedPrintRuns finds leftovers by this suffix.
const QString kPartialSuffix = QStringLiteral(".partial");

// The temporary name sits beside the final one with a leading dot, so the later rename stays in
// the same folder. For example, "/docs/checks-Ops-17.pdf" gives
// "/docs/.checks-Ops-17.pdf.partial".
QString partialPathFor(const QString& finalPath) {
    const QFileInfo f(finalPath);
    return f.dir().filePath(QLatin1Char('.') + f.fileName() + kPartialSuffix);
}

// Prefers folderProblemText's wording for the error. When it gives none, the message names the
// file and the system's description of the error number.
QString writeProblem(int err, const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    QString text = folderProblemText(err, folder);
    if (text.isEmpty())
        text = QStringLiteral("Tallivo cannot write the document %1: %2.")
                   .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err)));
    return text;
}

// An empty name or a path that is not a directory is refused before any leftover is settled or any
// account is read.
void requireFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw UserError(QStringLiteral("No such folder: ") + QDir::toNativeSeparators(folder));
}

// The account number is checked first, so a missing key refuses the batch before any check is
// built. `checks` and `ids` are filled in step, so index i of each is the same entry.
PrintBatch batchFor(const Account& account, const QList<Transaction>& entries) {
    // The key and this account's number first, in the words the screens use for them.
    if (const QString problem = accountNumberProblem(account); !problem.isEmpty())
        throw UserError(problem);
    PrintBatch batch;
    batch.accountId = account.id;
    batch.accountName = account.name;
    batch.baseName = QStringLiteral("checks-") + account.name;
    for (const Transaction& t : entries) {
        batch.checks << buildCheckData(t, account);
        batch.ids << t.id;
    }
    return batch;
}

}  // namespace

// The 0600 mode given to open applies only when the file is created. An existing file is truncated
// and keeps its old mode until the fchmod below.
void writePrivately(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw UserError(writeProblem(errno, path));
    // An earlier file of that name may have had wider permissions.
    int failure = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    // `failure` keeps the first error number. Each later step is skipped once it is set, but close
    // still runs.
    qsizetype done = 0;
    // write may take fewer bytes than asked; the loop resumes from `done`. A write interrupted by
    // a signal (EINTR) is retried rather than failed.
    while (failure == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
        } else {
            done += n;
        }
    }
    // fsync makes the bytes durable before a caller commits marks that point at the file.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    // On any failure the path is unlinked, so no half-written document stays under that name.
    if (failure != 0) {
        ::unlink(native.constData());
        throw UserError(writeProblem(failure, path));
    }
}

namespace {

// Where the next print starts, once this batch is on paper. A failure to store it costs only a
// suggestion the user can change, so it never undoes a print.
void rememberNextPosition(const PrintBatch& batch) {
    // 0 means one check per sheet, so there is no sheet position to carry over.
    if (batch.startPosition <= 0) return;
    try {
        // Starting at 3 with 2 checks stores positionAfter(3, 2) = (2 + 2) % 3 + 1 = 2.
        saveStartPosition(positionAfter(batch.startPosition, batch.ids.size()));
    } catch (const std::exception& e) {
        qWarning("print run: the next start position was not stored: %s", e.what());
    }
}

}  // namespace

// Only entries with Queued status, of one account or all. queueOrder puts them in print order.
QList<Transaction> queuedChecks(std::optional<qint64> accountId) {
    TransactionFilters f;
    f.status = EntryStatus::Queued;
    f.accountId = accountId;
    return queueOrder(listTransactions(f));
}

// The folder is created when it does not exist yet. No service paths means no document output at
// all.
QString documentFolder() {
    const Services& s = services();
    if (!s.paths) throw UserError("Document output is not available.");
    const QString dir = s.paths->tempDir();
    QDir().mkpath(dir);
    return dir;
}

// Every account is read and every batch built before anything is written. A throw here therefore
// leaves the queue untouched.
PrintRun startPrintRun(const QList<Transaction>& queue, const QString& folder) {
    requireFolder(folder);
    finishInterruptedPrintRuns(folder);
    PrintRun run;
    run.folder = folder;
    for (const qint64 accountId : accountsInOrder(queue)) {
        const std::optional<Account> account = getAccount(accountId);
        if (!account)
            throw UserError(QStringLiteral("Account missing for account ") +
                            QString::number(accountId));
        // Entries keep their queue order within their account's batch.
        QList<Transaction> entries;
        for (const Transaction& t : queue)
            if (t.account_id == accountId) entries << t;
        run.batches << batchFor(*account, entries);
    }
    return run;
}

// A missing setting, a non-integer or a value outside 1..3 all give position 1.
int loadStartPosition() {
    const nlohmann::ordered_json stored =
        loadJsonSetting(QStringLiteral("printStart"), nlohmann::ordered_json::object());
    const auto it = stored.find("position");
    if (it == stored.end() || !it->is_number_integer()) return 1;
    const int p = it->get<int>();
    return p >= 1 && p <= 3 ? p : 1;
}

void saveStartPosition(int position) {
    // Out-of-range values are clamped rather than refused: 5 is stored as 3, and 0 as 1.
    saveJsonSetting(QStringLiteral("printStart"),
                    nlohmann::ordered_json{{"position", std::clamp(position, 1, 3)}});
}

// Positions count 1..3 around a sheet. Start 2 with 4 checks gives (1 + 4) % 3 + 1 = 3. Start 1
// with 3 checks gives 1, a fresh sheet.
int positionAfter(int start, qsizetype count) {
    return int((std::clamp(start, 1, 3) - 1 + count) % 3) + 1;
}

void startRunAt(PrintRun& run, const PaperConfig& paper, int position) {
    // At one per sheet every startPosition stays 0, which rememberNextPosition reads as nothing to
    // store.
    if (!paper.threePerPage()) return;
    for (PrintBatch& b : run.batches) b.startPosition = 1;
    if (!run.batches.isEmpty()) run.batches.first().startPosition = std::clamp(position, 1, 3);
}

// A check with no number is named "check-0".
PrintRun startSingleCheckRun(qint64 entryId, const QString& folder) {
    const std::optional<Transaction> entry = getTransaction(entryId);
    if (!entry) throw UserError("The check could not be read back.");
    PrintRun run = startPrintRun({*entry}, folder);
    // A one-entry run has exactly one batch, because startPrintRun throws when the account is
    // missing.
    run.batches.first().baseName =
        QStringLiteral("check-") + QString::number(entry->check_number.value_or(0));
    return run;
}

PrintRun startReprintRun(qint64 entryId, const QString& folder) {
    const std::optional<Transaction> entry = getTransaction(entryId);
    if (!entry) throw UserError("The check could not be read back.");
    // Checked here so the refusal uses the reprint wording instead of startPrintRun's "Account
    // missing".
    if (!getAccount(entry->account_id))
        throw UserError("Account not found. Cannot reprint this check.");
    PrintRun run = startPrintRun({*entry}, folder);
    run.batches.first().baseName = QStringLiteral("check-") +
                                   QString::number(entry->check_number.value_or(0)) +
                                   QStringLiteral("-reprint");
    return run;
}

QString finishPrintBatch(const PrintRun& run, const PrintBatch& batch, PdfDocument& document,
                         bool reprint) {
    const QByteArray bytes = document.toBytes();
    // The millisecond timestamp from appClock keeps each run's document name distinct from earlier
    // ones in the same folder.
    const QString name = safeBaseName(batch.baseName) + QLatin1Char('-') +
                         QString::number(appClock().nowUtc().toMSecsSinceEpoch()) +
                         QStringLiteral(".pdf");
    const QString path = QDir(run.folder).filePath(name);
    const QString partial = partialPathFor(path);
    writePrivately(partial, bytes);
    try {
        // The audit rows record the final name, not the temporary one. finishInterruptedPrintRuns
        // later looks marks up by that name.
        markPrinted(batch.ids, reprint, name);
    } catch (...) {
        // Marks not committed: the temporary file goes, and the exception reaches the caller
        // unchanged.
        QFile::remove(partial);
        throw;
    }
    rememberNextPosition(batch);
    // The marks are committed: from here the document is theirs.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        throw UserError(QStringLiteral("The checks were marked printed, but their document could "
                                       "not be given its name: ") +
                        writeProblem(errno, path) + QStringLiteral(" It is kept as ") +
                        QDir::toNativeSeparators(partial) + QLatin1Char('.'));
    return path;
}

int sendPrintBatch(const PrintBatch& batch, PdfDocument& document, const QString& printer,
                   bool reprint) {
    Printers* printers = services().printers;
    if (!printers) throw UserError("Printing straight to a printer is not available here.");
    const QByteArray bytes = document.toBytes();
    // Held until the marks are committed: a job let go first could print checks that a failed
    // mark leaves queued, to be printed again.
    const int job = printers->submitHeld(printer, bytes, batch.baseName);
    try {
        markPrinted(batch.ids, reprint, printer + QStringLiteral(" job ") + QString::number(job));
    } catch (...) {
        // Withdrawn before rethrowing, so no job prints checks that remain queued.
        printers->cancel(printer, job);
        throw;
    }
    rememberNextPosition(batch);
    try {
        printers->release(printer, job);
    } catch (const UserError& e) {
        throw UserError(QStringLiteral("The checks were marked printed, but the printer did not "
                                       "start them: ") +
                        e.message() +
                        QStringLiteral(" Release the job in the printer's queue, or reprint the "
                                       "checks from the Register."));
    }
    return job;
}

void sendDocumentToPrinter(const QString& printer, PdfDocument& document, const QString& title) {
    Printers* printers = services().printers;
    if (!printers) throw UserError("Printing straight to a printer is not available here.");
    // Submitted held and released at once, which keeps a single submission path through the
    // service.
    const int job = printers->submitHeld(printer, document.toBytes(), title);
    printers->release(printer, job);
}

QString sentToPrinterNotice(qsizetype checks, const QString& printer) {
    // A count of 1 gives "Sent 1 check to Office"; any other count uses "checks".
    return QStringLiteral("Sent %1 %2 to %3")
        .arg(QString::number(checks), checks == 1 ? QStringLiteral("check") : QStringLiteral("checks"),
             printer);
}

void finishInterruptedPrintRuns(const QString& folder) {
    const QDir dir(folder);
    const QStringList leftovers =
        dir.entryList({QStringLiteral(".*.pdf") + kPartialSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& partial : leftovers) {
        // The leading dot and the suffix are dropped: ".checks-Ops-17.pdf.partial" becomes
        // "checks-Ops-17.pdf". The file is renamed to that name when checksPrintedTo reports marks
        // naming it, and removed otherwise.
        const QString name = partial.mid(1, partial.size() - 1 - kPartialSuffix.size());
        if (checksPrintedTo(name))
            QFile::rename(dir.filePath(partial), dir.filePath(name));
        else
            QFile::remove(dir.filePath(partial));
    }
}

PrintRunResult printChecks(const QList<Transaction>& queue, const PaperConfig& paper,
                           const QString& folder,
                           const std::function<void(const PrintedDocument&)>& onDocument,
                           const QString& printer, int startPosition) {
    PrintRunResult result;
    // An empty queue returns before startPrintRun, so the folder is not checked and leftovers are
    // not settled.
    if (queue.isEmpty()) return result;
    PrintRun run = startPrintRun(queue, folder);
    startRunAt(run, paper, startPosition);
    for (const PrintBatch& batch : run.batches) {
        RenderedChecks rendered = renderChecks(batch.checks, paper, batch.startPosition);
        // The flag only ever turns false, so one fallback anywhere in the run is reported.
        if (!rendered.micrLoaded) result.micrLoaded = false;
        PrintedDocument done;
        done.accountName = batch.accountName;
        done.checks = batch.ids.size();
        // An empty printer name writes a file; any other name sends the batch to that printer.
        if (printer.isEmpty()) {
            done.path = finishPrintBatch(run, batch, rendered.doc);
        } else {
            done.printer = printer;
            done.job = sendPrintBatch(batch, rendered.doc, printer);
        }
        result.documents << done;
        // The callback sees the stored element, after it has joined the result. A throw from a
        // later batch still leaves earlier ones reported and marked.
        if (onDocument) onDocument(result.documents.last());
    }
    return result;
}

}  // namespace tallivo
