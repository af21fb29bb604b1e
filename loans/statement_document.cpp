#include "loans/statement_document.h"

#include <algorithm>
#include <vector>

#include "core/format/money.h"
#include "loans/document_ink.h"

namespace tallivo {

using namespace docink;

namespace {

constexpr double kLeft = 0.7;
constexpr double kRight = 7.8;
constexpr double kLeftWidth = 3.2;
constexpr double kRightX = 4.3;
constexpr double kRightWidth = 3.5;
constexpr double kSummaryStep = 0.155;  // label and value rows
constexpr double kActivityStep = 0.15;  // table rows
constexpr double kHeadToRows = 0.2;     // a section heading's baseline to its first row
constexpr double kSectionGap = 0.17;    // a section's last row's step to the next heading
// No baseline of the statement's content lies below this: the descenders of its 9 pt text end
// above the top of the "Detach here" caption (8.95, 7 pt), whatever page the content ends on, so
// the stub always stands on the sheet with the last lines.
constexpr double kContentEnd = 8.8;
constexpr double kTopOfContinuation = 0.7;

// The borrower's address for a #10 window envelope (9 1/2 x 4 1/8 in; window 4 1/2 x 1 1/8 in,
// 7/8 in from the left edge and 1/2 in from the bottom) holding the sheet folded in three
// (panels of 11/3 in, the top panel facing the window):
//   the window spans 2.5 to 3.625 in below the envelope's top edge;
//   the folded sheet is 3.667 in tall, so it can slide up and down about 0.45 in;
//   pushed up, the window shows 2.5 to 3.625 in of the sheet; slid down 0.45 in, 2.05 to 3.175;
//   so the lines show in either case only between 2.5 and 3.175 in from the sheet's top.
// Across, the sheet (8.5 in) can lie anywhere in the 9.5 in envelope: the window shows 0.875 to
// 4.375 in of it in every position. The block (a 10 pt name and three 9 pt lines, 0.145 in apart,
// DejaVu's taller ascent counted) spans 2.541 to 3.135 in from x 1.0: about 0.04 in clear of
// each edge of the zone.
constexpr double kAddressX = 1.0;
constexpr double kAddressName = 2.67;  // the name's baseline
constexpr double kAddressStep = 0.145;

// Draws one statement, keeping track of the page and the current baseline.
class StatementPainter {
public:
    StatementPainter(PdfDocument& doc, const StatementData& s) : doc_(doc), s_(s) {}

    void draw() {
        drawLenderAndFacts();
        drawBorrower();
        drawPaymentBox();
        drawSummary();
        drawBreakdownAndYearToDate();
        drawActivity();
        if (s_.escrow) drawEscrow(*s_.escrow);
        drawMessage();
        drawWarnings();
        drawStub();
    }

private:
    PdfDocument& doc_;
    const StatementData& s_;
    double y_ = 0;

    bool hasEscrow() const { return s_.escrow.has_value(); }

    void newPage() {
        doc_.addPage(PageOrientation::Portrait);
        y_ = kTopOfContinuation;
    }

    // Starts a new page unless baselines from y down to y + h stay above the content's end.
    void roomFor(double h) {
        if (y_ + h > kContentEnd + kEps) newPage();
    }

    void section(const QString& title, double x = kLeft, double x2 = kRight) {
        put(doc_, title, x, y_, bold(10));
        rule(doc_, x, x2, y_ + 0.06, kGreyRule, kRuleWidth);
    }

    // A label at x and its money right-aligned at x + width.
    void pair(double x, double width, double y, const QString& label, const QString& value,
              bool isBold = false) {
        const Ink ink = isBold ? bold() : regular();
        put(doc_, label, x, y, ink);
        put(doc_, value, x + width, y, right(ink));
    }
    void leftPair(double y, const QString& label, const QString& value, bool isBold = false) {
        pair(kLeft, kLeftWidth, y, label, value, isBold);
    }
    void rightPair(double y, const QString& label, const QString& value, bool isBold = false) {
        pair(kRightX, kRightWidth, y, label, value, isBold);
    }

