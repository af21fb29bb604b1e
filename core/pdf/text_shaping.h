#pragma once

// The text engine behind every PDF of the application for what the standard fonts cannot draw:
// runs are ordered with the Unicode bidirectional algorithm (FriBidi) inside a left-to-right line
// and shaped with HarfBuzz in DejaVu Sans or DejaVu Sans Bold, so marks sit on their letters,
// Arabic joins, and Hebrew and Arabic read right to left.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

struct hb_face_t;
struct hb_font_t;

namespace tallivo::text {

/// One shipped TrueType face, loaded once per process.
struct Face {
    QByteArray bytes;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;  ///< scaled to font units
    int unitsPerEm = 2048;
    QSet<char32_t> coverage;  ///< code points the face maps to a real glyph
    QByteArray postScriptName;
    // Metrics for the font descriptor, in font units.
    int ascender = 0, descender = 0, capHeight = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;

    bool valid() const { return font != nullptr; }
    /// The advance of a glyph as the font's hmtx table states it, in font units.
    int advance(uint32_t glyph) const;
};

/// DejaVu Sans (bold false) or DejaVu Sans Bold, from the application's resources or, where the
/// system provides the fonts (Debian's fonts-dejavu-core), from there. An invalid face when
/// neither has it.
const Face& face(bool bold);

/// One glyph of a shaped line, in visual order (left to right). Positions in font units.
struct Glyph {
    uint32_t id = 0;  ///< glyph index in the face
    int32_t xAdvance = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    /// The characters this glyph stands for (a cluster's text on its first glyph, empty on the
    /// others), for the document's text layer.
    QString text;
};

/// Shapes one line (no line breaks) after NFC: bidi levels with a left-to-right paragraph, runs
/// of one level and script shaped with HarfBuzz, runs placed in visual order.
std::vector<Glyph> shapeLine(const Face& face, const QString& line);

/// The line's width in font units.
int64_t lineAdvance(const std::vector<Glyph>& glyphs);

/// The characters of text (after NFC) that neither the standard fonts' WinAnsi set nor both
/// shipped faces can draw, each once, in order of first occurrence. Line breaks are allowed;
/// every other control character is undrawable.
QString undrawable(const QString& text);

/// The Windows-1252 byte of a character, or '?' when the set has none.
char winAnsiByte(char32_t cp);
/// Whether the standard fonts' WinAnsi encoding carries the character.
bool inWinAnsi(char32_t cp);

/// Whether text (after NFC) is drawn by the standard fonts alone: every character is in the
/// Windows-1252 set they encode.
bool isWinAnsi(const QString& text);

/// A subset of a face holding only the given glyphs (and the components of composite glyphs),
/// renumbered from 0 (.notdef). newIds receives, for each given glyph in order, its index in the
/// subset. Empty on failure.
QByteArray subsetFace(const Face& face, const std::vector<uint32_t>& glyphs,
                      std::vector<uint32_t>* newIds);

}  // namespace tallivo::text
