#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace tallivo::style {

// The app's palette. Screens take every colour from here so the look stays one look.
namespace color {
inline const QColor accent{37, 99, 235};      // links, highlighted suggestion, primary buttons
inline const QColor accentDark{29, 78, 216};  // pressed/hovered primary button
inline const QColor danger{220, 38, 38};      // errors, negative figures, destructive buttons
inline const QColor dangerDark{185, 28, 28};
inline const QColor dangerBg{254, 242, 242};
inline const QColor dangerBorder{254, 202, 202};
inline const QColor success{22, 163, 74};  // notices, deposits
inline const QColor successText{21, 128, 61};
inline const QColor successBg{240, 253, 244};
inline const QColor successBorder{187, 247, 208};
inline const QColor amber{180, 83, 9};  // warnings and reminders (text)
inline const QColor amberBg{255, 251, 235};
inline const QColor amberBorder{253, 230, 138};
inline const QColor blue{29, 78, 216};
inline const QColor blueBg{239, 246, 255};
inline const QColor blueBorder{191, 219, 254};
inline const QColor purple{126, 34, 206};
inline const QColor purpleBg{250, 245, 255};
inline const QColor yellow{161, 98, 7};
inline const QColor yellowBg{254, 252, 232};
inline const QColor text{17, 24, 39};
inline const QColor muted{107, 114, 128};  // grey secondary text
inline const QColor subtle{156, 163, 175};
inline const QColor border{229, 231, 235};
inline const QColor panel{255, 255, 255};  // cards, forms
inline const QColor page{248, 250, 252};   // main area background
inline const QColor rowHover{243, 244, 246};
inline const QColor sidebar{17, 24, 39};  // dark navigation sidebar
inline const QColor sidebarText{209, 213, 219};
inline const QColor sidebarMuted{107, 114, 128};
inline const QColor sidebarActive{55, 65, 81};
inline const QColor voidedRowBg{254, 245, 245};  // a voided register entry's row
inline const QColor control{209, 213, 219};      // the edge of a drawn control (row menu button)
inline const QColor scrim{0, 0, 0, 128};         // the dimmed window behind a modal panel
inline const QColor onAccent{255, 255, 255};     // text on an accent background
inline const QColor onAccentMuted{255, 255, 255, 220};
// The check drawn on screen: paper, its edge, the printed lines and the patterned backgrounds.
inline const QColor checkPaper{255, 255, 255};
inline const QColor checkEdge{203, 213, 225};
inline const QColor checkLine{55, 65, 81};
inline const QColor checkAmountBox{255, 255, 255, 150};
inline const QColor checkBlueFill{239, 245, 252};
inline const QColor checkBlueWave{165, 192, 224};
inline const QColor checkBlueBorder{105, 148, 200};
inline const QColor checkGreenFill{240, 248, 241};
inline const QColor checkGreenWave{166, 206, 172};
inline const QColor checkGreenBorder{108, 164, 118};
}  // namespace color

/// Colours of a status word or badge: text, background, border.
struct Tone {
    QColor fg, bg, border;
};

enum class ToneKind { Neutral, Green, Amber, Red, Blue, Purple, Yellow, Grey };
Tone tone(ToneKind kind);

/// Register statuses: pending yellow, queued purple, printed green, cleared blue, voided red.
ToneKind statusTone(const QString& status);

/// The page frame every screen shares: its margins (left, top, right, bottom), the gap between
/// its blocks, and the background of the main area behind it.
namespace page {
inline constexpr int kMarginLeft = 24;
inline constexpr int kMarginTop = 24;
inline constexpr int kMarginRight = 24;
inline constexpr int kMarginBottom = 24;
inline constexpr int kSpacing = 14;
/// Below this page width (the 960-pixel window) the side margins close in to kMarginNarrow.
inline constexpr int kNarrowWidth = 800;
inline constexpr int kMarginNarrow = 16;
/// The sidebar's width, and its width in a window narrower than kNarrowWindow.
inline constexpr int kSidebarWidth = 220;
inline constexpr int kSidebarNarrow = 184;
inline constexpr int kNarrowWindow = 1100;
/// Horizontal padding inside a table cell, each side.
inline constexpr int kCellPadding = 6;
}  // namespace page

/// "#rrggbb" for style sheets.
QString css(const QColor& c);

/// The style sheet of a label whose colour follows the value it shows while the screen is
/// open (a negative balance in red, an old backup date in bold amber); fixed looks belong in
/// the application style sheet instead.
QString textColorSheet(const QColor& c, bool bold = false);

/// Monospace font for account numbers and figures.
QFont monospaceFont(int pointSizeDelta = 0);

/// Screen heading (large, bold).
void makeHeading(QLabel* label);
/// Section heading inside a form (small caps-like bold grey).
void makeSectionTitle(QLabel* label);
/// Grey secondary text, optionally smaller.
void makeMuted(QLabel* label, bool smaller = true);
/// Blue filled button for the main action of a form or screen.
void makePrimary(QPushButton* button);
/// Red button for destructive actions; `filled` for a solid red button, else red text.
void makeDanger(QPushButton* button, bool filled = false);
/// Flat, link-like button (table row actions, "Open").
void makeLinkButton(QPushButton* button);
/// Light bordered button (secondary actions such as Cancel, Edit).
void makeSecondary(QPushButton* button);

/// The style sheet that form pages put on themselves: white inputs with a light border, focus ring.
QString formStyleSheet();

}  // namespace tallivo::style
