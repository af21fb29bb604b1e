#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/pdf/pdf_document.h"
#include "loans/loan_engine.h"

namespace tallivo {

/// What heads a printed schedule: the title on every page, the borrower and the lines on the
/// first page only.
struct ScheduleHeader {
    QString title;
    QString borrower;
    QStringList lines;
};

/// An amortization schedule or loan ledger on landscape letter pages. With escrow shown, the
/// payment lines' escrowCents get their own columns. The totals line never includes escrow.
PdfDocument renderSchedule(const ScheduleHeader& header, const QList<ScheduleLine>& lines,
                           const ScheduleTotals& totals, bool escrowShown = false);

}  // namespace tallivo