    void drawLenderAndFacts() {
        put(doc_, s_.lender.name, kLeft, 0.65, bold(12));
        QStringList lines;
        for (const QString& l : s_.lender.lines)
            if (!l.isEmpty()) lines << l;
        if (!s_.lender.phone.isEmpty()) lines << s_.lender.phone;
        double y = 0.84;
        for (const QString& l : lines) {
            put(doc_, l, kLeft, y, regular(9));
            y += 0.15;
        }
        put(doc_, QStringLiteral("LOAN STATEMENT"), kRight, 0.65, right(bold(16)));
        const struct {
            QString label, value;
        } facts[] = {
            {QStringLiteral("Statement date"), s_.to},
            {QStringLiteral("Period"), s_.from + QStringLiteral(" to ") + s_.to},
            {QStringLiteral("Loan number"), s_.loanNumber},
            {QStringLiteral("Interest rate"),
             s_.rateLabel + QStringLiteral(" (") + s_.dayCount + QLatin1Char(')')},
        };
        double fy = 0.95;
        for (const auto& f : facts) {
            put(doc_, f.label, 5.2, fy, grey(regular()));
            put(doc_, f.value, kRight, fy, right(regular()));
            fy += 0.16;
        }
    }

    // Placed to show through the window of a #10 envelope (see kAddressX). At most three lines
    // under the name: the window holds no more.
    void drawBorrower() {
        put(doc_, s_.borrower.name, kAddressX, kAddressName, bold(10));
        double y = kAddressName;
        int n = 0;
        for (const QString& l : s_.borrower.lines) {
            if (l.isEmpty() || n == 3) continue;
            y += kAddressStep;
            put(doc_, l, kAddressX, y, regular(9));
            ++n;
        }
    }

    void drawPaymentBox() {
        box(doc_, 4.9, 1.7, kRight, 2.9);
        put(doc_, QStringLiteral("PAYMENT DUE"), 5.05, 1.92, grey(bold(8)));
        put(doc_, statementDueText(s_, false), 5.05, 2.15, bold(12));
        put(doc_, QStringLiteral("AMOUNT DUE"), 5.05, 2.4, grey(bold(8)));
        put(doc_, formatMoney(s_.due.totalCents), 5.05, 2.68, bold(16));
        if (s_.due.pastDueCents > 0)
            put(doc_, QStringLiteral("includes %1 past due").arg(formatMoney(s_.due.pastDueCents)),
                7.65, 2.68, right(regular(8)));
    }

    void drawSummary() {
        y_ = 3.42;  // below the window's address block
        section(QStringLiteral("ACCOUNT SUMMARY"));
        y_ += kHeadToRows;
        const StatementSummary& m = s_.summary;
        double left = y_;
        leftPair(left, QStringLiteral("Principal at start of period"),
                 formatMoney(m.previousPrincipal));
        left += kSummaryStep;
        leftPair(left, QStringLiteral("Principal paid"),
                 m.paymentsToPrincipal == 0
                     ? formatMoney(0)
                     : QStringLiteral("-") + formatMoney(m.paymentsToPrincipal));
        left += kSummaryStep;
        if (m.advances != 0) {
            leftPair(left, QStringLiteral("Additional advances"), formatMoney(m.advances));
            left += kSummaryStep;
        }
        leftPair(left, QStringLiteral("Principal balance"), formatMoney(m.newPrincipal), true);
        left += kSummaryStep;

        double right = y_;
        rightPair(right, QStringLiteral("Interest charged this period"),
                  formatMoney(m.interestCharged));
        right += kSummaryStep;
        rightPair(right, QStringLiteral("Interest paid this period"), formatMoney(m.interestPaid));
        right += kSummaryStep;
        rightPair(right, QStringLiteral("Interest owed (incl. accrued)"),
                  formatMoney(m.interestOwed));
        right += kSummaryStep;
        rightPair(right, QStringLiteral("Payoff amount today"), formatMoney(m.payoff), true);
        right += kSummaryStep;

        y_ = std::max(left, right) + kSectionGap;
    }

