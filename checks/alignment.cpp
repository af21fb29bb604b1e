// The alignment page and the arithmetic that turns what the user measured on it into shifts.

#include "checks/alignment.h"

#include <cmath>

#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "checks/print_run.h"
#include "core/banking/micr.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

constexpr double kCheckWidth = 8.5;
constexpr double kCheckHeight = 3.5;
constexpr double kBaselineTarget = 3.0 / 16.0;  // where banks' readers look for the baseline
constexpr double kPlausible = 0.5;               // beyond this a measure is misread, not drift

// The check the page stands for: the first slot of a sheet of three, or the one-per-sheet
// position.
double zoneTop(const PaperConfig& p) {
    if (p.threePerPage()) return 0;
    if (p.position == QLatin1String("middle")) return kCheckHeight;
    if (p.position == QLatin1String("bottom")) return 2 * kCheckHeight;
    return 0;
}

QString inches(double v) { return QString::number(v, 'f', 3) + QStringLiteral(" in"); }

void cross(PdfDocument& doc, double x, double y, const QString& name) {
    doc.line(x - 0.25, y, x + 0.25, y);
    doc.line(x, y - 0.25, x, y + 0.25);
    doc.rect(x - 0.08, y - 0.08, 0.16, 0.16);
    doc.setFontSize(9);
    doc.text(name, x + 0.1, y + 0.1);
}

// Grid position n's right edge, from the check's right edge.
double positionFromRight(MicrGrid grid, int n) {
    return (grid == MicrGrid::Standard ? micrStandardInset : 0.0) + (n - 1) * micrPitch;
}

}  // namespace

AlignmentPoint alignmentCrossA(const PaperConfig& paper) {
    return {1.0, zoneTop(paper) + 1.0};
}

PaperConfig alignedPaper(const PaperConfig& current, const AlignmentMeasures& m) {
    const AlignmentPoint design = alignmentCrossA(current);
    // Where the old settings meant the cross to be; the printer's own drift is the rest.
    const double meantX = design.x + current.offsetX, meantY = design.y + current.offsetY;
    if (!std::isfinite(m.crossX) || std::fabs(m.crossX - meantX) > kPlausible)
        throw UserError(QStringLiteral(
            "Cross A was printed about %1 from the sheet's left edge; %2 is more than half an "
            "inch from that. Measure from the paper's left edge to the centre of cross A.")
                            .arg(inches(meantX), inches(m.crossX)));
    if (!std::isfinite(m.crossY) || std::fabs(m.crossY - meantY) > kPlausible)
        throw UserError(QStringLiteral(
            "Cross A was printed about %1 from the sheet's top edge; %2 is more than half an "
            "inch from that. Measure from the paper's top edge to the centre of cross A.")
                            .arg(inches(meantY), inches(m.crossY)));
    PaperConfig out = current;
    // Every mark moved by the distance the cross moved from where it belongs.
    out.offsetX = current.offsetX - (m.crossX - design.x);
    out.offsetY = current.offsetY - (m.crossY - design.y);
    if (m.micrBaseline) {
        const double drawn = micrBaselineAboveEdge(current);
        if (!std::isfinite(*m.micrBaseline) || *m.micrBaseline < 0 ||
            std::fabs(*m.micrBaseline - drawn) > kPlausible)
            throw UserError(QStringLiteral(
                "The MICR baseline was drawn about %1 above the check's bottom edge; %2 is more "
                "than half an inch from that. Measure from the check's bottom edge up to the "
                "baseline line.")
                                .arg(inches(drawn), inches(*m.micrBaseline)));
        // The new vertical shift moves the baseline too, by the page's whole vertical error;
        // what is left to the margin is the stock's own edge.
        const double verticalMove = m.crossY - design.y;
        const double above = drawn + (kBaselineTarget - *m.micrBaseline) - verticalMove;
        out.micrBottomMargin =
            above + PdfDocument::kTopToBaseline * current.micrFontSize / 72.0;
    }
    const auto tidy = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    out.offsetX = tidy(out.offsetX);
    out.offsetY = tidy(out.offsetY);
    out.micrBottomMargin = tidy(out.micrBottomMargin);
    return out;
}

