#pragma once

// Drawing helpers shared by the loan documents. Positions are inches from the page's top-left
// corner; every text is placed on its baseline in Helvetica.

#include <QString>
#include <QStringList>

#include "core/pdf/pdf_document.h"

namespace tallivo::docink {

constexpr double kGreyText = 110.0 / 255.0;  ///< grey text
constexpr double kGreyRule = 150.0 / 255.0;  ///< rules under headings, the receipt's cut line
constexpr double kGreyStub = 120.0 / 255.0;  ///< the statement's tear-off line
constexpr double kGreyBand = 245.0 / 255.0;  ///< band under every second table row
constexpr double kRuleWidth = 0.008;
constexpr double kHeadRuleWidth = 0.01;  ///< black rule under table heads
constexpr double kBoxWidth = 0.015;      ///< outline of amount boxes
constexpr double kDefaultSize = 9.0;
/// Keeps sums of decimal steps (1.46 + 37 x 0.17) from landing a hair beyond a limit.
constexpr double kEps = 1e-6;

struct Ink {
    FontStyle style = FontStyle::Normal;
    double size = kDefaultSize;
    TextAlign align = TextAlign::Left;
    double grey = 0.0;  ///< 0 black, kGreyText grey
};

inline Ink bold(double size = kDefaultSize) { return {FontStyle::Bold, size}; }
inline Ink regular(double size = kDefaultSize) { return {FontStyle::Normal, size}; }
inline Ink right(Ink ink) {
    ink.align = TextAlign::Right;
    return ink;
}
inline Ink centre(Ink ink) {
    ink.align = TextAlign::Center;
    return ink;
}
inline Ink grey(Ink ink) {
    ink.grey = kGreyText;
    return ink;
}

inline void put(PdfDocument& doc, const QString& text, double x, double y, const Ink& ink) {
    if (text.isEmpty()) return;
    doc.setFont(QStringLiteral("Helvetica"), ink.style);
    doc.setFontSize(ink.size);
    doc.setTextGray(ink.grey);
    doc.text(text, x, y, {ink.align, TextAnchor::Baseline, 0});
}

/// A solid horizontal rule.
inline void rule(PdfDocument& doc, double x1, double x2, double y, double grey, double width) {
    doc.setLineDash({});
    doc.setDrawGray(grey);
    doc.setLineWidth(width);
    doc.line(x1, y, x2, y);
}

/// A dashed horizontal line: 0.06 in on, 0.04 in off.
inline void dashedRule(PdfDocument& doc, double x1, double x2, double y, double grey,
                       double width) {
    doc.setLineDash({0.06, 0.04});
    doc.setDrawGray(grey);
    doc.setLineWidth(width);
    doc.line(x1, y, x2, y);
    doc.setLineDash({});
}

/// The grey band under a table row, filled without an outline.
inline void band(PdfDocument& doc, double x, double top, double w, double h) {
    doc.setFillGray(kGreyBand);
    doc.rect(x, top, w, h, RectStyle::Fill);
}

/// A black outline.
inline void box(PdfDocument& doc, double x1, double y1, double x2, double y2) {
    doc.setLineDash({});
    doc.setDrawGray(0);
    doc.setLineWidth(kBoxWidth);
    doc.rect(x1, y1, x2 - x1, y2 - y1, RectStyle::Stroke);
}

/// Width in inches of text in Helvetica of the given style and size.
inline double widthOf(PdfDocument& doc, const QString& text, FontStyle style, double size) {
    doc.setFont(QStringLiteral("Helvetica"), style);
    doc.setFontSize(size);
    return doc.textWidth(text);
}

/// Refuses (UserError, the characters named) a lender or borrower block holding text no font can
/// draw, under the same names the forms use: "The borrower name", "The lender address" ... Stored
/// text from before such text was refused where it is typed reaches the documents this way.
void checkDrawable(const QString& who, const QString& name, const QStringList& lines,
                   const QString& phone = {});

/// Figure of a table cell: blank for 0 unless it is always shown.
QString figure(qint64 cents, bool showZero = false);

/// Breaks text into lines no wider than maxWidth at spaces; a word wider than a line of its own
/// is broken between characters. Line breaks in the text are kept.
QStringList wrapText(PdfDocument& doc, const QString& text, double maxWidth, FontStyle style,
                     double size);

}  // namespace tallivo::docink
