#pragma once

#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tallivo {

/// A failure inside the PDF writer (libharu's error and detail numbers in the text).
class PdfError : public std::runtime_error {
public:
    explicit PdfError(const std::string& message) : std::runtime_error(message) {}
};

enum class PageOrientation { Portrait, Landscape };
enum class TextAlign { Left, Center, Right };
/// Where the y of a text call sits: at the top of the text (baseline 0.85 x size lower) or on
/// its baseline.
enum class TextAnchor { Top, Baseline };
enum class FontStyle { Normal, Bold, Italic, BoldItalic };
enum class RectStyle { Stroke, Fill, FillStroke };

struct TextOptions {
    TextAlign align = TextAlign::Left;
    TextAnchor anchor = TextAnchor::Top;
    /// Degrees anticlockwise about the anchor point.
    double angle = 0.0;
};

/// Converts text to the Windows-1252 bytes the WinAnsi-encoded fonts draw. Characters outside
/// that set (and control characters) become '?'.
QByteArray toWinAnsi(const QString& text);

/// The characters of text (after NFC) that no font of the PDF writer can draw, each once, in the
/// order they first occur. A text of Windows-1252 characters is drawn in the standard fonts; any
/// other text is shaped in DejaVu Sans (Bold), which must carry each of its characters in both
/// weights. Line breaks are drawable; other control characters are not.
QString undrawableCharacters(const QString& text);

/// Refuses (UserError) text holding characters no font can draw, naming them:
/// "<what> has characters that cannot be printed: 山 田". The one test of every path where text
/// enters that a document may print, and of every document before it prints stored text.
void checkDrawable(const QString& what, const QString& text);
/// checkDrawable of each field (what, text) in turn; the first refusal is thrown. What a store
/// calls before it saves text that a document may print.
void checkDrawable(std::initializer_list<std::pair<QString, QString>> fields);

/// A PDF document of US letter pages, measured in inches from the top-left corner with y growing
/// downwards, over libharu. A line of text made only of Windows-1252 characters is set in the
/// current font as it is; any other line is shaped (HarfBuzz, with FriBidi ordering) in DejaVu
/// Sans, or DejaVu Sans Bold for a bold style, slanted for an italic one, and embedded as a CID
/// font subset of just the glyphs drawn, with a ToUnicode map for copying and searching. The
/// document starts with one portrait page; drawing goes to the current page (the last one added
/// unless setPage chose another). Sizes of type are in points. Every libharu failure becomes a
/// PdfError thrown from the call that caused it; the document stays usable afterwards.
class PdfDocument {
public:
    static constexpr double kLineSpacing = 1.15;  ///< multi-line text: lines 1.15 x size apart
    static constexpr double kTopToBaseline =
        0.85;  ///< text placed by top: baseline 0.85 x size lower

    explicit PdfDocument(PageOrientation firstPage = PageOrientation::Portrait);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    PdfDocument(PdfDocument&& other) noexcept;
    PdfDocument& operator=(PdfDocument&& other) noexcept;

    // Pages
    void addPage(PageOrientation orientation = PageOrientation::Portrait);
    int pageCount() const;
    /// Makes page `index` (from 0) the one drawn on.
    void setPage(int index);
    int currentPage() const { return current_; }
    double pageWidth() const;   ///< inches, of the current page
    double pageHeight() const;  ///< inches, of the current page

    // Fonts. Families "Helvetica", "Courier" and "Times" are built in (case-insensitive); others
    // come from addTrueTypeFont.
    void setFont(const QString& family, FontStyle style = FontStyle::Normal);
    void setFontSize(double points);
    double fontSize() const { return fontSize_; }
    QString fontFamily() const { return fontFamily_; }
    /// Width in inches of text (its widest line) in the current font and size.
    double textWidth(const QString& text) const;
    /// Embeds a TrueType font given as bytes under a family name and style. Returns false (and
    /// leaves the document usable) when the bytes are not a font the writer accepts.
    bool addTrueTypeFont(const QByteArray& ttf, const QString& family,
                         FontStyle style = FontStyle::Normal);
    // Colours (components 0..1). Text is drawn in the text colour, rectangles filled in the fill
    // colour, lines and outlines in the draw colour.
    void setTextGray(double g) { textColor_ = {g, g, g}; }
    void setTextRgb(double r, double g, double b) { textColor_ = {r, g, b}; }
    void setDrawGray(double g) { drawColor_ = {g, g, g}; }
    void setDrawRgb(double r, double g, double b) { drawColor_ = {r, g, b}; }
    void setFillGray(double g) { fillColor_ = {g, g, g}; }
    void setFillRgb(double r, double g, double b) { fillColor_ = {r, g, b}; }

    // Lines
    void setLineWidth(double inches) { lineWidth_ = inches; }
    double lineWidth() const { return lineWidth_; }
    /// Dash pattern in inches (on, off, ...); empty for solid lines.
    void setLineDash(std::vector<double> inches, double phaseInches = 0.0);

    // Drawing
    /// Draws text at (x, y). Lines separated by '\n' are set 1.15 x size apart, each aligned on x.
    /// A type size of zero or less draws nothing. Text holding characters no font can draw is
    /// refused (UserError naming them) and nothing is drawn; nothing is ever drawn as '?'.
    void text(const QString& text, double x, double y, const TextOptions& options = {});
    void line(double x1, double y1, double x2, double y2);
    void rect(double x, double y, double w, double h, RectStyle style = RectStyle::Stroke);
    /// Draws a "data:image/...;base64," URL stretched into the box. The image's own bytes decide
    /// between PNG and JPEG. Returns false, drawing nothing, when it cannot be decoded.
    bool image(const QString& dataUrl, double x, double y, double w, double h);

    // Graphics state
    void saveGraphicsState();
    void restoreGraphicsState();
    /// Opacity (0..1) of fills and text until the state is restored.
    void setFillOpacity(double opacity);

    /// Asks viewers and print dialogs to print this document at 100 %, one-sided, on the paper
    /// size of its pages (PDF 1.7 viewer preferences). Checks need it: "fit to page" moves the
    /// MICR line off the positions a bank's reader expects.
    void printAtActualSize();

    /// The finished document.
    QByteArray toBytes();

private:
    struct Rgb {
        double r = 0, g = 0, b = 0;
    };
    struct Impl;

    void* font(const QString& family, FontStyle style) const;
    double ptY(double inchesDown) const;

    std::unique_ptr<Impl> d_;
    int current_ = 0;
    QString fontFamily_ = QStringLiteral("Helvetica");
    FontStyle fontStyle_ = FontStyle::Normal;
    double fontSize_ = 10.0;
    Rgb textColor_, drawColor_, fillColor_;
    double lineWidth_ = 0.008;
    std::vector<double> dash_;
    double dashPhase_ = 0.0;
};

}  // namespace tallivo
