#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tallivo::test {

/// One word as poppler's text extraction places it: page from 0, box in inches from the
/// page's top-left corner (y down). yMin/yMax are the font's ascent and descent around the
/// baseline, xMin/xMax the advance widths of the first and last glyph.
struct PdfWord {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
    double xMid() const { return (xMin + xMax) / 2; }
};

struct PdfPageSize {
    double width = 0, height = 0;  // inches
};

struct PdfText {
    QList<PdfPageSize> pages;
    QList<PdfWord> words;  // in poppler's reading order

    /// Words equal to text (on the given page, or any page when page < 0).
    QList<PdfWord> all(const QString& text, int page = -1) const;
    /// The only word equal to text; fails the current test (and returns a zero box) otherwise.
    PdfWord one(const QString& text, int page = -1) const;
    std::optional<PdfWord> find(const QString& text, int page = -1) const;
    /// The words of one page joined with single spaces, in reading order.
    QString pageText(int page) const;
};

/// Runs `pdftotext -bbox-layout` on PDF bytes. Fails the current test on any error.
PdfText extractPdfText(const QByteArray& pdf);

/// The names of the fonts a PDF uses as `pdffonts` lists them (name, type, embedded "yes"/"no").
struct PdfFontInfo {
    QString name, type;
    bool embedded = false;
};
QList<PdfFontInfo> pdfFonts(const QByteArray& pdf);

/// Renders one page (from 0) to build/screenshots/<name>.png with pdftoppm; returns the path.
QString savePdfPagePng(const QByteArray& pdf, const QString& name, int page = 0, int dpi = 100);

/// Renders one page as 8-bit grey at the given resolution (pdftoppm -gray) into a row-major
/// buffer; width/height receive the pixel size. For checks of where lines and boxes landed.
QByteArray renderPdfGray(const QByteArray& pdf, int page, int dpi, int* width, int* height);

}  // namespace tallivo::test
