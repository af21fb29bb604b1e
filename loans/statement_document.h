#pragma once

#include "core/pdf/pdf_document.h"
#include "loans/loan_bundle.h"

namespace tallivo {

/// Refuses (UserError, the characters named) a statement holding text no font can draw: the
/// lender's and borrower's blocks, the message, descriptions and bills. Every renderer below
/// checks first, so stored text from before such text was refused never prints as '?'.
void checkStatementDrawable(const StatementData& statement);

/// One loan statement in a new portrait document, its payment stub at the foot of the last page.
PdfDocument renderStatement(const StatementData& statement);

/// Appends a page to `doc` and draws the statement from there (it may run onto further pages);
/// statements of several loans go one after another into one document this way.
PdfDocument& renderStatement(const StatementData& statement, PdfDocument& doc);

/// The statements one after another in one new document, each from the top of a new page.
PdfDocument renderStatements(const QList<StatementData>& statements);

/// What the payment box and the stub print for the due date: the date; "Paid in full" (box) or
/// "—" (stub) when nothing is owed; "Upon receipt" when the term's installments all lie behind
/// while the loan still owes, since then everything owed is already past due.
QString statementDueText(const StatementData& statement, bool onStub);

}  // namespace tallivo
