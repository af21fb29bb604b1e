#pragma once

#include "core/platform/errors.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tallivo {

/// Width of one MICR character cell in inches (eight characters per inch).
inline constexpr double micrPitch = 0.125;

/// The range error of the MICR rules. It is a UserError, so a screen that catches the refusals of
/// a print request shows its text like any other refusal.
class MicrRangeError : public UserError {
public:
    using UserError::UserError;
};

/// Where one character of the MICR line is drawn.
struct GlyphPlacement {
    QChar ch;          ///< letter form: a digit, 'A' (transit), 'C' (on-us) or 'D' (dash)
    double fromRight = 0;  ///< inches from the check's right edge to the right edge of the cell
    int cell = 0;          ///< cell number counted from the check's right edge, starting at 1
};

/// True for exactly nine ASCII digits whose 3-7-1 weighted sum is divisible by 10.
bool isValidRouting(const QString& routing);

/// The line in letter form, e.g. "C001001C A123456780A 12D3456C". Never fails, no length test.
QString micrLine(const QString& routing, const QString& accountNumber, qint64 checkNumber);

/// micrLine with A, C, D replaced by the screen characters U+2446, U+2448, U+2449.
QString micrDisplayLine(const QString& routing, const QString& accountNumber, qint64 checkNumber);

/// One record per character: the on-us field, then the transit field, then the auxiliary on-us
/// field, each left to right. Throws MicrRangeError "Account number too long for the MICR on-us
/// field" when the on-us field exceeds 20 characters.
QList<GlyphPlacement> micrGlyphPositions(const QString& routing, const QString& accountNumber,
                                         qint64 checkNumber);

}  // namespace tallivo
