/*
 * Implements two read-only loan commands that render PDFs: statements, for every active loan or a
 * single one, and receipts, the payments received on one loan over a period. Both need a lender
 * profile from lenderForPrinting, load loan bundles, fill the print data and render a PdfDocument
 * written with writeFile. runStatements derives the period's start from --date when --from is
 * absent, and runReceipts keeps only the receipt lines inside its dates.
 */
#include "cli/cli.h"
#include "cli/loan_lookup.h"
#include "core/format/dates.h"
#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"
#include "loans/receipt.h"
#include "loans/receipt_document.h"
#include "loans/statement_document.h"

namespace tallivo::cli {

namespace {

/// The lender as the statements and receipts screens require it.
LenderProfile lenderForPrinting() {
    LenderProfile lender = loadLender();
    // A lender that is not set is refused as a UserError, so runCommand shows the message as it
    // stands and nothing is rendered.
    if (!lender.isSet()) throw UserError(QStringLiteral("Set your name under \"From\" first"));
    return lender;
}

int runStatements(const QCommandLineParser& p) {
    const QString outPath = required(p, QStringLiteral("out"));
    const QString date = checkedDate(p, QStringLiteral("date"), QString());
    // Default start: one month before the date, plus one day. For a date on the 15th, the period
    // starts on the 16th of the month before, so consecutive monthly statements do not overlap.
    const QString from =
        checkedDate(p, QStringLiteral("from"), addDays(addMonths(date, -1), 1));
    const LenderProfile lender = lenderForPrinting();
    QList<LoanBundle> bundles;
    if (p.isSet(QStringLiteral("loan"))) {
        LoanBundle b = bundleFor(p.value(QStringLiteral("loan")));
        // A named loan that is not active is dropped without comment and then ends in "No loans to
        // print".
        if (b.loan.status == LoanStatus::Active) bundles << b;
    } else {
        for (const Loan& l : listLoans())
            if (l.status == LoanStatus::Active)
                if (auto b = loadLoanBundle(l.id)) bundles << *b;
    }
    QList<StatementData> statements;
    for (const LoanBundle& b : bundles) statements << statementFor(b, lender, from, date);
    // No active loans exits with kNothingToDo before any file is written.
    if (statements.isEmpty()) throw Failure(kNothingToDo, QStringLiteral("No loans to print"));
    PdfDocument doc = renderStatements(statements);
    writeFile(outPath, doc.toBytes(), true);
    // The count picks singular or plural: 1 gives "1 statement", 3 gives "3 statements".
    out(QString::number(statements.size()) +
        (statements.size() == 1 ? QStringLiteral(" statement") : QStringLiteral(" statements")) +
        QStringLiteral(" written to ") + outPath);
    return kOk;
}

int runReceipts(const QCommandLineParser& p) {
    const QString outPath = required(p, QStringLiteral("out"));
    const LoanBundle b = bundleFor(required(p, QStringLiteral("loan")));
    const QString from = checkedDate(p, QStringLiteral("from"), QString());
    const QString to = checkedDate(p, QStringLiteral("to"), QString());
    const LenderProfile lender = lenderForPrinting();
    PaymentsReceivedPrint print;
    print.lender = lenderBlock(lender);
    print.borrower = borrowerBlock(b.loan);
    print.loanNumber = loanNumber(b.loan.id);
    print.from = from;
    print.to = to;
    // receiptLines is given the last possible date so it yields the loan's whole history; the
    // period is then applied here with both bounds inclusive.
    for (const ReceiptLine& line :
         receiptLines(b.terms, b.events, b.raw, QStringLiteral("9999-12-31")))
        if (line.date >= from && line.date <= to) print.lines << line;
    // escrow_enabled is stored as a number, and any non-zero value turns escrow on for the
    // printout.
    print.escrowOn = b.loan.escrow_enabled != 0;
    print.printed = todayIso();
    PdfDocument doc = renderReceiptsList(print);
    writeFile(outPath, doc.toBytes(), true);
    // The count is of the lines inside the period, not of every payment on the loan.
    out(QString::number(print.lines.size()) + QStringLiteral(" payments written to ") + outPath);
    return kOk;
}

// Gives each date option the value name DATE shown in the help text.
QCommandLineOption dateOption(const QString& name, const QString& what) {
    return QCommandLineOption(name, what, QStringLiteral("DATE"));
}

}  // namespace

Command statementsCommand() {
    return {QStringLiteral("statements"),
            QStringLiteral("--date DATE [--from DATE] [--loan L-0007] --out FILE"),
            QStringLiteral(
                "  Statements of every active loan (or one) into one PDF, as the statements "
                "screen prints\n  them. The period starts one month before DATE plus one day "
                "unless --from is given."),
            {dateOption(QStringLiteral("date"), QStringLiteral("The statement date.")),
             dateOption(QStringLiteral("from"), QStringLiteral("The first day of the period.")),
             QCommandLineOption(QStringLiteral("loan"), QStringLiteral("Only this loan."),
                                QStringLiteral("L-0007")),
             QCommandLineOption(QStringLiteral("out"), QStringLiteral("The PDF to write."),
                                QStringLiteral("FILE"))},
            {},
            DataAccess::Read,
            false,
            QStringLiteral("print the statements"),
            runStatements};
}

Command receiptsCommand() {
    return {QStringLiteral("receipts"),
            QStringLiteral("--loan L-0007 --from DATE --to DATE --out FILE"),
            QStringLiteral("  The payments received over the period, as the receipts screen "
                           "prints them."),
            {QCommandLineOption(QStringLiteral("loan"), QStringLiteral("The loan."),
                                QStringLiteral("L-0007")),
             dateOption(QStringLiteral("from"), QStringLiteral("The first day of the period.")),
             dateOption(QStringLiteral("to"), QStringLiteral("The last day of the period.")),
             QCommandLineOption(QStringLiteral("out"), QStringLiteral("The PDF to write."),
                                QStringLiteral("FILE"))},
            {},
            DataAccess::Read,
            false,
            QStringLiteral("print the receipts"),
            runReceipts};
}

}  // namespace tallivo::cli
