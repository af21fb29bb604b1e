// The loan documents read back from real PDFs: where each text's baseline landed, what was
// printed, grey levels and dashed lines measured on rendered pages.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "core/format/money.h"
#include "loan_test_util.h"
#include "loans/loan_fixtures.h"
#include "loans/receipt_document.h"
#include "loans/schedule_document.h"
#include "loans/statement_document.h"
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

TEST(StatementDocument, WindowAddressPaymentBoxAndStubGeometry) {
    const QByteArray pdf = renderStatement(escrowStatement()).toBytes();
    const PdfText t = extractPdfText(pdf);
    // The warnings find no room above 8.95 after the message: they and the stub go on page 2.
    ASSERT_EQ(t.pages.size(), 2);
    expectRow(t, 0, 0.65, 12, QStringLiteral("Harbor Lending LLC"), 0.7);
    expectRow(t, 0, 0.99, 9, QStringLiteral("Suite 200"), 0.7);
    expectAt(t, QStringLiteral("STATEMENT"), 7.8, 0.65, 16, true);
    EXPECT_EQ(rowText(t, 0, 1.11, 9), QStringLiteral("Period 2024-03-01 to 2024-03-31"));
    EXPECT_EQ(rowText(t, 0, 1.43, 9), QStringLiteral("Interest rate 6.5% (30/360)"));
    expectAt(t, QStringLiteral("(30/360)"), 7.8, 1.43, 9, true);
    // The address sits where a #10 window shows it.
    expectRow(t, 0, 1.95, 10, QStringLiteral("Jane Borrower"), 0.9, false, 0, 4.5);
    expectAt(t, QStringLiteral("12"), 0.9, 2.12, 10);
    expectAt(t, QStringLiteral("Salem,"), 0.9, 2.28, 10);
    EXPECT_FALSE(t.find(QStringLiteral("555-0199")));
    expectRow(t, 0, 2.15, 12, QStringLiteral("2024-04-15"), 5.05, false, 4.5);
    expectRow(t, 0, 2.68, 16, QStringLiteral("$1,060.66"), 5.05);
    EXPECT_FALSE(t.find(QStringLiteral("past")));
    // Summary, breakdown with the scheduled-payment note on the row above the total.
    EXPECT_EQ(rowText(t, 0, 3.5, 9),
              QStringLiteral("Principal at start of period $10,000.00 Interest charged this "
                             "period $50.00"));
    expectAt(t, QStringLiteral("$10,000.00"), 3.9, 3.5, 9, true);
    expectAt(t, QStringLiteral("$9,235.30"), 7.8, 3.5 + 3 * 0.17, 9, true);
    EXPECT_EQ(rowText(t, 0, 3.67, 9),
              QStringLiteral("Principal paid -$810.66 Interest paid this period $50.00"));
    const double breakdown = 3.5 + 4 * 0.17 + 0.3;
    EXPECT_NEAR(baseline(t.one(QStringLiteral("BREAKDOWN")), 10), breakdown, kTol);
    EXPECT_EQ(rowText(t, 0, breakdown + 0.25 + 0.17, 9),
              QStringLiteral("Escrow $200.00 Scheduled payment $1,060.66 ($860.66 P&I + "
                             "$200.00 escrow)"));
    EXPECT_EQ(rowText(t, 0, breakdown + 0.25 + 0.34, 9),
              QStringLiteral("Total amount due $1,060.66"));
    // Activity with the escrow column.
    const double activity = breakdown + 0.25 + 0.34 + 0.35;
    expectAt(t, QStringLiteral("ACTIVITY"), 0.7, activity, 10);
    const double row = activity + 0.25 + 0.17;
    EXPECT_EQ(rowText(t, 0, row + 0.16, 8),
              QStringLiteral("2024-03-15 Payment 860.66 50.00 810.66 200.00 9,189.34"));
    expectAt(t, QStringLiteral("9,189.34"), 7.8, row + 0.16, 8, true);
    const double escrow = row + 0.32 + 0.2;
    expectAt(t, QStringLiteral("ESCROW"), 0.7, escrow, 10);
    EXPECT_EQ(rowText(t, 0, escrow + 0.25, 9),
              QStringLiteral("Escrow balance $600.00 Monthly escrow payment $200.00"));
    EXPECT_EQ(rowText(t, 0, escrow + 0.45, 8),
              QStringLiteral("2024-03-15 Escrow portion of payment +200.00 600.00"));
    EXPECT_EQ(rowText(t, 0, escrow + 0.61, 8),
              QStringLiteral("2024-03-20 County tax -50.00 550.00"));
    expectAt(t, QStringLiteral("-50.00"), 6.4, escrow + 0.61, 8, true);
    expectAt(t, QStringLiteral("Upcoming"), 0.7, escrow + 0.77 + 0.05, 8);
    // Description and payee cut to 60 characters.
    EXPECT_EQ(rowText(t, 0, escrow + 0.98, 8),
              QStringLiteral("2024-05-01 Hazard insurance — Acme Mutual Insurance Company of the "
                             "Paci 900.00"));
    const double ytd = escrow + 1.14 + 0.2;
    EXPECT_EQ(rowText(t, 0, ytd, 10), QStringLiteral("YEAR TO DATE (2024)"));
    EXPECT_EQ(rowText(t, 0, ytd + 0.42, 9),
              QStringLiteral("Escrow paid in $600.00 Escrow bills paid out $50.00"));
    // The message wraps inside 7.1 in, in italic; the warnings follow on one grey line.
    const double message = ytd + 0.42 + 0.17 + 0.15;
    expectAt(t, QStringLiteral("Thank"), 0.7, message, 9);
    const PdfWord last = t.one(QStringLiteral("received."));
    EXPECT_NEAR(baseline(last, 9), message + 1.15 * 9 / 72.0, kTol);
    for (const PdfWord& w : t.words)
        if (std::abs(baseline(w, 9) - message) < 0.01) EXPECT_LE(w.xMax, 0.7 + 7.1 + kTol);
    expectRow(t, 1, 0.7, 8, QStringLiteral("First warning; Second warning"), 0.7);
    EXPECT_FALSE(t.find(QStringLiteral("Detach"), 0));
    bool italic = false;
    for (const auto& f : test::pdfFonts(pdf)) italic |= f.name.contains(QLatin1String("Oblique"));
    EXPECT_TRUE(italic);

    // Stub.
    const QList<PdfWord> detach = rowWords(t, 1, 8.95, 7);
    ASSERT_FALSE(detach.isEmpty());
    EXPECT_EQ(rowText(t, 1, 8.95, 7),
              QStringLiteral("Detach here and return this portion with your payment"));
    EXPECT_NEAR((detach.first().xMin + detach.last().xMax) / 2, 4.25, kTol);
    EXPECT_EQ(rowText(t, 1, 9.25, 7),
              QStringLiteral("MAKE PAYMENT TO LOAN NUMBER DUE DATE AMOUNT DUE"));
    const QList<PdfWord> heads = rowWords(t, 1, 9.25, 7);
    ASSERT_EQ(heads.size(), 9);
    EXPECT_NEAR(heads[0].xMin, 0.7, kTol);  // MAKE
    EXPECT_NEAR(heads[3].xMin, 4.1, kTol);  // LOAN
    EXPECT_NEAR(heads[5].xMin, 5.6, kTol);  // DUE
    EXPECT_NEAR(heads[7].xMin, 6.7, kTol);  // AMOUNT
    EXPECT_EQ(rowText(t, 1, 9.42, 9), QStringLiteral("Harbor Lending LLC L-0007 2024-04-15"));
    const QList<PdfWord> values = rowWords(t, 1, 9.42, 9);
    ASSERT_EQ(values.size(), 5);
    EXPECT_NEAR(values[0].xMin, 0.7, kTol);
    EXPECT_NEAR(values[3].xMin, 4.1, kTol);
    EXPECT_NEAR(values[4].xMin, 5.6, kTol);
    expectRow(t, 1, 9.42, 11, QStringLiteral("$1,060.66"), 7.8, true);
    expectRow(t, 1, 9.57, 9, QStringLiteral("500 Market Street"), 0.7);
    expectRow(t, 1, 9.71, 9, QStringLiteral("Suite 200"), 0.7);
    expectRow(t, 1, 9.85, 9, QStringLiteral("Portland, OR 97201"), 0.7);
    EXPECT_EQ(t.all(QStringLiteral("(503)")).size(), 1);  // the lender's phone, at the top only
    expectRow(t, 1, 9.6, 8, QStringLiteral("Jane Borrower"), 4.1);
    expectRow(t, 1, 9.9, 7, QStringLiteral("AMOUNT ENCLOSED"), 4.9);
    expectAt(t, QStringLiteral("$"), 6.2, 9.95, 9, true);

    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(pdf, 1, 200, &w, &h);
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
    EXPECT_EQ(rowText(t, 0, 3.67, 9),
              QStringLiteral("Principal paid $0.00 Interest paid this period $50.00"));

    StatementData late = statement();
    late.due.pastDueCents = 86066;
    late.due.piPastDue = 86066;
    late.due.totalCents = 172132;
    t = extractPdfText(renderStatement(late).toBytes());
    expectRow(t, 0, 2.68, 16, QStringLiteral("$1,721.32"), 5.05);
    expectRow(t, 0, 2.68, 8, QStringLiteral("includes $860.66 past due"), 7.65, true);
    const double rows = 3.5 + 4 * 0.17 + 0.3 + 0.25;
    // The scheduled-payment note stays on the row above the total.
    EXPECT_EQ(rowText(t, 0, rows + 0.17, 9),
              QStringLiteral("Past due $860.66 Scheduled payment $860.66"));
    EXPECT_EQ(rowText(t, 0, rows + 0.34, 9), QStringLiteral("Total amount due $1,721.32"));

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
    const double heads = 3.5 + 4 * 0.17 + 0.3 + 0.25 + 0.17 + 0.35 + 0.25;
    EXPECT_EQ(rowText(t, 0, heads + 0.17, 9), QStringLiteral("No activity in this period."));

    s = statement();
    s.activity[1].description = QStringLiteral("Payment received by wire from the First Bank");
    t = extractPdfText(renderStatement(s).toBytes());
    EXPECT_TRUE(
        rowText(t, 0, heads + 0.17 + 0.16, 8)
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
        expectRow(t, page, 1.95, 10, QStringLiteral("Jane Borrower"), 0.9, false, 0, 4.5);
        EXPECT_EQ(t.all(QString::fromLatin1(numbers[page]), page).size(), 2);  // facts and stub
        EXPECT_TRUE(t.find(QStringLiteral("Detach"), page));
    }
}