    // The payment breakdown on the left and the year's totals on the right, under headings on
    // one row: together they take the height of one.
    void drawBreakdownAndYearToDate() {
        roomFor(kHeadToRows + 4 * kSummaryStep);
        section(QStringLiteral("PAYMENT BREAKDOWN"), kLeft, kLeft + kLeftWidth);
        section(QStringLiteral("YEAR TO DATE (%1)").arg(s_.ytd.year), kRightX, kRight);
        const double top = y_ + kHeadToRows;

        double left = top;
        const AmountDue& d = s_.due;
        leftPair(left, QStringLiteral("Principal & interest"), formatMoney(d.currentPICents));
        left += kSummaryStep;
        if (hasEscrow()) {
            leftPair(left, QStringLiteral("Escrow"), formatMoney(d.currentEscrowCents));
            left += kSummaryStep;
        }
        if (d.pastDueCents > 0) {
            leftPair(left, QStringLiteral("Past due"), formatMoney(d.pastDueCents));
            left += kSummaryStep;
        }
        leftPair(left, QStringLiteral("Total amount due"), formatMoney(d.totalCents), true);
        left += kSummaryStep;
        QString scheduled =
            QStringLiteral("Scheduled payment ") + formatMoney(s_.paymentPI + s_.paymentEscrow);
        if (hasEscrow())
            scheduled += QStringLiteral(" (%1 P&I + %2 escrow)")
                             .arg(formatMoney(s_.paymentPI), formatMoney(s_.paymentEscrow));
        put(doc_, scheduled, kLeft, left, grey(regular(8)));
        left += kSummaryStep;

        double right = top;
        rightPair(right, QStringLiteral("Interest paid"), formatMoney(s_.ytd.interestPaid));
        right += kSummaryStep;
        rightPair(right, QStringLiteral("Principal paid"), formatMoney(s_.ytd.principalPaid));
        right += kSummaryStep;
        if (hasEscrow()) {
            rightPair(right, QStringLiteral("Escrow paid in"), formatMoney(s_.ytd.escrowPaid));
            right += kSummaryStep;
            rightPair(right, QStringLiteral("Escrow bills paid out"),
                      formatMoney(s_.ytd.escrowDisbursed));
            right += kSummaryStep;
        }
        y_ = std::max(left, right) + kSectionGap;
    }

    struct ActivityColumn {
        const char* head;
        double x;
        bool rightAligned;
        QString (*value)(const ScheduleLine&);
    };

    static QString cutDescription(const QString& d) {
        return d.size() > 38 ? d.left(36) + QStringLiteral("…") : d;
    }

    std::vector<ActivityColumn> activityColumns() const {
        const bool e = hasEscrow();
        std::vector<ActivityColumn> cols{
            {"Date", 0.7, false, [](const ScheduleLine& l) { return l.date; }},
            {"Description", 1.55, false,
             [](const ScheduleLine& l) { return cutDescription(l.description); }},
            {"Interest", e ? 4.3 : 4.6, true,
             [](const ScheduleLine& l) { return figure(l.chargeCents); }},
            {"Payment", e ? 5.05 : 5.5, true,
             [](const ScheduleLine& l) { return figure(l.paymentCents); }},
            {"To int.", e ? 5.7 : 6.3, true,
             [](const ScheduleLine& l) { return figure(l.toInterestCents); }},
            {"To prin.", e ? 6.4 : 7.0, true,
             [](const ScheduleLine& l) { return figure(l.toPrincipalCents); }},
        };
        if (e)
            cols.push_back({"Escrow", 7.0, true, [](const ScheduleLine& l) {
                                return figure(l.escrowCents.value_or(0));
                            }});
        cols.push_back({"Prin. bal.", 7.8, true,
                        [](const ScheduleLine& l) { return figure(l.principalBalance, true); }});
        return cols;
    }

