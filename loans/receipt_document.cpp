/*
 * Lays out loan receipts as PDF pages: a single receipt in the top half of a portrait sheet, and a
 * paginated table of receipts with a totals row. Both renderers check every text they will draw
 * before the document is created, then place text at fixed inch positions through the docink
 * helpers. The table is driven by one column list built per document; each column holds its head,
 * x, alignment, a function giving a row's text and an optional function picking its total, so the
 * page header, every row and the totals row all walk the same list.
 */
#include "loans/receipt_document.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/format/money.h"
#include "loans/document_ink.h"

namespace tallivo {

using namespace docink;

namespace {

// ----- one receipt -----

constexpr double kReceiptLeft = 0.8;
constexpr double kReceiptRight = 7.7;

// Draws the lender's name, then its non-empty address lines and phone 0.15 in apart from 0.89 in,
// and returns one step past the last line. Example: two address lines and a phone give 0.89 + 3 ×
// 0.15 = 1.34, which places the borrower's block.
double drawReceiptLender(PdfDocument& doc, const AddressBlock& lender) {
    put(doc, lender.name, kReceiptLeft, 0.7, bold(12));
    QStringList lines;
    for (const QString& l : lender.lines)
        if (!l.isEmpty()) lines << l;
    if (!lender.phone.isEmpty()) lines << lender.phone;
    double y = 0.89;
    for (const QString& l : lines) {
        put(doc, l, kReceiptLeft, y, regular(9));
        y += 0.15;
    }
    return y;
}

}  // namespace

PdfDocument renderReceipt(const ReceiptPrint& r) {
    const ReceiptLine& line = r.line;
    checkDrawable(QStringLiteral("lender"), r.lender.name, r.lender.lines, r.lender.phone);
    checkDrawable(QStringLiteral("borrower"), r.borrower.name, r.borrower.lines);
    tallivo::checkDrawable(QStringLiteral("The memo"), line.memo);
    tallivo::checkDrawable(QStringLiteral("The description"), line.description);
    PdfDocument doc(PageOrientation::Portrait);

    const double afterLender = drawReceiptLender(doc, r.lender);
    put(doc, QStringLiteral("PAYMENT RECEIPT"), kReceiptRight, 0.7, right(bold(16)));

    const struct {
        QString label, value;
    } facts[] = {
        {QStringLiteral("Receipt number"), QStringLiteral("R-") + line.key.toUpper()},
        {QStringLiteral("Date received"), line.date},
        {QStringLiteral("Loan number"), r.loanNumber},
        {QStringLiteral("Type"), line.description},
    };
    // The facts sit in a right-hand column; after the loop fy is one step below the last of the
    // four, 1.0 + 4 × 0.17 = 1.68.
    double fy = 1.0;
    for (const auto& f : facts) {
        put(doc, f.label, 5.0, fy, grey(regular()));
        put(doc, f.value, kReceiptRight, fy, right(regular()));
        fy += 0.17;
    }

    // 1.68 is where the facts column ends, so the borrower's block starts 0.35 in below whichever
    // column ends lower. Example: a lender ending at 1.19 gives max(1.19, 1.68) + 0.35 = 2.03.
    double y = std::max(afterLender, 1.68) + 0.35;
    put(doc, QStringLiteral("RECEIVED FROM"), kReceiptLeft, y, grey(bold(8)));
    y += 0.2;
    put(doc, r.borrower.name, kReceiptLeft, y, bold(11));
    y += 0.18;
    for (const QString& l : r.borrower.lines) {
        if (l.isEmpty()) continue;
        put(doc, l, kReceiptLeft, y, regular(10));
        y += 0.16;
    }

    // The box stands beside the borrower's block and ends 0.1 in above the row after it; with a
    // short block it would reach up into the facts, so the row moves down instead: the box's
    // top stays 0.12 in below the last fact's baseline.
    y = std::max(y, fy - 0.17 + 0.12 + 0.95);
    // The box is 0.85 in tall, from y − 0.95 to y − 0.1. Example: borrower at 2.03 with two lines
    // ends at 2.73, above the facts' floor of 1.68 − 0.17 + 0.12 + 0.95 = 2.58, so y stays 2.73
    // and the box spans 1.78 to 2.63.
    box(doc, 4.7, y - 0.95, kReceiptRight, y - 0.1);
    put(doc, QStringLiteral("AMOUNT RECEIVED"), 4.85, y - 0.72, grey(bold(8)));
    put(doc, formatMoney(line.totalCents), 4.85, y - 0.3, bold(20));

    y += 0.25;
    put(doc, QStringLiteral("HOW YOUR PAYMENT WAS APPLIED"), kReceiptLeft, y, bold(10));
    rule(doc, kReceiptLeft, kReceiptRight, y + 0.06, kGreyRule, kRuleWidth);
    // Both columns below the heading start from this baseline: the applied amounts on the left,
    // the balances heading on the right with its rows 0.2 in lower.
    const double firstRow = y + 0.3;

    double left = firstRow;
    // Each applied row puts its label at the left margin and its amount right-aligned at 4.2 in,
    // then moves its own column's baseline down.
    auto applied = [&](const QString& label, Cents cents, bool isBold) {
        const Ink ink = isBold ? bold() : regular();
        put(doc, label, kReceiptLeft, left, ink);
        put(doc, formatMoney(cents), 4.2, left, right(ink));
        left += 0.19;
    };
    // Parts of zero are left out while the total row is always drawn; an escrow deposit that only
    // has toEscrowCents shows one part row and the total.
    if (line.toInterestCents != 0) applied(QStringLiteral("Interest"), line.toInterestCents, false);
    if (line.toPrincipalCents != 0)
        applied(QStringLiteral("Principal"), line.toPrincipalCents, false);
    if (line.toEscrowCents != 0)
        applied(QStringLiteral("Escrow (taxes & insurance)"), line.toEscrowCents, false);
    applied(QStringLiteral("Total received"), line.totalCents, true);

    put(doc, QStringLiteral("BALANCES AFTER THIS RECEIPT"), 4.9, firstRow, grey(bold(8)));
    double rightY = firstRow + 0.2;
    auto balance = [&](const QString& label, Cents cents) {
        put(doc, label, 4.9, rightY, regular());
        put(doc, formatMoney(cents), kReceiptRight, rightY, right(regular()));
        rightY += 0.19;
    };
    balance(QStringLiteral("Principal balance"), line.principalBalance);
    balance(QStringLiteral("Interest owed (posted)"), line.interestBalance);
    // The escrow balance row appears only when the print asks for escrow; the principal and posted
    // interest rows always appear.
    if (r.escrowOn) balance(QStringLiteral("Escrow balance"), line.escrowBalance);

    // The memo and the closing line continue below whichever of the two columns ended lower.
    y = std::max(left, rightY) + 0.15;
    if (!line.memo.isEmpty()) {
        put(doc, QStringLiteral("Memo: ") + line.memo, kReceiptLeft, y, regular());
        y += 0.2;
    }
    put(doc,
        QStringLiteral("Thank you. This receipt shows how the amount above was applied on the "
                       "date received."),
        kReceiptLeft, y + 0.1, grey(regular(8)));

    // The dashed line at 5.5 in is the cut across the middle of an 11 in letter sheet, below the
    // receipt.
    dashedRule(doc, 0.3, 8.2, 5.5, kGreyRule, kRuleWidth);
    return doc;
}

// ----- the list of payments received -----

namespace {

constexpr double kListLeft = 0.6;
constexpr double kListRight = 7.9;
constexpr double kListRowSize = 8.5;
constexpr double kListRowStep = 0.17;
// A row whose baseline would fall past 10.2 in starts a new page; the check runs before each row
// is drawn.
constexpr double kListPageBreakBeyond = 10.2;

// value gets the document because the description column measures its text in the document's font.
struct ListColumn {
    const char* head;
    double x;
    bool rightAligned;
    std::function<QString(PdfDocument&, const ReceiptLine&)> value;
    std::function<Cents(const ReceiptTotals&)> total;  ///< empty: no total under this column
};

// With escrow, the money columns move left and the description's width shrinks from 2.3 to 1.95 in
// to make room for "To escrow" at 6.9. A right-aligned column's x is its right edge; the principal
// balance always ends at 7.9, the table's right rule.
std::vector<ListColumn> listColumns(bool escrow) {
    const double fit = escrow ? 1.95 : 2.3;
    std::vector<ListColumn> cols{
        {"Date", 0.6, false, [](PdfDocument&, const ReceiptLine& l) { return l.date; }, {}},
        {"Received as",
         1.5,
         false,
         [fit](PdfDocument& doc, const ReceiptLine& l) { return fittedDescription(doc, l, fit); },
         {}},
        {"Total received", escrow ? 4.4 : 4.9, true,
         [](PdfDocument&, const ReceiptLine& l) { return figure(l.totalCents, true); },
         [](const ReceiptTotals& t) { return t.total; }},
        {"To interest", escrow ? 5.25 : 5.9, true,
         [](PdfDocument&, const ReceiptLine& l) { return figure(l.toInterestCents); },
         [](const ReceiptTotals& t) { return t.interest; }},
        {"To principal", escrow ? 6.1 : 6.9, true,
         [](PdfDocument&, const ReceiptLine& l) { return figure(l.toPrincipalCents); },
         [](const ReceiptTotals& t) { return t.principal; }},
    };
    if (escrow)
        cols.push_back({"To escrow", 6.9, true,
                        [](PdfDocument&, const ReceiptLine& l) { return figure(l.toEscrowCents); },
                        [](const ReceiptTotals& t) { return t.escrow; }});
    cols.push_back(
        {"Principal balance",
         7.9,
         true,
         [](PdfDocument&, const ReceiptLine& l) { return figure(l.principalBalance, true); },
         {}});
    return cols;
}

// Draws the page's header and gives the baseline of the first row.
double drawListHeader(PdfDocument& doc, const PaymentsReceivedPrint& p,
                      const std::vector<ListColumn>& cols, bool firstPage) {
    put(doc, QStringLiteral("PAYMENTS RECEIVED"), kListLeft, 0.7, bold(15));
    put(doc, p.lender.name, kListLeft, 0.92, bold(10));
    double y = 0.92;
    if (firstPage) {
        put(doc, p.borrower.name + QStringLiteral(" · Loan ") + p.loanNumber, kListLeft, 1.09,
            regular(10));
        put(doc, QStringLiteral("Period %1 to %2 · printed %3").arg(p.from, p.to, p.printed),
            kListLeft, 1.26, grey(regular(9)));
        // The heads sit 0.14 in below the last header line. Example: on the first page heads at
        // 1.40, rule at 1.45, first row at 1.61; on later pages 1.06, 1.11 and 1.27.
        y = 1.26;
    }
    y += 0.14;
    for (const ListColumn& c : cols)
        put(doc, QString::fromUtf8(c.head), c.x, y, c.rightAligned ? right(bold(8)) : bold(8));
    y += 0.05;
    rule(doc, kListLeft, kListRight, y, 0, kHeadRuleWidth);
    return y + 0.16;
}

}  // namespace

// The memo is joined to the description except for escrow deposits.
QString fittedDescription(PdfDocument& doc, const ReceiptLine& line, double width) {
    QString text = line.description;
    if (!line.memo.isEmpty() && line.kind != QLatin1String("escrow_deposit"))
        text += QStringLiteral(" — ") + line.memo;
    // Sets the row font on the document itself so textWidth measures as the row will print; the
    // document keeps this font afterwards.
    doc.setFont(QStringLiteral("Helvetica"), FontStyle::Normal);
    doc.setFontSize(kListRowSize);
    bool cut = false;
    // Two characters are removed per pass; it stops once four or fewer remain, wide or not.
    while (text.size() > 4 && doc.textWidth(text) > width) {
        text.chop(2);
        cut = true;
    }
    // Trailing spaces are dropped before the ellipsis, so a cut just after " — " ends in "—…" and
    // not "— …".
    if (cut) {
        while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
        text += QStringLiteral("…");
    }
    return text;
}

PdfDocument renderReceiptsList(const PaymentsReceivedPrint& p) {
    // The list prints only names, so address lines are passed empty.
    checkDrawable(QStringLiteral("lender"), p.lender.name, {});
    checkDrawable(QStringLiteral("borrower"), p.borrower.name, {});
    for (const ReceiptLine& l : p.lines) {
        tallivo::checkDrawable(QStringLiteral("The memo"), l.memo);
        tallivo::checkDrawable(QStringLiteral("The description"), l.description);
    }
    PdfDocument doc(PageOrientation::Portrait);
    const std::vector<ListColumn> cols = listColumns(p.escrowOn);
    double y = drawListHeader(doc, p, cols, true);
    for (qsizetype i = 0; i < p.lines.size(); ++i) {
        // kEps keeps the accumulated 0.17 in steps from tripping the break through rounding.
        if (y > kListPageBreakBeyond + kEps) {
            doc.addPage(PageOrientation::Portrait);
            y = drawListHeader(doc, p, cols, false);
        }
        // Odd rows get a shaded band from 0.115 in above the baseline, one row tall; i counts
        // across pages, so the alternation carries on after a break.
        if (i % 2 == 1) band(doc, 0.57, y - 0.115, 7.36, kListRowStep);
        for (const ListColumn& c : cols) {
            const QString value = c.value(doc, p.lines[i]);
            put(doc, value, c.x, y,
                c.rightAligned ? right(regular(kListRowSize)) : regular(kListRowSize));
        }
        y += kListRowStep;
    }
    if (p.lines.isEmpty()) {
        put(doc, QStringLiteral("No payments received in this period."), kListLeft, y,
            grey(regular()));
        y += 0.2;
    }

    y += 0.05;
    rule(doc, kListLeft, kListRight, y, 0, kRuleWidth);
    y += 0.18;
    // n drives the plural: "TOTALS (1 receipt)", "TOTALS (3 receipts)", "TOTALS (0 receipts)".
    const qsizetype n = p.lines.size();
    put(doc,
        QStringLiteral("TOTALS (%1 receipt%2)")
            .arg(n)
            .arg(n == 1 ? QString() : QStringLiteral("s")),
        kListLeft, y, bold());
    // Totals are summed from the same lines; only columns with a total function print one, so
    // date, description and principal balance stay blank.
    const ReceiptTotals totals = receiptTotals(p.lines);
    for (const ListColumn& c : cols)
        if (c.total) put(doc, formatCents(c.total(totals)), c.x, y, right(bold()));
    return doc;
}

}  // namespace tallivo
