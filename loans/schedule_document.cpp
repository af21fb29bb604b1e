/*
 * Lays out loan schedule lines as a table on landscape pages, repeating the title and column heads
 * on each page and closing with a totals line. Columns come from one list chosen by whether escrow
 * is shown; each column has its head, x, alignment and a function giving a row's text, and both
 * drawHeader and the row loop walk it. Projected lines print grey and get " (proj.)" after their
 * description.
 */
#include "loans/schedule_document.h"

#include <functional>
#include <vector>

#include "core/format/money.h"
#include "loans/document_ink.h"

namespace tallivo {

using namespace docink;

namespace {

constexpr double kLeft = 0.5;
constexpr double kRuleRight = 10.2;
constexpr double kBandWidth = 9.7;
constexpr double kRowStep = 0.17;
// On landscape letter, 8.5 in tall, a row whose baseline would fall past 7.9 in starts a new page;
// the check runs before each row.
constexpr double kPageBreakBeyond = 7.9;
constexpr double kRowSize = 8.0;

struct Column {
    const char* head;
    double x;
    bool rightAligned;
    std::function<QString(const ScheduleLine&)> value;
};

QString description(const ScheduleLine& l) {
    return l.projected ? l.description + QStringLiteral(" (proj.)") : l.description;
}

std::vector<Column> columns(bool escrow) {
    auto date = [](const ScheduleLine& l) { return l.date; };
    auto charge = [](const ScheduleLine& l) { return figure(l.chargeCents); };
    auto payment = [](const ScheduleLine& l) { return figure(l.paymentCents); };
    auto toInterest = [](const ScheduleLine& l) { return figure(l.toInterestCents); };
    auto toPrincipal = [](const ScheduleLine& l) { return figure(l.toPrincipalCents); };
    auto principal = [](const ScheduleLine& l) { return figure(l.principalBalance, true); };
    auto interest = [](const ScheduleLine& l) { return figure(l.interestBalance, true); };
    if (!escrow)
        return {{"Date", 0.5, false, date},
                {"Description", 1.4, false, description},
                {"Interest", 4.9, true, charge},
                {"Payment", 5.9, true, payment},
                {"To interest", 6.9, true, toInterest},
                {"To principal", 8.0, true, toPrincipal},
                {"Principal bal.", 9.2, true, principal},
                {"Interest bal.", 10.2, true, interest}};
    return {
        {"Date", 0.5, false, date},
        {"Description", 1.3, false, description},
        {"Interest", 4.3, true, charge},
        {"P&I paid", 5.2, true, payment},
        {"Escrow", 6.0, true,
         [](const ScheduleLine& l) { return figure(l.escrowCents.value_or(0)); }},
        {"Total paid", 6.9, true,
         [](const ScheduleLine& l) { return figure(l.paymentCents + l.escrowCents.value_or(0)); }},
        {"To interest", 7.8, true, toInterest},
        {"To principal", 8.8, true, toPrincipal},
        {"Principal bal.", 9.8, true, principal},
        {"Int. bal.", 10.3, true, interest}};
}

// Draws the page's header and gives the baseline of the first row.
double drawHeader(PdfDocument& doc, const ScheduleHeader& header, const std::vector<Column>& cols,
                  bool firstPage) {
    // Example: a first page with two heading lines puts the borrower at 0.72, the lines at 0.87
    // and 1.02, the heads at 1.27, the rule at 1.32 and the first row at 1.46; a later page puts
    // the heads at 0.82 and the first row at 1.01.
    put(doc, header.title, kLeft, 0.5, bold(14));
    double y = 0.72;
    if (firstPage) {
        put(doc, header.borrower, kLeft, y, regular(9));
        y += 0.15;
        for (const QString& line : header.lines) {
            put(doc, line, kLeft, y, regular(9));
            y += 0.15;
        }
    }
    y += 0.1;
    for (const Column& c : cols) {
        Ink ink = bold(8);
        if (c.rightAligned) ink = right(ink);
        put(doc, QString::fromUtf8(c.head), c.x, y, ink);
    }
    y += 0.05;
    rule(doc, kLeft, kRuleRight, y, 0, kHeadRuleWidth);
    return y + 0.14;
}

}  // namespace

PdfDocument renderSchedule(const ScheduleHeader& header, const QList<ScheduleLine>& lines,
                           const ScheduleTotals& totals, bool escrowShown) {
    // Only the borrower is passed to the name check, with no address lines; the heading lines and
    // row descriptions are checked one by one.
    checkDrawable(QStringLiteral("borrower"), header.borrower, {});
    for (const QString& l : header.lines)
        tallivo::checkDrawable(QStringLiteral("The schedule heading"), l);
    for (const ScheduleLine& l : lines)
        tallivo::checkDrawable(QStringLiteral("The description"), l.description);
    PdfDocument doc(PageOrientation::Landscape);
    const std::vector<Column> cols = columns(escrowShown);
    double y = drawHeader(doc, header, cols, true);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (y > kPageBreakBeyond + kEps) {
            doc.addPage(PageOrientation::Landscape);
            y = drawHeader(doc, header, cols, false);
        }
        const ScheduleLine& l = lines[i];
        // Odd rows get a shaded band one row tall, from 0.11 in above the baseline; i runs across
        // pages, so the alternation carries on after a break.
        if (i % 2 == 1) band(doc, kLeft, y - 0.11, kBandWidth, kRowStep);
        for (const Column& c : cols) {
            Ink ink = regular(kRowSize);
            if (c.rightAligned) ink = right(ink);
            // Grey is applied after alignment, so projected rows keep their right alignment.
            if (l.projected) ink = grey(ink);
            put(doc, c.value(l), c.x, y, ink);
        }
        y += kRowStep;
    }
    // The totals come from the caller's ScheduleTotals, not from the drawn lines, and print 0.1 in
    // below the step after the last row.
    y += 0.1;
    put(doc,
        QStringLiteral("Total interest %1   Total paid %2")
            .arg(formatMoney(totals.interest), formatMoney(totals.paid)),
        kLeft, y, bold(8));
    return doc;
}

}  // namespace tallivo
