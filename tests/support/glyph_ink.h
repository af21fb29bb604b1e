#pragma once

// Checks what a PDF really draws, glyph by glyph, against the font file itself: the text is
// shaped with HarfBuzz and rasterised with FreeType straight from the TrueType file (no PDF, no
// subset), and the ink of the rendered page is compared with it column by column. Text
// extraction alone cannot see a letter drawn without its accent: its text layer is still right.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tallivo::test {

/// A grey raster (0 black .. 255 white), row-major.
struct GreyImage {
    int width = 0, height = 0;
    QByteArray px;
    int at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height
                   ? 255
                   : static_cast<unsigned char>(px[y * width + x]);
    }
};

/// One piece of a reference line: text shaped in one direction. A line that mixes directions is
/// given as its pieces in visual order (left to right), each shaped on its own.
struct InkPiece {
    QString text;
    bool rightToLeft = false;
};

/// Renders pieces in visual order from a TrueType file at size points and dpi: the result is the
/// ink only, with the pen's start at (originX, baseline) in the image.
struct ReferenceInk {
    GreyImage image;
    int originX = 0, baseline = 0;
};
ReferenceInk renderReference(const QString& ttfPath, const QList<InkPiece>& pieces, double size,
                             int dpi);

/// Page pixels of a PDF page rendered by pdftoppm at dpi.
GreyImage renderPage(const QByteArray& pdf, int page, int dpi);

/// The outcome of comparing a reference with the page near where the text was drawn.
struct InkComparison {
    bool matches = false;
    int dx = 0, dy = 0;    ///< shift of the best alignment from the expected place, pixels
    int worstMissing = 0;  ///< most reference ink pixels absent from the page in one column band
    int worstExtra = 0;    ///< most page ink pixels the reference lacks in one column band
    QString detail;        ///< for the failure message
};

/// Compares the reference with the page when the text's pen start is expected at (x, baseline)
/// inches. The best alignment within `searchPx` pixels is taken; then, in bands of a quarter em,
/// ink (darker than mid grey) in one image must lie within a pixel of ink in the other. A band
/// may differ by a few pixels of edge rounding, never by an accent, a hook or a letter.
InkComparison compareInk(const GreyImage& page, const ReferenceInk& ref, double xInches,
                         double baselineInches, int dpi, double size, int searchPx = 6);

/// Saves the reference and the page crop side by side (for a failing case) under
/// build/screenshots/<name>.png; returns the path.
QString saveInkPair(const GreyImage& page, const ReferenceInk& ref, const InkComparison& c,
                    double xInches, double baselineInches, int dpi, const QString& name);

}  // namespace tallivo::test
