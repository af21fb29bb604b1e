#pragma once

#include <QString>
#include <optional>

#include "checks/paper_config.h"
#include "core/pdf/pdf_document.h"

namespace tallivo {

/// Where cross A of the alignment page is meant to land: inches from the sheet's left edge and
/// from its top edge, before any calibration shift.
struct AlignmentPoint {
    double x = 0, y = 0;
};
AlignmentPoint alignmentCrossA(const PaperConfig& paper);

/// What the user measured on the printed alignment page.
struct AlignmentMeasures {
    double crossX = 0;  ///< inches from the sheet's left edge to the centre of cross A
    double crossY = 0;  ///< inches from the sheet's top edge to the centre of cross A
    /// Held over a blank check: inches from the check's bottom edge up to the MICR baseline line.
    std::optional<double> micrBaseline;
};

/// The paper settings that make the next print land where it is meant to: the shifts move every
/// mark by the distance the printer moved cross A, and the MICR margin puts the MICR baseline
/// 3/16 in above the stock's bottom edge once the shift is applied. The page was printed with
/// `current`'s shifts, so they are part of what was measured. Throws UserError for a measure
/// more than half an inch from where the cross (or the baseline) was drawn: a misread ruler,
/// not a printer's drift.
PaperConfig alignedPaper(const PaperConfig& current, const AlignmentMeasures& measured);

/// The alignment page, for plain paper: the check's outline where the current settings put it,
/// rulers every 1/16 in along its top and left edges, crosses A, B and C, the MICR clear band,
/// the baseline and grid positions 1, 14, 33 and 43, and what to measure.
PdfDocument renderAlignmentPage(const PaperConfig& paper);

/// Writes the alignment page and opens it (or sends it to the paper's printer). Gives back the
/// notice to show.
QString printAlignmentPage(const PaperConfig& paper);

}  // namespace tallivo