    void drawActivity() {
        // The heading, the column heads and at least one row stay together.
        roomFor(2 * kHeadToRows);
        section(QStringLiteral("ACTIVITY THIS PERIOD"));
        y_ += kHeadToRows;
        const auto cols = activityColumns();
        for (const ActivityColumn& c : cols)
            put(doc_, QString::fromUtf8(c.head), c.x, y_,
                c.rightAligned ? right(bold(8)) : bold(8));
        y_ += kActivityStep + 0.005;
        if (s_.activity.isEmpty()) {
            put(doc_, QStringLiteral("No activity in this period."), kLeft, y_, grey(regular()));
            y_ += kActivityStep;
        }
        for (qsizetype i = 0; i < s_.activity.size(); ++i) {
            roomFor(0);
            if (i % 2 == 1) band(doc_, 0.65, y_ - 0.11, 7.2, kActivityStep);
            for (const ActivityColumn& c : cols)
                put(doc_, c.value(s_.activity[i]), c.x, y_,
                    c.rightAligned ? right(regular(8)) : regular(8));
            y_ += kActivityStep;
        }
        y_ += kSectionGap;
    }

    void drawEscrow(const StatementEscrow& e) {
        roomFor(kHeadToRows + kSummaryStep + 0.025);
        section(QStringLiteral("ESCROW ACCOUNT"));
        y_ += kHeadToRows;
        leftPair(y_, QStringLiteral("Escrow balance"), formatMoney(e.balance), true);
        rightPair(y_, QStringLiteral("Monthly escrow payment"), formatMoney(e.monthlyCents));
        y_ += kSummaryStep + 0.025;
        for (const EscrowLedgerLine& l : e.activity) {
            roomFor(0);
            put(doc_, l.date, kLeft, y_, regular(8));
            put(doc_, l.description.left(48), 1.55, y_, regular(8));
            const QString amount = l.inCents != 0 ? QStringLiteral("+") + formatCents(l.inCents)
                                                  : QStringLiteral("-") + formatCents(l.outCents);
            put(doc_, amount, 6.4, y_, right(regular(8)));
            put(doc_, formatCents(l.balance), kRight, y_, right(regular(8)));
            y_ += kActivityStep;
        }
        if (!e.upcoming.isEmpty()) {
            y_ += 0.05;
            roomFor(kActivityStep);
            put(doc_, QStringLiteral("Upcoming bills (next 3 months)"), kLeft, y_, bold(8));
            y_ += kActivityStep;
            for (const EscrowBill& b : e.upcoming) {
                roomFor(0);
                QString what = b.description;
                if (!b.payee.isEmpty()) what += QStringLiteral(" — ") + b.payee;
                put(doc_, b.date, kLeft, y_, regular(8));
                put(doc_, what.left(60), 1.55, y_, regular(8));
                put(doc_, formatCents(b.amountCents), kRight, y_, right(regular(8)));
                y_ += kActivityStep;
            }
        }
        y_ += kSectionGap;
    }

    // Line by line, so a long message continues on the next sheet rather than running into the
    // tear-off.
    void drawMessage() {
        if (s_.message.isEmpty()) return;
        const QStringList lines = wrapText(doc_, s_.message, 7.1, FontStyle::Italic, 9);
        for (const QString& line : lines) {
            roomFor(0);
            put(doc_, line, kLeft, y_, {FontStyle::Italic, 9});
            y_ += 0.15;
        }
        y_ += 0.1;
    }

    void drawWarnings() {
        if (s_.warnings.isEmpty()) return;
        roomFor(0);
        put(doc_, s_.warnings.join(QStringLiteral("; ")), kLeft, y_, grey(regular(8)));
        y_ += 0.2;
    }

