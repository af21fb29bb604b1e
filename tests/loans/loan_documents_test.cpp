// The loan documents read back from real PDFs: where each text's baseline landed, what was
// printed, grey levels and dashed lines measured on rendered pages.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "core/format/money.h"
#include "core/platform/errors.h"
#include "loan_test_util.h"
#include "loans/loan_fixtures.h"
#include "loans/receipt_document.h"
#include "loans/schedule_document.h"
#include "loans/statement_document.h"
#include "support/glyph_ink.h"
#include "support/pdf_text.h"

using namespace tallivo;
using tallivo::test::extractPdfText;
using tallivo::test::PdfText;
using tallivo::test::PdfWord;

namespace {

constexpr double kTol = 0.004;         // inches
constexpr double kHelvAscent = 0.718;  // poppler's ascent of every Helvetica style

double baseline(const PdfWord& w, double size) { return w.yMin + kHelvAscent * size / 72.0; }

// Expects a word (the only one with that text, or the one on `page`) on a baseline, with its
// left edge (or right edge when `right`) at x.
void expectAt(const PdfText& t, const QString& word, double x, double y, double size,
              bool right = false, int page = -1) {
    SCOPED_TRACE(word.toStdString());
    const PdfWord w = t.one(word, page);
    EXPECT_NEAR(baseline(w, size), y, kTol);
    EXPECT_NEAR(right ? w.xMax : w.xMin, x, kTol);
}

// Words of one page on one baseline, left to right.
// Rows closer than 0.0125 in count as one (the receipt's two columns are 0.01 apart).
QList<PdfWord> rowWords(const PdfText& t, int page, double y, double size, double fromX = 0) {
    QList<PdfWord> row;
    for (const PdfWord& w : t.words)
        if (w.page == page && std::abs(baseline(w, size) - y) < 0.0125 && w.xMin >= fromX) row << w;
    std::sort(row.begin(), row.end(),
              [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
    return row;
}

// The words of one page on one baseline joined with spaces.
QString rowText(const PdfText& t, int page, double y, double size, double fromX = 0) {
    QStringList parts;
    for (const PdfWord& w : rowWords(t, page, y, size, fromX)) parts << w.text;
    return parts.join(QLatin1Char(' '));
}

// Expects the words on a baseline between fromX and toX to read `text`, starting at x (or ending
// there when `right`).
void expectRow(const PdfText& t, int page, double y, double size, const QString& text, double x,
               bool right = false, double fromX = 0, double toX = 99) {
    SCOPED_TRACE(text.toStdString());
    QList<PdfWord> row;
    QStringList parts;
    for (const PdfWord& w : rowWords(t, page, y, size, fromX))
        if (w.xMax <= toX) {
            row << w;
            parts << w.text;
        }
    EXPECT_EQ(parts.join(QLatin1Char(' ')).toStdString(), text.toStdString());
    if (row.isEmpty()) return;
    EXPECT_NEAR(right ? row.last().xMax : row.first().xMin, x, kTol);
}

// The darkest pixel inside a box of a page rendered in grey at `dpi`.
int darkest(const QByteArray& px, int width, int dpi, double x0, double y0, double x1, double y1) {
    int best = 255;
    for (int y = int(y0 * dpi); y < int(y1 * dpi); ++y)
        for (int x = int(x0 * dpi); x < int(x1 * dpi); ++x)
            best = std::min(best, int(static_cast<unsigned char>(px[y * width + x])));
    return best;
}

struct Runs {
    int inked = 0;       // number of dark runs
    double longest = 0;  // inches
    double gaps = 0;     // longest light run between dark ones, inches
    int darkest = 255;
};

// Dark and light runs along one pixel row from x0 to x1, darkest over the row and its neighbours.
Runs runsAlong(const QByteArray& px, int width, int dpi, double y, double x0, double x1) {
    Runs r;
    const int row = int(y * dpi);
    int run = 0, gap = 0;
    bool seenInk = false;
    for (int x = int(x0 * dpi); x <= int(x1 * dpi); ++x) {
        int v = 255;
        for (int dy = -1; dy <= 1; ++dy)
            v = std::min(v, int(static_cast<unsigned char>(px[(row + dy) * width + x])));
        r.darkest = std::min(r.darkest, v);
        if (v < 235) {
            if (run == 0) ++r.inked;
            ++run;
            if (seenInk) r.gaps = std::max(r.gaps, double(gap) / dpi);
            gap = 0;
            seenInk = true;
            r.longest = std::max(r.longest, double(run) / dpi);
        } else {
            run = 0;
            ++gap;
        }
    }
    return r;
}

AddressBlock lender() {
    return {QStringLiteral("Harbor Lending LLC"),
            {QStringLiteral("500 Market Street"), QStringLiteral("Suite 200"),
             QStringLiteral("Portland, OR 97201")},
            QStringLiteral("(503) 555-0100")};
}

AddressBlock borrower() {
    return {QStringLiteral("Jane Borrower"),
            {QStringLiteral("12 Elm Street"), QStringLiteral("Salem, OR 97301")},
            QStringLiteral("(503) 555-0199")};
}

// ----- schedule -----

QList<ScheduleLine> scheduleLines(int n) {
    QList<ScheduleLine> lines;
    for (int i = 0; i < n; ++i) {
        ScheduleLine l;
        l.date =
            QStringLiteral("20%1-%2-15").arg(25 + i / 12).arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
        l.kind = QStringLiteral("payment");
        l.description = QStringLiteral("Payment");
        l.chargeCents = 5000;
        l.paymentCents = 20000;
        l.toInterestCents = 5000;
        l.toPrincipalCents = 15000;
        l.principalBalance = 1000000 - 15000 * (i + 1);
        l.interestBalance = 0;
        lines << l;
    }
    return lines;
}

ScheduleHeader scheduleHeader() {
    return {QStringLiteral("Amortization Schedule"),
            QStringLiteral("Jane Borrower"),
            {QStringLiteral("Principal $10,000.00 at 6%"), QStringLiteral("60 payments")}};
}

TEST(ScheduleDocument, SixtyLinesBreakAfterThirtyEightAndRepeatOnlyTitleAndHeads) {
    const auto lines = scheduleLines(60);
    const QByteArray pdf =
        renderSchedule(scheduleHeader(), lines, scheduleTotals(lines), false).toBytes();
    const PdfText t = extractPdfText(pdf);
    ASSERT_EQ(t.pages.size(), 2);
    EXPECT_NEAR(t.pages[0].width, 11.0, 0.01);
    EXPECT_NEAR(t.pages[0].height, 8.5, 0.01);

    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const PdfWord w = t.one(lines[i].date);
        EXPECT_EQ(w.page, i < 38 ? 0 : 1);
        EXPECT_NEAR(baseline(w, 8), i < 38 ? 1.46 + i * 0.17 : 1.01 + (i - 38) * 0.17, kTol);
        EXPECT_NEAR(w.xMin, 0.5, kTol);
    }
    expectAt(t, QStringLiteral("Amortization"), 0.5, 0.5, 14, false, 0);
    expectAt(t, QStringLiteral("Amortization"), 0.5, 0.5, 14, false, 1);
    expectAt(t, QStringLiteral("Jane"), 0.5, 0.72, 9);
    expectRow(t, 0, 1.02, 9, QStringLiteral("60 payments"), 0.5);
    EXPECT_FALSE(t.find(QStringLiteral("Borrower"), 1));
    EXPECT_FALSE(t.find(QStringLiteral("payments"), 1));
    // Column heads: 0.1 below the cursor on page 1, below the title on page 2.
    expectAt(t, QStringLiteral("Date"), 0.5, 1.27, 8, false, 0);
    expectAt(t, QStringLiteral("Date"), 0.5, 0.82, 8, false, 1);
    expectRow(t, 1, 0.82, 8,
              QStringLiteral("Date Description Interest Payment To interest To principal "
                             "Principal bal. Interest bal."),
              10.2, true);
    // The totals line stays under the last row.
    expectRow(t, 1, 1.01 + 21 * 0.17 + 0.17 + 0.1, 8,
              QStringLiteral("Total interest $3,000.00 Total paid $12,000.00"), 0.5);
}

TEST(ScheduleDocument, ThirtyEightRowsKeepTheirTotalsOnOnePage) {
    const auto lines = scheduleLines(38);
    const PdfText t = extractPdfText(
        renderSchedule(scheduleHeader(), lines, scheduleTotals(lines), false).toBytes());
    ASSERT_EQ(t.pages.size(), 1);
    EXPECT_TRUE(rowText(t, 0, 7.75 + 0.27, 8).startsWith(QStringLiteral("Total interest")));
}

TEST(ScheduleDocument, ProjectedRowsGreyZeroCellsBlankEscrowColumns) {
    QList<ScheduleLine> lines = scheduleLines(4);
    lines[1].paymentCents = lines[1].toInterestCents = lines[1].toPrincipalCents = 0;
    lines[1].principalBalance = 0;
    lines[1].description = QStringLiteral("Interest");
    lines[0].escrowCents = 7500;
    lines[3].projected = true;
    const QByteArray pdf =
        renderSchedule(scheduleHeader(), lines, scheduleTotals(lines), true).toBytes();
    const PdfText t = extractPdfText(pdf);
    const double y0 = 1.46, y1 = 1.46 + 0.17, y3 = 1.46 + 3 * 0.17;
    // Date, Interest, P&I paid, Escrow, Total paid, To interest, To principal, both balances.
    EXPECT_EQ(rowText(t, 0, y0, 8),
              QStringLiteral("2025-01-15 Payment 50.00 200.00 75.00 275.00 50.00 150.00 "
                             "9,850.00 0.00"));
    // A zero payment: only the charge and both balances, 0 included.
    EXPECT_EQ(rowText(t, 0, y1, 8), QStringLiteral("2025-02-15 Interest 50.00 0.00 0.00"));
    EXPECT_EQ(rowText(t, 0, y3, 8).section(QLatin1Char(' '), 0, 2),
              QStringLiteral("2025-04-15 Payment (proj.)"));
    // Right-aligned heads end at their column's x; the last column passes the rule by 0.1.
    QList<double> paidEnds, balEnds;
    for (const PdfWord& w : rowWords(t, 0, 1.27, 8))
        if (w.text == QLatin1String("paid")) paidEnds << w.xMax;
    for (const PdfWord& w : t.all(QStringLiteral("bal."))) balEnds << w.xMax;
    std::sort(paidEnds.begin(), paidEnds.end());
    std::sort(balEnds.begin(), balEnds.end());
    ASSERT_EQ(paidEnds.size(), 2);
    ASSERT_EQ(balEnds.size(), 2);
    EXPECT_NEAR(paidEnds[0], 5.2, kTol);
    EXPECT_NEAR(paidEnds[1], 6.9, kTol);
    EXPECT_NEAR(balEnds[0], 9.8, kTol);
    EXPECT_NEAR(balEnds[1], 10.3, kTol);
    EXPECT_NEAR(t.one(QStringLiteral("275.00")).xMax, 6.9, kTol);
    EXPECT_NEAR(t.one(QStringLiteral("Description")).xMin, 1.3, kTol);

    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(pdf, 0, 300, &w, &h);
    ASSERT_GT(w, 0);
    const PdfWord projected = t.all(lines[3].date).first();
    const PdfWord recorded = t.one(lines[2].date);
    const int grey =
        darkest(px, w, 300, projected.xMin, projected.yMin, projected.xMax, projected.yMax);
    EXPECT_NEAR(grey, 110, 12);
    EXPECT_LT(darkest(px, w, 300, recorded.xMin, recorded.yMin, recorded.xMax, recorded.yMax), 40);
    // The band under the second row, in a gap between its cells; none under the first.
    EXPECT_NEAR(darkest(px, w, 300, 3.0, y1 - 0.08, 3.4, y1 + 0.04), 245, 3);
    EXPECT_EQ(darkest(px, w, 300, 3.0, y0 - 0.08, 3.4, y0 + 0.04), 255);
}

// ----- receipt -----

ReceiptPrint receipt() {
    ReceiptPrint r;
    r.lender = lender();
    r.borrower = borrower();
    r.loanNumber = QStringLiteral("L-0007");
    r.line.key = QStringLiteral("p12");
    r.line.date = QStringLiteral("2025-03-15");
    r.line.kind = QStringLiteral("payment");
    r.line.description = QStringLiteral("Payment");
    r.line.totalCents = 106066;
    r.line.toInterestCents = 4917;
    r.line.toPrincipalCents = 81149;
    r.line.toEscrowCents = 20000;
    r.line.principalBalance = 918851;
    r.line.interestBalance = 0;
    r.line.escrowBalance = 40000;
    r.line.memo = QStringLiteral("March check 1234");
    r.escrowOn = true;
    return r;
}

TEST(ReceiptDocument, GeometryOfAPaymentWithEscrow) {
    const QByteArray pdf = renderReceipt(receipt()).toBytes();
    const PdfText t = extractPdfText(pdf);
    ASSERT_EQ(t.pages.size(), 1);
    EXPECT_NEAR(t.pages[0].height, 11.0, 0.01);
    expectAt(t, QStringLiteral("Harbor"), 0.8, 0.7, 12);
    expectAt(t, QStringLiteral("(503)"), 0.8, 0.89 + 3 * 0.15, 9);
    expectRow(t, 0, 0.7, 16, QStringLiteral("PAYMENT RECEIPT"), 7.7, true);
    expectAt(t, QStringLiteral("R-P12"), 7.7, 1.0, 9, true);
    expectAt(t, QStringLiteral("L-0007"), 7.7, 1.34, 9, true);
    // Four lender lines end at 1.49: the block starts at 1.68 + 0.35.
    expectRow(t, 0, 2.03, 8, QStringLiteral("RECEIVED FROM"), 0.8);
    expectRow(t, 0, 2.73 - 0.72, 8, QStringLiteral("AMOUNT RECEIVED"), 4.85);
    expectAt(t, QStringLiteral("Jane"), 0.8, 2.23, 11);
    expectAt(t, QStringLiteral("Salem,"), 0.8, 2.57, 10);
    EXPECT_FALSE(t.find(QStringLiteral("555-0199")));  // the borrower's phone
    const double y = 2.73;
    expectRow(t, 0, y - 0.3, 20, QStringLiteral("$1,060.66"), 4.85);
    expectAt(t, QStringLiteral("HOW"), 0.8, y + 0.25, 10);
    const double first = y + 0.55;
    EXPECT_EQ(rowText(t, 0, first, 9),
              QStringLiteral("Interest $49.17 BALANCES AFTER THIS RECEIPT"));
    // Applied lines 0.19 apart from the heading's row; balances 0.2 below it, 0.19 apart.
    EXPECT_EQ(rowText(t, 0, first + 0.19, 9),
              QStringLiteral("Principal $811.49 Principal balance $9,188.51"));
    EXPECT_EQ(rowText(t, 0, first + 0.38, 9),
              QStringLiteral("Escrow (taxes & insurance) $200.00 Interest owed (posted) $0.00"));
    EXPECT_EQ(rowText(t, 0, first + 0.57, 9),
              QStringLiteral("Total received $1,060.66 Escrow balance $400.00"));
    expectAt(t, QStringLiteral("$811.49"), 4.2, first + 0.19, 9, true);
    expectAt(t, QStringLiteral("$9,188.51"), 7.7, first + 0.2, 9, true);
    expectAt(t, QStringLiteral("$400.00"), 7.7, first + 0.58, 9, true);
    // The balances column ends lower (0.19 below its row at first + 0.58).
    expectAt(t, QStringLiteral("Memo:"), 0.8, first + 0.77 + 0.15, 9);
    expectAt(t, QStringLiteral("Thank"), 0.8, first + 0.92 + 0.2 + 0.1, 8);

    // The amount box and the dashed cut line across the middle of the sheet.
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(pdf, 0, 200, &w, &h);
    ASSERT_GT(w, 0);
    EXPECT_LT(darkest(px, w, 200, 4.68, y - 0.5, 4.72, y - 0.45), 60);
    EXPECT_LT(darkest(px, w, 200, 6.0, y - 0.97, 6.1, y - 0.93), 60);
    const Runs cut = runsAlong(px, w, 200, 5.5, 0.25, 8.25);
    EXPECT_NEAR(cut.inked, 79, 1);  // 7.9 in at a 0.1 in period
    EXPECT_NEAR(cut.longest, 0.06, 0.011);
    EXPECT_NEAR(cut.gaps, 0.04, 0.011);
    EXPECT_GE(cut.darkest, 145);  // grey 150, never black
}

TEST(ReceiptDocument, WhollyToPrincipalWithoutEscrowAndAnEscrowDepositKey) {
    ReceiptPrint r = receipt();
    r.line.toInterestCents = 0;
    r.line.toEscrowCents = 0;
    r.line.totalCents = r.line.toPrincipalCents = 50000;
    r.line.memo.clear();
    r.escrowOn = false;
    r.line.key = QStringLiteral("e7");
    const PdfText t = extractPdfText(renderReceipt(r).toBytes());
    const double first = 2.73 + 0.55;
    EXPECT_EQ(rowText(t, 0, first, 9),
              QStringLiteral("Principal $500.00 BALANCES AFTER THIS RECEIPT"));
    EXPECT_EQ(rowText(t, 0, first + 0.19, 9),
              QStringLiteral("Total received $500.00 Principal balance $9,188.51"));
    EXPECT_EQ(rowText(t, 0, first + 0.38, 9), QStringLiteral("Interest owed (posted) $0.00"));
    EXPECT_FALSE(t.find(QStringLiteral("Escrow")));
    EXPECT_FALSE(t.find(QStringLiteral("Memo:")));
    expectAt(t, QStringLiteral("R-E7"), 7.7, 1.0, 9, true);
    // No memo: the thank-you line 0.1 below the lower end (0.19 below the last balance) + 0.15.
    expectAt(t, QStringLiteral("Thank"), 0.8, first + 0.58 + 0.15 + 0.1, 8);
}

// ----- payments received -----

PaymentsReceivedPrint paymentsList(int n, bool escrow) {
    PaymentsReceivedPrint p;
    p.lender = lender();
    p.borrower = borrower();
    p.loanNumber = QStringLiteral("L-0007");
    p.from = QStringLiteral("2025-01-01");
    p.to = QStringLiteral("2025-12-31");
    p.printed = QStringLiteral("2026-01-05");
    p.escrowOn = escrow;
    for (int i = 0; i < n; ++i) {
        ReceiptLine l = receipt().line;
        l.key = QStringLiteral("p%1").arg(i + 1);
        l.date = QStringLiteral("2025-%1-15").arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
        l.memo.clear();
        p.lines << l;
    }
    return p;
}

TEST(ReceiptsListDocument, OneLineEndsWithTotalsOfOneReceipt) {
    PaymentsReceivedPrint p = paymentsList(1, true);
    const QByteArray pdf = renderReceiptsList(p).toBytes();
    const PdfText t = extractPdfText(pdf);
    expectAt(t, QStringLiteral("PAYMENTS"), 0.6, 0.7, 15);
    expectAt(t, QStringLiteral("Harbor"), 0.6, 0.92, 10);
    EXPECT_EQ(rowText(t, 0, 1.09, 10), QStringLiteral("Jane Borrower · Loan L-0007"));
    EXPECT_EQ(rowText(t, 0, 1.26, 9),
              QStringLiteral("Period 2025-01-01 to 2025-12-31 · printed 2026-01-05"));
    expectAt(t, QStringLiteral("Date"), 0.6, 1.40, 8);
    const double row = 1.40 + 0.05 + 0.16;
    EXPECT_EQ(rowText(t, 0, row, 8.5),
              QStringLiteral("2025-01-15 Payment 1,060.66 49.17 811.49 200.00 9,188.51"));
    EXPECT_NEAR(rowWords(t, 0, row, 8.5)[2].xMax, 4.4, kTol);
    const double totals = row + 0.17 + 0.05 + 0.18;
    EXPECT_EQ(rowText(t, 0, totals, 9),
              QStringLiteral("TOTALS (1 receipt) 1,060.66 49.17 811.49 200.00"));
}

TEST(ReceiptsListDocument, NoLinesShowTheNoPaymentsLineAndZeroTotals) {
    for (bool escrow : {false, true}) {
        SCOPED_TRACE(escrow);
        const PdfText t = extractPdfText(renderReceiptsList(paymentsList(0, escrow)).toBytes());
        const double y = 1.40 + 0.05 + 0.16;
        EXPECT_EQ(rowText(t, 0, y, 9), QStringLiteral("No payments received in this period."));
        EXPECT_EQ(rowText(t, 0, y + 0.2 + 0.05 + 0.18, 9),
                  escrow ? QStringLiteral("TOTALS (0 receipts) 0.00 0.00 0.00 0.00")
                         : QStringLiteral("TOTALS (0 receipts) 0.00 0.00 0.00"));
        EXPECT_EQ(t.find(QStringLiteral("escrow")).has_value(), escrow);  // "To escrow"
    }
}

TEST(ReceiptsListDocument, DescriptionsFitWithAnEllipsisAndDepositsDropTheirMemo) {
    PaymentsReceivedPrint p = paymentsList(2, false);
    p.lines[0].memo = QStringLiteral("Paid by cashier's check from the credit union downtown");
    p.lines[1].kind = QStringLiteral("escrow_deposit");
    p.lines[1].description = QStringLiteral("Escrow deposit");
    p.lines[1].memo = QStringLiteral("Tax reserve");
    const PdfText t = extractPdfText(renderReceiptsList(p).toBytes());
    const double row = 1.61;
    const QString first = rowText(t, 0, row, 8.5);
    EXPECT_TRUE(first.startsWith(QStringLiteral("2025-01-15 Payment — Paid by")))
        << first.toStdString();
    const PdfWord cut = *std::find_if(t.words.begin(), t.words.end(), [](const PdfWord& w) {
        return w.text.endsWith(QStringLiteral("…"));
    });
    EXPECT_LE(cut.xMax - 1.5, 2.3 + 0.12);  // fitted to 2.3 in before the ellipsis
    EXPECT_GT(cut.xMax - 1.5, 2.0);
    EXPECT_TRUE(rowText(t, 0, row + 0.17, 8.5)
                    .startsWith(QStringLiteral("2025-02-15 Escrow deposit 1,060.66")));
    EXPECT_FALSE(t.find(QStringLiteral("reserve")));
}

TEST(ReceiptsListDocument, LongListsRepeatTheHeaderWithoutTheFirstPageLines) {
    const PdfText t = extractPdfText(renderReceiptsList(paymentsList(60, false)).toBytes());
    ASSERT_EQ(t.pages.size(), 2);
    // Rows from 1.61 while the row's baseline is not beyond 10.2: 51 rows on page 1.
    EXPECT_EQ(t.all(QStringLiteral("Payment"), 0).size(), 51);
    expectAt(t, QStringLiteral("PAYMENTS"), 0.6, 0.7, 15, false, 1);
    EXPECT_FALSE(t.find(QStringLiteral("Period"), 1));
    expectAt(t, QStringLiteral("Date"), 0.6, 0.92 + 0.14, 8, false, 1);
    EXPECT_TRUE(rowText(t, 1, 0.92 + 0.14 + 0.21, 8.5).startsWith(QStringLiteral("2025-04-15")));
    EXPECT_TRUE(t.find(QStringLiteral("(60"), 1));
}

// ----- statement -----

ScheduleLine activityLine(const QString& date, const QString& description, Cents charge,
                          Cents payment, Cents toInterest, Cents toPrincipal, Cents balance) {
    ScheduleLine l;
    l.date = date;
    l.kind = payment ? QStringLiteral("payment") : QStringLiteral("interest");
    l.description = description;
    l.chargeCents = charge;
    l.paymentCents = payment;
    l.toInterestCents = toInterest;
    l.toPrincipalCents = toPrincipal;
    l.principalBalance = balance;
    return l;
}

StatementData statement() {
    StatementData s;
    s.lender = lender();
    s.borrower = borrower();
    s.loanNumber = QStringLiteral("L-0007");
    s.from = QStringLiteral("2024-03-01");
    s.to = QStringLiteral("2024-03-31");
    s.rateLabel = QStringLiteral("6.5%");
    s.dayCount = QStringLiteral("30/360");
    s.paymentPI = 86066;
    s.summary = {1000000, 81066, 0, 918934, 5000, 5000, 4596, 923530};
    s.due.dueDate = QStringLiteral("2024-04-15");
    s.due.currentPICents = 86066;
    s.due.totalCents = 86066;
    s.activity = {activityLine(QStringLiteral("2024-03-15"), QStringLiteral("Interest"), 5000, 0, 0,
                               0, 1000000),
                  activityLine(QStringLiteral("2024-03-15"), QStringLiteral("Payment"), 0, 86066,
                               5000, 81066, 918934)};
    s.ytd = {QStringLiteral("2024"), 10000, 160000, 0, 0};
    return s;
}

StatementData escrowStatement() {
    StatementData s = statement();
    s.paymentEscrow = 20000;
    s.due.currentEscrowCents = 20000;
    s.due.totalCents = 106066;
    s.activity[1].escrowCents = 20000;
    StatementEscrow e;
    e.balance = 60000;
    e.monthlyCents = 20000;
    e.activity = {
        {QStringLiteral("2024-03-15"), QStringLiteral("payment"),
         QStringLiteral("Escrow portion of payment"), 20000, 0, 60000, QStringLiteral("p3")},
        {QStringLiteral("2024-03-20"), QStringLiteral("disbursement"), QStringLiteral("County tax"),
         0, 5000, 55000, QStringLiteral("e2")}};
    e.upcoming = {{QStringLiteral("2024-05-01"), 1, QStringLiteral("Hazard insurance"),
                   QStringLiteral("Acme Mutual Insurance Company of the Pacific Northwest"),
                   90000}};
    s.escrow = e;
    s.ytd.escrowPaid = 60000;
    s.ytd.escrowDisbursed = 5000;
    s.message = QStringLiteral(
        "Thank you for your payments. Our office will be closed on May 27 for Memorial Day; "
        "payments that arrive that day are credited on the date they were received.");
    s.warnings = {QStringLiteral("First warning"), QStringLiteral("Second warning")};
    return s;
}

// Steps of the statement's layout: label/value rows, table rows, a heading to its first row,
// and the last row's step to the next heading.
constexpr double kPair = 0.155, kTableRow = 0.15, kHeadRows = 0.2, kGap = 0.17;
constexpr double kSummary = 3.42;
constexpr double kSummaryRows = kSummary + kHeadRows;
constexpr double kBreakdown = kSummaryRows + 4 * kPair + kGap;

TEST(StatementDocument, WindowAddressPaymentBoxAndStubGeometry) {
    const QByteArray pdf = renderStatement(escrowStatement()).toBytes();
    const PdfText t = extractPdfText(pdf);
    // Escrow, a bill, a two-line message and the warnings all fit the one sheet with its stub.
    ASSERT_EQ(t.pages.size(), 1);
    expectRow(t, 0, 0.65, 12, QStringLiteral("Harbor Lending LLC"), 0.7);
    expectRow(t, 0, 0.99, 9, QStringLiteral("Suite 200"), 0.7);
    expectAt(t, QStringLiteral("STATEMENT"), 7.8, 0.65, 16, true);
    EXPECT_EQ(rowText(t, 0, 1.11, 9), QStringLiteral("Period 2024-03-01 to 2024-03-31"));
    EXPECT_EQ(rowText(t, 0, 1.43, 9), QStringLiteral("Interest rate 6.5% (30/360)"));
    expectAt(t, QStringLiteral("(30/360)"), 7.8, 1.43, 9, true);
    // The address sits where a #10 window shows it (the window itself: WindowEnvelope below).
    expectRow(t, 0, 2.67, 10, QStringLiteral("Jane Borrower"), 1.0, false, 0, 4.5);
    expectAt(t, QStringLiteral("12"), 1.0, 2.815, 9);
    expectAt(t, QStringLiteral("Salem,"), 1.0, 2.96, 9);
    EXPECT_FALSE(t.find(QStringLiteral("555-0199")));
    expectRow(t, 0, 2.15, 12, QStringLiteral("2024-04-15"), 5.05, false, 4.5);
    expectRow(t, 0, 2.68, 16, QStringLiteral("$1,060.66"), 5.05, false, 4.5);
    EXPECT_FALSE(t.find(QStringLiteral("past")));
    // Summary.
    expectRow(t, 0, kSummary, 10, QStringLiteral("ACCOUNT SUMMARY"), 0.7);
    EXPECT_EQ(rowText(t, 0, kSummaryRows, 9),
              QStringLiteral("Principal at start of period $10,000.00 Interest charged this "
                             "period $50.00"));
    expectAt(t, QStringLiteral("$10,000.00"), 3.9, kSummaryRows, 9, true);
    expectAt(t, QStringLiteral("$9,235.30"), 7.8, kSummaryRows + 3 * kPair, 9, true);
    EXPECT_EQ(rowText(t, 0, kSummaryRows + kPair, 9),
              QStringLiteral("Principal paid -$810.66 Interest paid this period $50.00"));
    // The breakdown on the left and the year to date on the right, under one row of headings.
    EXPECT_NEAR(baseline(t.one(QStringLiteral("BREAKDOWN")), 10), kBreakdown, kTol);
    EXPECT_EQ(rowText(t, 0, kBreakdown, 10),
              QStringLiteral("PAYMENT BREAKDOWN YEAR TO DATE (2024)"));
    expectAt(t, QStringLiteral("YEAR"), 4.3, kBreakdown, 10);
    const double rows = kBreakdown + kHeadRows;
    EXPECT_EQ(rowText(t, 0, rows, 9),
              QStringLiteral("Principal & interest $860.66 Interest paid $100.00"));
    EXPECT_EQ(rowText(t, 0, rows + kPair, 9),
              QStringLiteral("Escrow $200.00 Principal paid $1,600.00"));
    EXPECT_EQ(rowText(t, 0, rows + 2 * kPair, 9),
              QStringLiteral("Total amount due $1,060.66 Escrow paid in $600.00"));
    EXPECT_EQ(rowText(t, 0, rows + 3 * kPair, 9),
              QStringLiteral("Scheduled payment $1,060.66 ($860.66 P&I + $200.00 escrow) Escrow "
                             "bills paid out $50.00"));
    // Activity with the escrow column.
    const double activity = rows + 4 * kPair + kGap;
    expectAt(t, QStringLiteral("ACTIVITY"), 0.7, activity, 10);
    const double row = activity + kHeadRows + kTableRow + 0.005;
    EXPECT_EQ(rowText(t, 0, row + kTableRow, 8),
              QStringLiteral("2024-03-15 Payment 860.66 50.00 810.66 200.00 9,189.34"));
    expectAt(t, QStringLiteral("9,189.34"), 7.8, row + kTableRow, 8, true);
    const double escrow = row + 2 * kTableRow + kGap;
    expectAt(t, QStringLiteral("ESCROW"), 0.7, escrow, 10);
    EXPECT_EQ(rowText(t, 0, escrow + kHeadRows, 9),
              QStringLiteral("Escrow balance $600.00 Monthly escrow payment $200.00"));
    const double ledger = escrow + kHeadRows + kPair + 0.025;
    EXPECT_EQ(rowText(t, 0, ledger, 8),
              QStringLiteral("2024-03-15 Escrow portion of payment +200.00 600.00"));
    EXPECT_EQ(rowText(t, 0, ledger + kTableRow, 8),
              QStringLiteral("2024-03-20 County tax -50.00 550.00"));
    expectAt(t, QStringLiteral("-50.00"), 6.4, ledger + kTableRow, 8, true);
    const double upcoming = ledger + 2 * kTableRow + 0.05;
    expectAt(t, QStringLiteral("Upcoming"), 0.7, upcoming, 8);
    // Description and payee cut to 60 characters.
    EXPECT_EQ(rowText(t, 0, upcoming + kTableRow, 8),
              QStringLiteral("2024-05-01 Hazard insurance — Acme Mutual Insurance Company of the "
                             "Paci 900.00"));
    // The message wraps inside 7.1 in, in italic; the warnings follow on one grey line.
    const double message = upcoming + 2 * kTableRow + kGap;
    expectAt(t, QStringLiteral("Thank"), 0.7, message, 9);
    const PdfWord last = t.one(QStringLiteral("received."));
    EXPECT_NEAR(baseline(last, 9), message + 0.15, kTol);
    for (const PdfWord& w : t.words)
        if (std::abs(baseline(w, 9) - message) < 0.01) EXPECT_LE(w.xMax, 0.7 + 7.1 + kTol);
    expectRow(t, 0, message + 0.4, 8, QStringLiteral("First warning; Second warning"), 0.7);
    bool italic = false;
    for (const auto& f : test::pdfFonts(pdf)) italic |= f.name.contains(QLatin1String("Oblique"));
    EXPECT_TRUE(italic);

    // Stub.
    const int stubPage = 0;
    const QList<PdfWord> detach = rowWords(t, stubPage, 8.95, 7);
    ASSERT_FALSE(detach.isEmpty());
    EXPECT_EQ(rowText(t, stubPage, 8.95, 7),
              QStringLiteral("Detach here and return this portion with your payment"));
    EXPECT_NEAR((detach.first().xMin + detach.last().xMax) / 2, 4.25, kTol);
    EXPECT_EQ(rowText(t, stubPage, 9.25, 7),
              QStringLiteral("MAKE PAYMENT TO LOAN NUMBER DUE DATE AMOUNT DUE"));
    const QList<PdfWord> heads = rowWords(t, stubPage, 9.25, 7);
    ASSERT_EQ(heads.size(), 9);
    EXPECT_NEAR(heads[0].xMin, 0.7, kTol);  // MAKE
    EXPECT_NEAR(heads[3].xMin, 4.1, kTol);  // LOAN
    EXPECT_NEAR(heads[5].xMin, 5.6, kTol);  // DUE
    EXPECT_NEAR(heads[7].xMin, 6.7, kTol);  // AMOUNT
    EXPECT_EQ(rowText(t, stubPage, 9.42, 9),
              QStringLiteral("Harbor Lending LLC L-0007 2024-04-15"));
    const QList<PdfWord> values = rowWords(t, stubPage, 9.42, 9);
    ASSERT_EQ(values.size(), 5);
    EXPECT_NEAR(values[0].xMin, 0.7, kTol);
    EXPECT_NEAR(values[3].xMin, 4.1, kTol);
    EXPECT_NEAR(values[4].xMin, 5.6, kTol);
    expectRow(t, stubPage, 9.42, 11, QStringLiteral("$1,060.66"), 7.8, true);
    expectRow(t, stubPage, 9.57, 9, QStringLiteral("500 Market Street"), 0.7);
    expectRow(t, stubPage, 9.71, 9, QStringLiteral("Suite 200"), 0.7);
    expectRow(t, stubPage, 9.85, 9, QStringLiteral("Portland, OR 97201"), 0.7);
    EXPECT_EQ(t.all(QStringLiteral("(503)")).size(), 1);  // the lender's phone, at the top only
    expectRow(t, stubPage, 9.6, 8, QStringLiteral("Jane Borrower"), 4.1);
    expectRow(t, stubPage, 9.9, 7, QStringLiteral("AMOUNT ENCLOSED"), 4.9);
    expectAt(t, QStringLiteral("$"), 6.2, 9.95, 9, true);

    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(pdf, stubPage, 200, &w, &h);
    ASSERT_GT(w, 0);
    const Runs fold = runsAlong(px, w, 200, 9.0, 0.25, 8.25);
    EXPECT_NEAR(fold.inked, 79, 1);
    EXPECT_NEAR(fold.longest, 0.06, 0.011);
    EXPECT_NEAR(fold.gaps, 0.04, 0.011);
    EXPECT_GE(fold.darkest, 115);                                     // grey 120
    EXPECT_LT(runsAlong(px, w, 200, 9.98, 6.35, 7.75).darkest, 100);  // the line to write on
    int w0 = 0, h0 = 0;
    const QByteArray first = test::renderPdfGray(pdf, 0, 200, &w0, &h0);
    ASSERT_GT(w0, 0);
    EXPECT_LT(darkest(first, w0, 200, 4.88, 2.2, 4.92, 2.3), 60);  // payment box outline
}

TEST(StatementDocument, PaidOffPastDueAndNothingToPrincipal) {
    StatementData paid = statement();
    paid.due = {};
    paid.summary.payoff = 0;
    paid.summary.paymentsToPrincipal = 0;
    PdfText t = extractPdfText(renderStatement(paid).toBytes());
    EXPECT_EQ(rowText(t, 0, 2.15, 12, 4.5), QStringLiteral("Paid in full"));
    EXPECT_EQ(rowText(t, 0, 9.42, 9), QStringLiteral("Harbor Lending LLC L-0007 —"));
    expectRow(t, 0, 9.42, 11, QStringLiteral("$0.00"), 7.8, true);
    expectAt(t, QStringLiteral("—"), 5.6, 9.42, 9);
    EXPECT_EQ(rowText(t, 0, kSummaryRows + kPair, 9),
              QStringLiteral("Principal paid $0.00 Interest paid this period $50.00"));

    StatementData late = statement();
    late.due.pastDueCents = 86066;
    late.due.piPastDue = 86066;
    late.due.totalCents = 172132;
    t = extractPdfText(renderStatement(late).toBytes());
    expectRow(t, 0, 2.68, 16, QStringLiteral("$1,721.32"), 5.05);
    expectRow(t, 0, 2.68, 8, QStringLiteral("includes $860.66 past due"), 7.65, true);
    const double rows = kBreakdown + kHeadRows;
    // The scheduled-payment note follows the total.
    EXPECT_EQ(rowText(t, 0, rows + kPair, 9),
              QStringLiteral("Past due $860.66 Principal paid $1,600.00"));
    EXPECT_EQ(rowText(t, 0, rows + 2 * kPair, 9), QStringLiteral("Total amount due $1,721.32"));
    EXPECT_EQ(rowText(t, 0, rows + 3 * kPair, 8), QStringLiteral("Scheduled payment $860.66"));

    // Every installment behind while the loan still owes: no date to name, all of it due now.
    StatementData overdue = statement();
    overdue.due.dueDate.reset();
    overdue.due.pastDueCents = 923530;
    overdue.due.totalCents = 923530;
    t = extractPdfText(renderStatement(overdue).toBytes());
    EXPECT_EQ(rowText(t, 0, 2.15, 12, 4.5), QStringLiteral("Upon receipt"));
    EXPECT_EQ(rowText(t, 0, 9.42, 9), QStringLiteral("Harbor Lending LLC L-0007 Upon receipt"));
    expectRow(t, 0, 9.42, 11, QStringLiteral("$9,235.30"), 7.8, true);
}

TEST(StatementDocument, NoActivityAndLongDescriptionsCut) {
    StatementData s = statement();
    s.activity.clear();
    PdfText t = extractPdfText(renderStatement(s).toBytes());
    const double heads = kBreakdown + kHeadRows + 3 * kPair + kGap + kHeadRows;
    EXPECT_EQ(rowText(t, 0, heads + kTableRow + 0.005, 9),
              QStringLiteral("No activity in this period."));

    s = statement();
    s.activity[1].description = QStringLiteral("Payment received by wire from the First Bank");
    t = extractPdfText(renderStatement(s).toBytes());
    EXPECT_TRUE(
        rowText(t, 0, heads + 2 * kTableRow + 0.005, 8)
            .startsWith(QStringLiteral("2024-03-15 Payment received by wire from the Fi…")));
}

TEST(StatementDocument, ThreeStatementsEachStartOnTheTopOfAPage) {
    PdfDocument doc = renderStatement(statement());
    for (const char* number : {"L-0008", "L-0009"}) {
        StatementData s = escrowStatement();
        s.warnings.clear();
        s.loanNumber = QString::fromLatin1(number);
        PdfDocument& same = renderStatement(s, doc);
        EXPECT_EQ(&same, &doc);
    }
    const PdfText t = extractPdfText(doc.toBytes());
    ASSERT_EQ(t.pages.size(), 3);
    const char* numbers[] = {"L-0007", "L-0008", "L-0009"};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        expectAt(t, QStringLiteral("STATEMENT"), 7.8, 0.65, 16, true, page);
        expectRow(t, page, 2.67, 10, QStringLiteral("Jane Borrower"), 1.0, false, 0, 4.5);
        EXPECT_EQ(t.all(QString::fromLatin1(numbers[page]), page).size(), 2);  // facts and stub
        EXPECT_TRUE(t.find(QStringLiteral("Detach"), page));
    }
}

// The stub's caption: nothing of the statement above it may reach into it.
constexpr double kDetachTop = 8.95 - 0.718 * 7 / 72.0;

void expectNothingOverprintsTheStub(const PdfText& t) {
    for (const PdfWord& w : t.words)
        if (w.yMin < kDetachTop - 0.002) {
            EXPECT_LT(w.yMax, kDetachTop) << w.text.toStdString();
        }
}

TEST(StatementDocument, LongStatementsContinueOnASecondSheetWithTheStubAndTheLastLines) {
    StatementData s = statement();
    s.activity.clear();
    for (int i = 0; i < 40; ++i)
        s.activity << activityLine(
            QStringLiteral("2024-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
            QStringLiteral("Payment %1").arg(i + 1), 0, 1000, 0, 1000, 900000 - 1000 * i);
    s.message = QStringLiteral("First line of the message\nSecond line\nThird line\nFourth line");
    const PdfText t = extractPdfText(renderStatement(s).toBytes());
    ASSERT_EQ(t.pages.size(), 2);
    EXPECT_FALSE(t.find(QStringLiteral("Detach"), 0));
    EXPECT_TRUE(t.find(QStringLiteral("Detach"), 1));
    // The last activity lines and the message stand on the sheet with the stub.
    EXPECT_EQ(t.one(QStringLiteral("40")).page, 1);
    EXPECT_EQ(t.one(QStringLiteral("Fourth")).page, 1);
    expectAt(t, QStringLiteral("MAKE"), 0.7, 9.25, 7, false, 1);
    expectAt(t, QStringLiteral("2024-04-15"), 5.6, 9.42, 9, false, 1);
    expectNothingOverprintsTheStub(t);
    // Nothing runs below the content's end on the first sheet either.
    for (const PdfWord& w : t.words)
        if (w.page == 0) {
            EXPECT_LT(w.yMax, kDetachTop) << w.text.toStdString();
        }
}

TEST(StatementDocument, EscrowTwoBillsAMessageAndSixActivityLinesFitOneSheet) {
    StatementData s = escrowStatement();
    s.warnings.clear();
    s.activity.clear();
    for (int i = 0; i < 6; ++i) {
        ScheduleLine l =
            activityLine(QStringLiteral("2024-03-%1").arg(i + 10), QStringLiteral("Payment"), 0,
                         86066, 5000, 81066, 918934 - 1000 * i);
        l.escrowCents = 20000;
        s.activity << l;
    }
    s.escrow->upcoming << EscrowBill{QStringLiteral("2024-06-01"), 2, QStringLiteral("County tax"),
                                     QStringLiteral("Marion County"), 120000};
    const PdfText t = extractPdfText(renderStatement(s).toBytes());
    ASSERT_EQ(t.pages.size(), 1);
    EXPECT_TRUE(t.find(QStringLiteral("received.")).has_value());
    EXPECT_EQ(rowText(t, 0, 9.25, 7),
              QStringLiteral("MAKE PAYMENT TO LOAN NUMBER DUE DATE AMOUNT DUE"));
    expectNothingOverprintsTheStub(t);
    // A four-line message on the same statement goes on to a second sheet with the stub
    // rather than into the tear-off.
    s.message += QStringLiteral("\nThird line of the message\nFourth line of the message");
    const PdfText longer = extractPdfText(renderStatement(s).toBytes());
    expectNothingOverprintsTheStub(longer);
    EXPECT_EQ(longer.one(QStringLiteral("Fourth")).page, longer.pages.size() - 1);
}

TEST(StatementDocument, TheAddressShowsThroughAWindowEnvelopeWhereverTheSheetSlides) {
    // A #10 window envelope is 4 1/8 in tall; its window, 4 1/2 x 1 1/8 in, stands 7/8 in from
    // the left and 1/2 in from the bottom. The sheet folded in three (11/3 in) may lie at the
    // top of the envelope or slid down by 0.45 in; across, it may lie against either side of
    // the 9 1/2 in envelope.
    const double envelope = 4.125, windowBottom = envelope - 0.5, windowTop = windowBottom - 1.125;
    struct Zone {
        double top, bottom;
    } positions[] = {{windowTop, windowBottom}, {windowTop - 0.45, windowBottom - 0.45}};
    const double leftmost = 0.875;                       // sheet against the envelope's left
    const double rightmost = 0.875 + 4.5 - (9.5 - 8.5);  // sheet against its right

    for (const AddressBlock& who :
         {borrower(), AddressBlock{QStringLiteral("Nguyễn Văn Đức"),
                                   {QStringLiteral("Căn hộ 12, Đường Lê Lợi"),
                                    QStringLiteral("Phường Bến Nghé"),
                                    QStringLiteral("Quận 1, TP Hồ Chí Minh 700000")},
                                   {}}}) {
        StatementData s = statement();
        s.borrower = who;
        const PdfText t = extractPdfText(renderStatement(s).toBytes());
        QStringList wanted{who.name};
        wanted << who.lines;
        for (const QString& line : wanted) {
            for (const QString& word : line.split(QLatin1Char(' '))) {
                SCOPED_TRACE(word.toStdString());
                // The block's word: the one left of the payment box on the top third.
                std::optional<PdfWord> found;
                for (const PdfWord& w : t.all(word, 0))
                    if (w.xMax < 4.8 && w.yMin > 1.6 && w.yMax < 3.4) found = w;
                ASSERT_TRUE(found.has_value());
                for (const Zone& z : positions) {
                    EXPECT_GE(found->yMin, z.top);
                    EXPECT_LE(found->yMax, z.bottom);
                }
                EXPECT_GE(found->xMin, leftmost);
                EXPECT_LE(found->xMax, rightmost);
            }
        }
    }
}

TEST(StatementDocument, NamesPrintGlyphForGlyphAsTheFontDrawsThem) {
    auto ltr = [](const char* s) { return test::InkPiece{QString::fromUtf8(s), false}; };
    auto rtl = [](const char* s) { return test::InkPiece{QString::fromUtf8(s), true}; };
    const struct {
        QString typed;
        QList<test::InkPiece> visual;
    } table[] = {
        {QStringLiteral("Nguyễn Văn Đức"), {ltr("Nguyễn Văn Đức")}},
        {QStringLiteral("Hưởng Đặng"), {ltr("Hưởng Đặng")}},
        {QStringLiteral("Юлия Ёлкина"), {ltr("Юлия Ёлкина")}},
        {QStringLiteral("Όλγα Ώρα"), {ltr("Όλγα Ώρα")}},
        {QStringLiteral("Łukasz Ağaoğlu"), {ltr("Łukasz Ağaoğlu")}},
        {QStringLiteral("שלום כהן"), {rtl("שלום כהן")}},
        {QStringLiteral("محمد علي"), {rtl("محمد علي")}},
        {QStringLiteral("Apt 5 שלום"), {ltr("Apt 5 "), rtl("שלום")}},
    };
    const QString dir = QStringLiteral(TALLIVO_SOURCE_DIR "/resources/fonts/");
    constexpr int dpi = 300;
    for (const auto& row : table) {
        StatementData s = statement();
        s.borrower.name = row.typed;
        const test::GreyImage page = test::renderPage(renderStatement(s).toBytes(), 0, dpi);
        // The window's name, bold 10 pt.
        const struct {
            const char* file;
            double x, y, size;
        } spots[] = {{"DejaVuSans-Bold.ttf", 1.0, 2.67, 10}};
        for (const auto& at : spots) {
            const test::ReferenceInk ref =
                test::renderReference(dir + QString::fromLatin1(at.file), row.visual, at.size, dpi);
            const test::InkComparison c = test::compareInk(page, ref, at.x, at.y, dpi, at.size);
            EXPECT_TRUE(c.matches)
                << row.typed.toStdString() << " at " << at.y << ": " << c.detail.toStdString();
        }
    }
}

TEST(ReceiptDocument, TheAmountBoxNeverReachesIntoTheFacts) {
    ReceiptPrint r = receipt();
    r.borrower.lines.clear();
    const QByteArray pdf = renderReceipt(r).toBytes();
    const PdfText t = extractPdfText(pdf);
    const PdfWord type = t.one(QStringLiteral("Type"));
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(pdf, 0, 200, &w, &h);
    ASSERT_GT(w, 0);
    // The box's top edge: the first dark pixel down the column at x 6.0 below the facts.
    double top = 0;
    for (int y = int(1.3 * 200); y < int(3.0 * 200) && top == 0; ++y)
        if (static_cast<unsigned char>(px[y * w + int(6.0 * 200)]) < 100) top = y / 200.0;
    ASSERT_GT(top, 0);
    EXPECT_GT(top, type.yMax + 0.05);
    // The box still stands above the applied lines.
    EXPECT_LT(top, t.one(QStringLiteral("HOW")).yMin - 0.3);
}

TEST(LoanDocuments, StoredTextNoFontHasIsRefusedNamedNeverPrintedAsQuestionMarks) {
    StatementData s = statement();
    s.borrower.name = QStringLiteral("山田 Taro");
    try {
        renderStatement(s);
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The borrower name has characters that cannot be printed: 山 田"));
    }
    ReceiptPrint r = receipt();
    r.lender.lines = {QStringLiteral("東京都")};
    try {
        renderReceipt(r);
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("The lender address has characters that cannot be printed: 東 京 都"));
    }
    // What the fonts have prints as typed, the schedule included.
    ScheduleHeader h = scheduleHeader();
    h.borrower = QStringLiteral("Łukasz Świętokrzyski");
    const PdfText t = extractPdfText(renderSchedule(h, scheduleLines(2), {1, 2}).toBytes());
    EXPECT_TRUE(t.find(QStringLiteral("Świętokrzyski")).has_value()) << t.pageText(0).toStdString();
    EXPECT_FALSE(t.pageText(0).contains(QLatin1Char('?')));
}

}  // namespace