TEST(StatementDocument, ContentEndingBelowTheStubLineMovesTheStubToAPageOfItsOwn) {
    // 14 activity lines put the message at 8.68; three lines of it end at 9.23.
    StatementData s = statement();
    s.activity.clear();
    for (int i = 0; i < 14; ++i)
        s.activity << activityLine(QStringLiteral("2024-03-%1").arg(i + 10),
                                   QStringLiteral("Payment"), 0, 1000, 0, 1000, 900000 - 1000 * i);
    s.message = QStringLiteral("First line of the message\nSecond line\nThird line");
    PdfText t = extractPdfText(renderStatement(s).toBytes());
    ASSERT_EQ(t.pages.size(), 2);
    expectAt(t, QStringLiteral("First"), 0.7, 8.68, 9);
    EXPECT_FALSE(t.find(QStringLiteral("Detach"), 0));
    for (const PdfWord& w : t.words)
        if (w.page == 1) EXPECT_GT(w.yMin, 8.8) << w.text.toStdString();  // the stub alone
    expectAt(t, QStringLiteral("MAKE"), 0.7, 9.25, 7, false, 1);
    expectAt(t, QStringLiteral("2024-04-15"), 5.6, 9.42, 9, false, 1);

    // Two lines end at 9.08: the stub stays on the page.
    s.message = QStringLiteral("First line of the message\nSecond line");
    t = extractPdfText(renderStatement(s).toBytes());
    ASSERT_EQ(t.pages.size(), 1);
    expectAt(t, QStringLiteral("MAKE"), 0.7, 9.25, 7, false, 0);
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
    expectRow(t, 0, 3.5 + 3 * 0.17, 9, formatMoney(march.summary.payoff), 7.8, true, 7.0);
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