    // At fixed positions at the foot of the page that holds the last lines, below the fold line
    // of the tear-off: every row above kept clear of it.
    void drawStub() {
        dashedRule(doc_, 0.3, 8.2, 9.0, kGreyStub, 0.01);
        put(doc_, QStringLiteral("Detach here and return this portion with your payment"), 4.25,
            8.95, centre(grey(regular(7))));

        put(doc_, QStringLiteral("MAKE PAYMENT TO"), kLeft, 9.25, grey(bold(7)));
        put(doc_, s_.lender.name, kLeft, 9.42, bold(9));
        const double lenderY[] = {9.57, 9.71, 9.85};
        int n = 0;
        for (const QString& l : s_.lender.lines) {
            if (l.isEmpty()) continue;
            if (n == 3) break;
            put(doc_, l, kLeft, lenderY[n++], regular(9));
        }

        put(doc_, QStringLiteral("LOAN NUMBER"), 4.1, 9.25, grey(bold(7)));
        put(doc_, s_.loanNumber, 4.1, 9.42, bold(9));
        put(doc_, s_.borrower.name, 4.1, 9.6, regular(8));

        put(doc_, QStringLiteral("DUE DATE"), 5.6, 9.25, grey(bold(7)));
        put(doc_, statementDueText(s_, true), 5.6, 9.42, bold(9));

        put(doc_, QStringLiteral("AMOUNT DUE"), 6.7, 9.25, grey(bold(7)));
        put(doc_, formatMoney(s_.due.totalCents), kRight, 9.42, right(bold(11)));

        put(doc_, QStringLiteral("AMOUNT ENCLOSED"), 4.9, 9.9, grey(bold(7)));
        rule(doc_, 6.3, kRight, 9.98, 0, kRuleWidth);
        put(doc_, QStringLiteral("$"), 6.2, 9.95, right(regular(9)));
    }
};

}  // namespace

QString statementDueText(const StatementData& s, bool onStub) {
    if (s.due.dueDate) return *s.due.dueDate;
    if (s.summary.payoff == 0) return onStub ? QStringLiteral("—") : QStringLiteral("Paid in full");
    return QStringLiteral("Upon receipt");
}

void checkStatementDrawable(const StatementData& s) {
    docink::checkDrawable(QStringLiteral("lender"), s.lender.name, s.lender.lines, s.lender.phone);
    docink::checkDrawable(QStringLiteral("borrower"), s.borrower.name, s.borrower.lines);
    checkDrawable(QStringLiteral("The statement message"), s.message);
    for (const ScheduleLine& l : s.activity)
        checkDrawable(QStringLiteral("The description"), l.description);
    if (s.escrow) {
        for (const EscrowLedgerLine& l : s.escrow->activity)
            checkDrawable(QStringLiteral("The escrow description"), l.description);
        for (const EscrowBill& b : s.escrow->upcoming) {
            checkDrawable(QStringLiteral("The bill description"), b.description);
            checkDrawable(QStringLiteral("The bill payee"), b.payee);
        }
    }
}

PdfDocument& renderStatement(const StatementData& statement, PdfDocument& doc) {
    checkStatementDrawable(statement);
    doc.addPage(PageOrientation::Portrait);
    StatementPainter(doc, statement).draw();
    return doc;
}

PdfDocument renderStatement(const StatementData& statement) {
    checkStatementDrawable(statement);
    PdfDocument doc(PageOrientation::Portrait);
    StatementPainter(doc, statement).draw();
    return doc;
}

PdfDocument renderStatements(const QList<StatementData>& statements) {
    for (const StatementData& s : statements) checkStatementDrawable(s);
    PdfDocument doc(PageOrientation::Portrait);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (i == 0)
            StatementPainter(doc, statements[i]).draw();
        else
            renderStatement(statements[i], doc);
    }
    return doc;
}

}  // namespace tallivo
