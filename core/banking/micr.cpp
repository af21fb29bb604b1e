/*
 * Builds a check's MICR line from three fields: the auxiliary on-us field (check number), the
 * transit field (routing) and the on-us field (account). micrLine joins the fields with spaces as
 * text, and micrDisplayLine swaps the symbol letters for screen characters. micrGlyphPositions
 * instead puts each character on a numbered cell counted from the right. The grid chooses both the
 * cell where the on-us field closes and the inset of cell 1.
 */
#include "core/banking/micr.h"

namespace tallivo {

namespace {

// Letters standing for the three MICR symbols inside the line; micrDisplayLine maps these same
// letters to screen characters.
constexpr QChar kTransit = u'A';
constexpr QChar kOnUs = u'C';
constexpr QChar kDash = u'D';

// Positions (counted from the right, from 1) that hold each field's rightmost character. The
// on-us field always ends at position 32, next to the transit field; on the standard grid it
// closes in 14 so that 13 stays blank between it and the amount field.
constexpr int kTransitLeftCell = 43;
// The auxiliary field closes in cell 45, which leaves cell 44 blank between it and the transit
// field that starts at 43.
constexpr int kAuxRightCell = 45;
constexpr int kOnUsLeftmostCell = 32;

int onUsRightCell(MicrGrid grid) { return grid == MicrGrid::Standard ? 14 : 13; }
double gridInset(MicrGrid grid) { return grid == MicrGrid::Standard ? micrStandardInset : 0.0; }

// Spaces are dropped, hyphens become the dash symbol and every other character passes unchanged;
// "12-3456" gives "12D3456C".
QString onUsField(const QString& accountNumber) {
    QString f;
    for (QChar c : accountNumber) {
        if (c.isSpace()) continue;
        f.append(c == u'-' ? kDash : c);
    }
    f.append(kOnUs);
    return f;
}

QString transitField(const QString& routing) { return kTransit + routing + kTransit; }

QString auxiliaryField(qint64 checkNumber) {
    // Padded to six digits; a longer number is written whole, never cut.
    return kOnUs + QString::number(checkNumber).rightJustified(6, u'0') + kOnUs;
}

GlyphPlacement place(QChar ch, int cell, MicrGrid grid) {
    // Cell 1's right edge sits at the grid inset, and each further cell is one pitch to the left.
    // Cell 14 on the standard grid is 5/16 + 13 × 0.125 = 1.9375 in from the edge.
    return {ch, gridInset(grid) + (cell - 1) * micrPitch, cell};
}

}  // namespace

MicrGrid micrGridFromName(const QString& name) {
    return name == QLatin1String("edge") ? MicrGrid::Edge : MicrGrid::Standard;
}

// Standard: 32 - 14 + 1 = 19 cells; edge: 32 - 13 + 1 = 20.
int micrOnUsCapacity(MicrGrid grid) { return kOnUsLeftmostCell - onUsRightCell(grid) + 1; }

QString micrLine(const QString& routing, const QString& accountNumber, qint64 checkNumber) {
    return auxiliaryField(checkNumber) + u' ' + transitField(routing) + u' ' +
           onUsField(accountNumber);
}

QString micrDisplayLine(const QString& routing, const QString& accountNumber, qint64 checkNumber) {
    QString line = micrLine(routing, accountNumber, checkNumber);
    for (QChar& c : line) {
        if (c == kTransit)
            c = QChar(0x2446);
        else if (c == kOnUs)
            c = QChar(0x2448);
        else if (c == kDash)
            c = QChar(0x2449);
    }
    return line;
}

QList<GlyphPlacement> micrGlyphPositions(const QString& routing, const QString& accountNumber,
                                         qint64 checkNumber, MicrGrid grid) {
    const QString onUs = onUsField(accountNumber);
    // Only the on-us field is measured; the transit and auxiliary fields are placed whatever their
    // length.
    if (onUs.size() > micrOnUsCapacity(grid))
        throw MicrRangeError("Account number too long for the MICR on-us field");
    const QString transit = transitField(routing);
    const QString aux = auxiliaryField(checkNumber);

    QList<GlyphPlacement> out;
    out.reserve(onUs.size() + transit.size() + aux.size());
    const int n = int(onUs.size());
    const int onUsRight = onUsRightCell(grid);
    // The last character lands in onUsRight and earlier ones move left: with n = 5 on the standard
    // grid, s = 0 goes to cell 18 and s = 4 to cell 14.
    for (int s = 0; s < n; ++s) out.append(place(onUs[s], onUsRight + (n - 1 - s), grid));
    for (int s = 0; s < int(transit.size()); ++s)
        out.append(place(transit[s], kTransitLeftCell - s, grid));
    const int m = int(aux.size());
    // Right-anchored like the on-us field, so "C001001C" fills cells 52 down to 45.
    for (int s = 0; s < m; ++s) out.append(place(aux[s], kAuxRightCell + (m - 1 - s), grid));
    return out;
}

}  // namespace tallivo
