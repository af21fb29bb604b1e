#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "core/platform/errors.h"

namespace tallivo {

/// Width of one MICR character cell in inches (eight characters per inch).
inline constexpr double micrPitch = 0.125;

/// The range error of the MICR rules. It is a UserError, so a screen that catches the refusals of
/// a print request shows its text like any other refusal.
class MicrRangeError : public UserError {
public:
    using UserError::UserError;
};

/// How the MICR positions are laid over the check. `Standard` is the banking grid: position 1
/// begins 5/16 in from the check's right (leading) edge and the on-us field closes in position
/// 14, leaving positions 1 to 13 to the amount the bank encodes later. `Edge` counts cell 1 from
/// the edge itself with the on-us field closing in cell 13, for stock and printers already
/// calibrated to that layout.
enum class MicrGrid { Standard, Edge };

/// Distance from the check's right edge to the right edge of position 1.
inline constexpr double micrStandardInset = 5.0 / 16.0;

/// The grid a stored paper setting names: "edge", or the standard grid for anything else.
MicrGrid micrGridFromName(const QString& name);

/// Where one character of the MICR line is drawn.
struct GlyphPlacement {
    QChar ch;              ///< letter form: a digit, 'A' (transit), 'C' (on-us) or 'D' (dash)
    double fromRight = 0;  ///< inches from the check's right edge to the right edge of the cell
    int cell = 0;          ///< position number counted from the right, starting at 1
};

/// The line in letter form, e.g. "C001001C A123456780A 12D3456C". Never fails, no length test.
QString micrLine(const QString& routing, const QString& accountNumber, qint64 checkNumber);

/// micrLine with A, C, D replaced by the screen characters U+2446, U+2448, U+2449.
QString micrDisplayLine(const QString& routing, const QString& accountNumber, qint64 checkNumber);

/// One record per character: the on-us field, then the transit field, then the auxiliary on-us
/// field, each left to right. Throws MicrRangeError "Account number too long for the MICR on-us
/// field" when the on-us field does not fit its positions (19 characters on the standard grid,
/// 20 on the edge grid).
QList<GlyphPlacement> micrGlyphPositions(const QString& routing, const QString& accountNumber,
                                         qint64 checkNumber, MicrGrid grid = MicrGrid::Standard);

/// The most characters the on-us field (closing symbol included) may have on a grid.
int micrOnUsCapacity(MicrGrid grid);

}  // namespace tallivo
