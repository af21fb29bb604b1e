#pragma once

#include <QString>

#include "core/pdf/pdf_document.h"
#include "loans/receipt.h"

namespace tallivo {

/// One payment receipt in the top half of a portrait letter sheet, with a cut line across the
/// middle.
PdfDocument renderReceipt(const ReceiptPrint& receipt);

/// The payments received in a period as a table with a totals row.
PdfDocument renderReceiptsList(const PaymentsReceivedPrint& list);

/// The "Received as" text of a list row: the description, then " — " and the memo (never for an
/// escrow deposit), shortened with "…" until it fits `width` inches in regular Helvetica 8.5 pt.
QString fittedDescription(PdfDocument& doc, const ReceiptLine& line, double width);

}  // namespace tallivo
