// The alignment page and the arithmetic from what the user measured on it to new shifts.
#include <gtest/gtest.h>

#include <cmath>

#include "checks/alignment.h"
#include "checks/check_renderer.h"
#include "core/platform/errors.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

PaperConfig paper(double offsetX, double offsetY, const char* position = nullptr) {
    PaperConfig p;
    p.offsetX = offsetX;
    p.offsetY = offsetY;
    if (position) {
        p.checksPerPage = 1;
        p.position = QString::fromLatin1(position);
    }
    return p;
}

TEST(Alignment, MeasuresBecomeShiftsAndAMicrMargin) {
    struct Case {
        const char* name;
        PaperConfig current;
        AlignmentMeasures measured;
        double offsetX, offsetY, micrBottomMargin;
    };
    const Case cases[] = {
        {"a printer that prints where it is told", paper(0, 0), {1.0, 1.0, std::nullopt}, 0, 0,
         0.33},
        {"drifting right and down", paper(0, 0), {1.06, 1.03, std::nullopt}, -0.06, -0.03, 0.33},
        {"drifting left and up", paper(0, 0), {0.95, 0.98, std::nullopt}, 0.05, 0.02, 0.33},
        // Printed with shifts already set: they were part of what moved the cross.
        {"shifts already set", paper(0.05, -0.02), {1.07, 0.99, std::nullopt}, -0.02, -0.01,
         0.33},
        {"one per sheet, in the middle", paper(0, 0, "middle"), {1.0, 4.52, std::nullopt}, 0,
         -0.02, 0.33},
        // The baseline stands 0.06 in too high above this stock's edge: the margin comes down.
        {"baseline too high on the stock", paper(0, 0), {1.0, 1.0, 0.2475}, 0, 0, 0.27},
        {"baseline too low on the stock", paper(0, 0), {1.0, 1.0, 0.1575}, 0, 0, 0.36},
        // The printer moved everything down 0.05 in, the baseline with it: the new shift brings
        // it back, so the margin stays.
        {"baseline moved only by the printer", paper(0, 0), {1.0, 1.05, 0.1375}, 0, -0.05, 0.33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaperConfig out = alignedPaper(c.current, c.measured);
        EXPECT_NEAR(out.offsetX, c.offsetX, 1e-9);
        EXPECT_NEAR(out.offsetY, c.offsetY, 1e-9);
        EXPECT_NEAR(out.micrBottomMargin, c.micrBottomMargin, 1e-9);
        // Nothing else of the paper changes.
        EXPECT_EQ(out.checksPerPage, c.current.checksPerPage);
        EXPECT_EQ(out.marginLeft, c.current.marginLeft);
        EXPECT_EQ(out.micrFontSize, c.current.micrFontSize);
    }
}

TEST(Alignment, AMeasureFarFromTheCrossIsRefusedNotApplied) {
    const struct {
        AlignmentMeasures measured;
        const char* says;
    } cases[] = {
        {{2.0, 1.0, std::nullopt}, "from the sheet's left edge"},
        {{1.0, 0.2, std::nullopt}, "from the sheet's top edge"},
        {{1.0, 1.0, 0.9}, "above the check's bottom edge"},
        {{1.0, 1.0, -0.1}, "above the check's bottom edge"},
        {{NAN, 1.0, std::nullopt}, "from the sheet's left edge"},
    };
    for (const auto& c : cases) {
        try {
            alignedPaper(PaperConfig{}, c.measured);
            ADD_FAILURE() << "accepted " << c.says;
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String("more than half an inch")));
        }
    }
}

// A printout shifted by a printer's drift: the cross is read off the page where it landed, and
// the shifts computed from it undo the drift.
TEST(Alignment, TheCrossReadOffAShiftedPageGivesTheShiftThatUndoesIt) {
    test::TestEnv env;
    const double driftX = 0.09, driftY = -0.04;
    // The drift stands in for the printer: the page is drawn as a drifting printer puts it.
    const test::PdfText shifted = test::extractPdfText(renderAlignmentPage(paper(driftX, driftY)).toBytes());
    const QByteArray straightPdf = renderAlignmentPage(PaperConfig{}).toBytes();
    test::savePdfPagePng(straightPdf, QStringLiteral("alignment-page"));
    const test::PdfText straight = test::extractPdfText(straightPdf);
    // Cross A's label, beside the cross near the check's top-left corner (the instructions below
    // the check name the cross too).
    const auto labelA = [](const test::PdfText& t) {
        for (const test::PdfWord& w : t.all(QStringLiteral("A")))
            if (w.xMin < 2.0 && w.yMin < 2.0) return w;
        ADD_FAILURE() << "no label A";
        return test::PdfWord{};
    };
    const test::PdfWord a = labelA(shifted);
    const test::PdfWord a0 = labelA(straight);
    const AlignmentPoint meant = alignmentCrossA(PaperConfig{});
    // The label stands at the same place beside the cross on both pages.
    AlignmentMeasures m;
    m.crossX = meant.x + (a.xMin - a0.xMin);
    m.crossY = meant.y + (a.yMin - a0.yMin);
    const PaperConfig fixed = alignedPaper(PaperConfig{}, m);
    EXPECT_NEAR(fixed.offsetX, -driftX, 0.002);
    EXPECT_NEAR(fixed.offsetY, -driftY, 0.002);
    // The page names the grid positions and says what to measure.
    for (const char* w : {"14", "33", "43", "baseline"})
        EXPECT_TRUE(straight.find(QString::fromLatin1(w)).has_value()) << w;
    EXPECT_TRUE(straight.pageText(0).contains(QStringLiteral("1.000 in from the left")));
}

}  // namespace
}  // namespace tallivo