PdfDocument renderAlignmentPage(const PaperConfig& p) {
    PdfDocument doc(PageOrientation::Portrait);
    doc.printAtActualSize();
    const double top = zoneTop(p) + p.offsetY, left = p.offsetX;
    const double bottom = top + kCheckHeight, right = left + kCheckWidth;

    doc.setDrawGray(0);
    doc.setTextGray(0);
    doc.setFont(QStringLiteral("Helvetica"));
    // The check's outline, dashed: where the settings put the check's edges.
    doc.setLineWidth(0.01);
    doc.setLineDash({0.08, 0.05});
    doc.rect(left, top, kCheckWidth, kCheckHeight);
    doc.setLineDash({});

    // Rulers every 1/16 in along the top and left edges, longer ticks at 1/8, 1/4, 1/2 and 1.
    doc.setLineWidth(0.005);
    doc.setFontSize(7);
    const auto tick = [](int sixteenths) {
        if (sixteenths % 16 == 0) return 0.25;
        if (sixteenths % 8 == 0) return 0.16;
        if (sixteenths % 4 == 0) return 0.11;
        if (sixteenths % 2 == 0) return 0.08;
        return 0.05;
    };
    for (int s = 0; s <= int(kCheckWidth * 16); ++s) {
        const double x = left + s / 16.0;
        doc.line(x, top, x, top + tick(s));
        if (s % 16 == 0 && s > 0)
            doc.text(QString::number(s / 16), x + 0.02, top + 0.17);
    }
    for (int s = 0; s <= int(kCheckHeight * 16); ++s) {
        const double y = top + s / 16.0;
        doc.line(left, y, left + tick(s), y);
        if (s % 16 == 0 && s > 0) doc.text(QString::number(s / 16), left + 0.17, y + 0.02);
    }

    // Crosses at known points: A is the one measured, B and C show a turn or a stretch.
    doc.setLineWidth(0.008);
    const AlignmentPoint a = alignmentCrossA(p);
    cross(doc, a.x + p.offsetX, a.y + p.offsetY, QStringLiteral("A"));
    cross(doc, right - 1.0, top + 1.0, QStringLiteral("B"));
    cross(doc, left + 1.0, bottom - 1.25, QStringLiteral("C"));

    // The MICR clear band, the baseline where the settings put it, and grid positions.
    const double band = bottom - 0.625;
    doc.setLineWidth(0.005);
    doc.setLineDash({0.03, 0.03});
    doc.line(left, band, right, band);
    doc.setLineDash({});
    const double baseline = bottom - micrBaselineAboveEdge(p);
    doc.setLineWidth(0.008);
    doc.line(left + 0.3, baseline, right - 0.1, baseline);
    doc.setFontSize(7);
    doc.text(QStringLiteral("MICR baseline"), left + 0.3, baseline - 0.12);
    doc.text(QStringLiteral("MICR clear band (5/8 in)"), left + 0.3, band + 0.03);
    const MicrGrid grid = micrGridFromName(p.micrGrid);
    for (int n : {1, 14, 33, 43}) {
        const double x = right - positionFromRight(grid, n);
        doc.line(x, baseline - 0.2, x, baseline + 0.05);
        doc.text(QString::number(n), x - 0.02, baseline - 0.33, {TextAlign::Right});
    }

    // What to measure, below the check.
    doc.setFontSize(10);
    doc.setFont(QStringLiteral("Helvetica"), FontStyle::Bold);
    double y = zoneTop(p) == 0 ? 4.0 : 0.6;
    doc.text(QStringLiteral("Tallivo alignment page \u2014 print on plain paper"), 0.75, y);
    doc.setFont(QStringLiteral("Helvetica"));
    const QStringList steps{
        QStringLiteral("1. Measure from the paper's left edge to the centre of cross A, and from "
                       "the paper's top edge to it."),
        QStringLiteral("   Cross A is meant to stand %1 from the left and %2 from the top.")
            .arg(inches(a.x), inches(a.y)),
        QStringLiteral("2. Optional: hold this page over a blank check against the light and "
                       "measure from the check's bottom edge"),
        QStringLiteral("   up to the MICR baseline line (the bank reads it at 3/16 in, 0.188 in)."),
        QStringLiteral("3. Type the numbers in Paper Config \u203a Align\u2026, then print a test "
                       "check."),
    };
    for (const QString& s : steps) {
        y += 0.25;
        doc.text(s, 0.75, y);
    }
    return doc;
}

QString printAlignmentPage(const PaperConfig& paper) {
    PdfDocument doc = renderAlignmentPage(paper);
    if (!paper.printTo.isEmpty()) {
        sendDocumentToPrinter(paper.printTo, doc, QStringLiteral("alignment-page"));
        return QStringLiteral("Alignment page sent to ") + paper.printTo + QLatin1Char('.');
    }
    outputPdf(doc, QStringLiteral("alignment-page"));
    return QStringLiteral("Alignment page opened. Print it at 100% / actual size on plain paper.");
}

}  // namespace tallivo