namespace {

// From recorded events through the statement record to the printed page.
TEST(StatementDocument, DrawsWhatTheStatementRecordHolds) {
    const LoanBundle b =
        test::tenThousandBundle(true, {test::loanEvent(1, "2024-02-15", "payment", 86066, 20000)});
    LenderProfile lender;
    lender.name = QStringLiteral("Pat Lender");
    const StatementData march = statementFor(b, lender, "2024-03-01", "2024-03-31");
    // Nothing paid after the term's last installment: every installment lies behind.
    const StatementData late = statementFor(b, lender, "2025-03-01", "2025-03-01");
    ASSERT_FALSE(late.due.dueDate);
    ASSERT_GT(late.summary.payoff, 0);

    const PdfText t = extractPdfText(renderStatements({march, late}).toBytes());
    ASSERT_EQ(t.pages.size(), 2);
    expectRow(t, 0, 2.15, 12, *march.due.dueDate, 5.05, false, 4.5);
    expectRow(t, 0, 2.68, 16, formatMoney(march.due.totalCents), 5.05, false, 4.5, 7.0);
    expectRow(t, 0, kSummaryRows + 3 * kPair, 9, formatMoney(march.summary.payoff), 7.8, true, 7.0);
    EXPECT_EQ(rowText(t, 1, 2.15, 12, 4.5), QStringLiteral("Upon receipt"));
    EXPECT_EQ(rowText(t, 1, 9.42, 9, 5.5), QStringLiteral("Upon receipt"));
    expectRow(t, 1, 9.42, 11, formatMoney(late.due.totalCents), 7.8, true);
    EXPECT_EQ(rowText(t, 1, 0.65, 16, 5), QStringLiteral("LOAN STATEMENT"));
}

// Pages to look at before mailing: build/screenshots/loan-<document>.png.
TEST(LoanDocumentPages, SavedForReview) {
    StatementData s = escrowStatement();
    s.warnings.clear();
    const auto lines = scheduleLines(60);
    const struct {
        const char* name;
        QByteArray pdf;
    } pages[] = {
        {"loan-statement-escrow", renderStatement(s).toBytes()},
        {"loan-receipt", renderReceipt(receipt()).toBytes()},
        {"loan-schedule",
         renderSchedule(scheduleHeader(), lines, scheduleTotals(lines), true).toBytes()},
    };
    for (const auto& p : pages) {
        const QString path = test::savePdfPagePng(p.pdf, QString::fromLatin1(p.name), 0, 100);
        EXPECT_TRUE(QFileInfo::exists(path)) << p.name;
    }
}

}  // namespace
