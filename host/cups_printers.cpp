#include "host/cups_printers.h"

#include <cups/cups.h>

#include <memory>

#include "core/platform/errors.h"

namespace tallivo {

namespace {

const QString kNotRunning = QStringLiteral(
    "The printing service (CUPS) is not running on this computer, so nothing was sent to the "
    "printer.");

struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct DestFree {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

// One connection per call: the service may have been restarted between two prints, and a
// connection of our own never shares libcups' per-thread default with another caller.
Connection connect() {
    // libcups keeps the server it found first for the thread's life; asking afresh follows a
    // CUPS_SERVER or client.conf changed since.
    cupsSetServer(nullptr);
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                5000, nullptr);
    if (!http) throw UserError(kNotRunning);
    return Connection(http);
}

QString lastError() { return QString::fromUtf8(cupsLastErrorString()); }

QString quoted(const QString& printer) { return u'\u201C' + printer + u'\u201D'; }

bool unreachable(ipp_status_t status) {
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
           status == IPP_STATUS_ERROR_INTERNAL;
}

Dest destination(http_t* http, const QString& printer) {
    cups_dest_t* d = cupsGetNamedDest(http, printer.toUtf8().constData(), nullptr);
    if (d) return Dest(d);
    if (unreachable(cupsLastError())) throw UserError(kNotRunning);
    throw UserError(QStringLiteral("The printer %1 is not set up on this computer. Choose another "
                                   "in Paper Config.")
                        .arg(quoted(printer)));
}

QString option(const cups_dest_t* d, const char* name) {
    return QString::fromUtf8(cupsGetOption(name, d->num_options, d->options));
}

// What the service says of a printer that cannot take a job now, or nothing.
QString refusal(const cups_dest_t* d, const QString& printer) {
    const QString accepting = option(d, "printer-is-accepting-jobs");
    if (accepting == QLatin1String("false") || accepting == QLatin1String("0"))
        return QStringLiteral("The printer %1 is not accepting jobs. Let it accept jobs in your "
                              "printer settings, then print again.")
            .arg(quoted(printer));
    // IPP printer-state 5: stopped. A job sent now would wait in its queue unseen, so the checks
    // would be marked printed with nothing on paper.
    if (option(d, "printer-state") == QLatin1String("5")) {
        QString text = QStringLiteral("The printer %1 is paused.").arg(quoted(printer));
        const QString why = option(d, "printer-state-message");
        if (!why.isEmpty()) text += QStringLiteral(" It says: ") + why + u'.';
        return text + QStringLiteral(" Resume it in your printer settings, then print again.");
    }
    return QString();
}

QString sendFailure(const QString& printer) {
    if (unreachable(cupsLastError())) return kNotRunning;
    return QStringLiteral("The printer %1 refused the job: %2.").arg(quoted(printer), lastError());
}

void jobRequest(ipp_op_t op, int job) {
    const Connection http = connect();
    ipp_t* request = ippNewRequest(op);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippDelete(cupsDoRequest(http.get(), request, "/jobs/"));
}

}  // namespace

QList<PrinterInfo> CupsPrinters::list() {
    const Connection http = connect();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    if (count == 0 && unreachable(cupsLastError())) throw UserError(kNotRunning);
    QList<PrinterInfo> out;
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance) continue;  // saved option sets of a printer, not printers
        PrinterInfo p;
        p.name = QString::fromUtf8(dests[i].name);
        p.description = option(&dests[i], "printer-info");
        if (p.description == p.name) p.description.clear();
        p.isDefault = dests[i].is_default != 0;
        out << p;
    }
    cupsFreeDests(count, dests);
    return out;
}

int CupsPrinters::submitHeld(const QString& printer, const QByteArray& pdf, const QString& title) {
    const Connection http = connect();
    const Dest dest = destination(http.get(), printer);
    if (const QString why = refusal(dest.get(), printer); !why.isEmpty()) throw UserError(why);

    cups_option_t* options = nullptr;
    int count = 0;
    // Checks are printed at their true size: a scaled page moves the MICR line off the band
    // the bank's reader looks at.
    count = cupsAddOption("print-scaling", "none", count, &options);
    count = cupsAddOption("fit-to-page", "false", count, &options);
    count = cupsAddOption("media", "na_letter_8.5x11in", count, &options);
    count = cupsAddOption("copies", "1", count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    count = cupsAddOption("job-hold-until", "indefinite", count, &options);
    const QByteArray name = printer.toUtf8();
    const int job = cupsCreateJob(http.get(), name.constData(), title.toUtf8().constData(), count,
                                  options);
    cupsFreeOptions(count, options);
    if (job <= 0) throw UserError(sendFailure(printer));

    bool sent = cupsStartDocument(http.get(), name.constData(), job, "checks.pdf", CUPS_FORMAT_PDF,
                                  1) == HTTP_STATUS_CONTINUE;
    if (sent)
        sent = cupsWriteRequestData(http.get(), pdf.constData(), size_t(pdf.size())) ==
               HTTP_STATUS_CONTINUE;
    if (sent) sent = cupsFinishDocument(http.get(), name.constData()) == IPP_STATUS_OK;
    if (!sent) {
        const QString why = sendFailure(printer);
        cupsCancelJob2(http.get(), name.constData(), job, 0);
        throw UserError(why);
    }
    return job;
}

void CupsPrinters::release(const QString& printer, int job) {
    jobRequest(IPP_OP_RELEASE_JOB, job);
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        throw UserError(QStringLiteral("The printer %1 did not start job %2: %3.")
                            .arg(quoted(printer), QString::number(job), lastError()));
}

void CupsPrinters::cancel(const QString&, int job) {
    // Best effort: a job the service no longer knows needs no withdrawing.
    jobRequest(IPP_OP_CANCEL_JOB, job);
}

}  // namespace tallivo
