/*
 * Builds the letter-form MICR line of a check, with A, C and D for the transit, on-us and dash
 * symbols, and checks routing numbers by their weighted digit sum. The three field builders feed
 * both micrLine, which joins the fields as text, and micrGlyphPositions, which puts each character
 * in a cell counted from the check's right edge.
 */
#include "checks/micr.h"

namespace tallivo {

namespace {

constexpr QChar kTransit = u'A';
constexpr QChar kOnUs = u'C';
constexpr QChar kDash = u'D';

// Cells (counted from the check's right edge, from 1) that hold each field's rightmost character.
constexpr int kOnUsRightCell = 13;
// The transit field starts from its leftmost cell and runs rightward from here: nine digits and
// two A symbols fill cells 43 to 33.
constexpr int kTransitLeftCell = 43;
constexpr int kAuxRightCell = 45;
constexpr int kMaxOnUsLength = 20;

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

// Cell 13 lies (13 - 1) x 0.125 = 1.5 in from the edge.
GlyphPlacement place(QChar ch, int cell) { return {ch, (cell - 1) * micrPitch, cell}; }

}  // namespace

bool isValidRouting(const QString& routing) {
    if (routing.size() != 9) return false;
    static constexpr int weights[9] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        const QChar c = routing[i];
        if (c < u'0' || c > u'9') return false;
        sum += weights[i] * (c.unicode() - u'0');
    }
    // For 123456780 the weighted sum is 150, so it passes.
    return sum % 10 == 0;
}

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
                                         qint64 checkNumber) {
    const QString onUs = onUsField(accountNumber);
    // The limit counts the closing C, which leaves 19 account characters; 20 characters fill cells
    // 32 to 13.
    if (onUs.size() > kMaxOnUsLength)
        throw MicrRangeError("Account number too long for the MICR on-us field");
    const QString transit = transitField(routing);
    const QString aux = auxiliaryField(checkNumber);

    QList<GlyphPlacement> out;
    out.reserve(onUs.size() + transit.size() + aux.size());
    const int n = int(onUs.size());
    for (int s = 0; s < n; ++s) out.append(place(onUs[s], kOnUsRightCell + (n - 1 - s)));
    for (int s = 0; s < int(transit.size()); ++s)
        out.append(place(transit[s], kTransitLeftCell - s));
    const int m = int(aux.size());
    // A six-digit number fills cells 52 to 45; a longer one extends further left.
    for (int s = 0; s < m; ++s) out.append(place(aux[s], kAuxRightCell + (m - 1 - s)));
    return out;
}

}  // namespace tallivo
