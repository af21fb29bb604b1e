/*
 * Holds the application's whole look: colour tones, helpers that tag widgets with a "look"
 * property, one large style sheet, and a painter routine for badges. applicationStyleSheet
 * concatenates rule blocks whose selectors key on the look, kind, tone, nav and current properties
 * and on object names. useApplicationStyle installs that sheet on the QApplication once. Each make
 * helper sets the look property through setLook, which first makes sure the sheet is installed and
 * then re-polishes the widget so the property takes effect. tone supplies the text, fill and
 * border colours shared by the message-area rules, the badge rules and paintBadge, so drawn and
 * styled badges agree.
 */
#include "ui/style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "ui/look.h"

namespace tallivo::style {

// Returns a tone's text, fill and border colours, in the order that paintBadge and the style sheet
// loops read as fg, bg and border. Neutral, and any value outside the listed cases, falls through
// to the default: body text on a light grey fill. Grey uses the same fill but muted text.
Tone tone(ToneKind kind) {
    using namespace color;
    switch (kind) {
        case ToneKind::Green:
            return {successText, successBg, successBorder};
        case ToneKind::Amber:
            return {amber, amberBg, amberBorder};
        case ToneKind::Red:
            return {dangerDark, dangerBg, dangerBorder};
        case ToneKind::Blue:
            return {blue, blueBg, blueBorder};
        case ToneKind::Purple:
            return {purple, purpleBg, QColor(233, 213, 255)};
        case ToneKind::Yellow:
            return {yellow, yellowBg, QColor(254, 240, 138)};
        case ToneKind::Grey:
            return {muted, QColor(243, 244, 246), border};
        case ToneKind::Neutral:
            break;
    }
    return {text, QColor(243, 244, 246), border};
}

// Maps a check status to its badge tone by exact, case-sensitive comparison, so "Printed" or an
// unknown status gives Grey.
ToneKind statusTone(const QString& status) {
    if (status == QLatin1String("pending")) return ToneKind::Yellow;
    if (status == QLatin1String("queued")) return ToneKind::Purple;
    if (status == QLatin1String("printed")) return ToneKind::Green;
    if (status == QLatin1String("cleared")) return ToneKind::Blue;
    if (status == QLatin1String("voided")) return ToneKind::Red;
    return ToneKind::Grey;
}

// Gives "#rrggbb" with the alpha channel dropped, which is the form the style sheet strings
// expect.
QString css(const QColor& c) { return c.name(QColor::HexRgb); }

// For bold text the result is "color:#rrggbb;font-weight:700;", a sheet body without any selector.
QString textColorSheet(const QColor& c, bool bold) {
    QString sheet = QStringLiteral("color:%1;").arg(css(c));
    if (bold) sheet += QStringLiteral("font-weight:700;");
    return sheet;
}

QFont monospaceFont(int pointSizeDelta) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFont::pointSize is -1 when the font's size is set in pixels, so the delta applies only to
    // point-sized fonts. A delta of 0 returns the system fixed font unchanged.
    if (pointSizeDelta != 0 && f.pointSize() > 0) f.setPointSize(f.pointSize() + pointSizeDelta);
    return f;
}

namespace {

/// Gives a widget one of the looks the application style sheet describes. The look is a
/// property, so the style sheet is set once for the whole application instead of on each widget.
void setLook(QWidget* w, const char* look) {
    // Installing the application sheet first means the look property has rules to match even when
    // this is the first widget styled.
    useApplicationStyle();
    w->setProperty("look", QLatin1String(look));
    // Already polished widgets take the new look at once.
    w->style()->unpolish(w);
    w->style()->polish(w);
}

}  // namespace

void makeHeading(QLabel* label) {
    QFont f = label->font();
    // Scales the size rather than setting it, so a 10-point label becomes 16 points whatever the
    // base font is.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    label->setFont(f);
    setLook(label, "heading");
}

void makeSectionTitle(QLabel* label) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // An indent of 0 means the text gets no indent; the "section" rule's 8 px top padding supplies
    // the spacing.
    label->setIndent(0);
    setLook(label, "section");
}

void makeMuted(QLabel* label, bool smaller) {
    // Only the smaller variant changes the font, to 90 % of its size, for example from 10 points
    // to 9.
    if (smaller) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        label->setFont(f);
    }
    setLook(label, "muted");
}

// Applies any look name the sheet knows, such as "cardTitle", "problem", "onCheck" or "loansNav";
// a name with no rule leaves the default look.
void makeLook(QWidget* widget, const char* look) { setLook(widget, look); }

void makePrimary(QPushButton* button) {
    // Every clickable look helper also sets the pointing-hand cursor.
    button->setCursor(Qt::PointingHandCursor);
    setLook(button, "primary");
}

void makeDanger(QPushButton* button, bool filled) {
    button->setCursor(Qt::PointingHandCursor);
    // A filled danger button gets the "dangerFilled" look, a solid fill in the danger colour with
    // white text; otherwise it gets the outlined "danger" look.
    setLook(button, filled ? "dangerFilled" : "danger");
}

void makeLinkButton(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    // Flat removes the platform's button frame, so the "link" rule's transparent, borderless look
    // is all that shows.
    button->setFlat(true);
    setLook(button, "link");
}

void makeSecondary(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    setLook(button, "secondary");
}

// Its placeholders: %1 is the field border, %2 the text colour, %3 the focus border, and %4 and %5
// the disabled background and text. Only line edits get a disabled rule.
QString formStyleSheet() {
    // White fields with a light border and a blue focus ring. Combo boxes keep the platform's
    // own look (and its drop-down arrow).
    return QStringLiteral(
               "QLineEdit,QPlainTextEdit,QSpinBox,QDateEdit{background:white;"
               "border:1px solid %1;border-radius:6px;padding:4px 6px;color:%2;}"
               "QLineEdit:focus,QPlainTextEdit:focus,QSpinBox:focus,"
               "QDateEdit:focus{border:1px solid %3;}"
               "QLineEdit:disabled{background:%4;color:%5;}"
               "QComboBox{min-height:24px;}")
        .arg(css(QColor(209, 213, 219)), css(color::text), css(color::accent), css(color::rowHover),
             css(color::muted));
}

// Concatenates the rule blocks in a fixed order and ends with loanScreensStyleSheet's rules. Type
// selectors such as tallivo--Card are Qt's spelling of the namespaced class tallivo::Card, because
// the style sheet syntax does not allow "::" in a selector.
QString applicationStyleSheet() {
    using namespace color;
    // The field border colour is reused by the secondary button and confirm-reason rules, so their
    // outlines match the form fields.
    const QString fieldBorder = css(QColor(209, 213, 219));
    QString sheet;
    // Each block below fills its %n placeholders with one multi-argument arg call, which takes up
    // to nine strings. In the table block the first call fills %1 to %6, and the following
    // arg(page::kCellPadding) then replaces the lowest one left, %7.
    sheet += formStyleSheet();
    // Labels.
    sheet += QStringLiteral(
                 "QLabel[look=\"heading\"]{color:%1;}"
                 "QLabel[look=\"section\"]{color:%1;padding:8px 0 0 0;margin:0;}"
                 "QLabel[look=\"cardTitle\"]{color:%1;}"
                 "QLabel[look=\"muted\"]{color:%2;}"
                 "QLabel[look=\"fieldLabel\"],QLabel[look=\"body\"]{color:%3;}"
                 "QLabel[look=\"problem\"]{color:%4;}"
                 "QLabel[look=\"warning\"]{color:%5;}"
                 "QLabel[look=\"emptyPanel\"]{background:white;border:1px solid %6;"
                 "border-radius:8px;color:%2;}")
                 .arg(css(text), css(muted), css(QColor(55, 65, 81)), css(danger), css(amber),
                      css(border));
    // Buttons. A filled button has a border of its own colour that turns into a dark ring while
    // it has the keyboard, so Enter's target is plain to see and the button never changes size.
    sheet += QStringLiteral(
                 "QPushButton[look=\"primary\"]{background:%1;color:white;border:2px solid %1;"
                 "border-radius:6px;padding:4px 12px;font-weight:600;}"
                 "QPushButton[look=\"primary\"]:hover,QPushButton[look=\"primary\"]:pressed"
                 "{background:%2;border-color:%2;}"
                 "QPushButton[look=\"primary\"]:disabled{background:%3;border-color:%3;}"
                 "QPushButton[look=\"dangerFilled\"]{background:%4;color:white;"
                 "border:2px solid %4;border-radius:6px;padding:4px 12px;font-weight:600;}"
                 "QPushButton[look=\"dangerFilled\"]:hover{background:%5;border-color:%5;}"
                 "QPushButton[look=\"dangerFilled\"]:disabled{background:%3;border-color:%3;}"
                 "QPushButton[look=\"primary\"]:focus,QPushButton[look=\"dangerFilled\"]:focus"
                 "{border-color:%8;}"
                 "QPushButton[look=\"danger\"]{background:transparent;color:%4;"
                 "border:1px solid %6;border-radius:6px;padding:3px 10px;}"
                 "QPushButton[look=\"danger\"]:hover{background:%7;}")
                 .arg(css(accent), css(accentDark), css(subtle), css(danger), css(dangerDark),
                      css(dangerBorder), css(dangerBg), css(QColor(23, 37, 84)));
    // The accent in %1 colours the link text and the secondary button's focus border. The
    // secondary border stays 1 px in every state, so focusing changes only its colour, not the
    // button's size.
    sheet += QStringLiteral(
                 "QPushButton[look=\"link\"]{background:transparent;color:%1;border:none;"
                 "padding:0px;text-align:left;}"
                 "QPushButton[look=\"link\"]:hover{text-decoration:underline;}"
                 "QPushButton[look=\"secondary\"]{background:white;color:%2;border:1px solid %3;"
                 "border-radius:6px;padding:3px 10px;}"
                 "QPushButton[look=\"secondary\"]:hover{background:%4;}"
                 "QPushButton[look=\"secondary\"]:focus{border-color:%1;}"
                 "QPushButton[look=\"secondary\"]:disabled{color:%5;}"
                 "QPushButton[look=\"dismiss\"]{border:none;background:transparent;"
                 "padding:0 4px;color:%6;}")
                 .arg(css(accent), css(text), fieldBorder, css(rowHover), css(subtle), css(muted));
    // Panels: cards, figure cards (a red ring when they alert), the lender box.
    sheet += QStringLiteral(
                 "tallivo--Card,tallivo--FigureCard,QFrame#lenderBox{background:white;"
                 "border:1px solid %1;border-radius:8px;}"
                 "tallivo--FigureCard[alert=\"true\"]{border:2px solid %2;}"
                 "QLabel#signaturePreview{background:white;border:1px dashed %1;"
                 "border-radius:4px;padding:6px;}"
                 "QListView#contactPickerList{background:white;border:1px solid %1;}")
                 .arg(css(border), css(danger));
    // The modal panels (ConfirmDialog, the update offer): dark text on white, and the dialog's
    // buttons a little larger than a screen's, with a ring when they have the keyboard.
    sheet += QStringLiteral(
                 "QFrame[modalPanel=\"true\"]{background:white;border-radius:8px;}"
                 "QFrame[modalPanel=\"true\"] QLabel{color:%1;background:transparent;}"
                 "QFrame[modalPanel=\"true\"] QLabel[look=\"muted\"]{color:%2;}"
                 "QFrame[modalPanel=\"true\"] QPushButton[look=\"primary\"],"
                 "QFrame[modalPanel=\"true\"] QPushButton[look=\"dangerFilled\"]"
                 "{padding:4px 14px;border-radius:4px;}"
                 "QFrame[modalPanel=\"true\"] QPushButton[look=\"secondary\"]"
                 "{padding:6px 16px;border-radius:4px;}"
                 "QFrame[modalPanel=\"true\"] QPushButton[look=\"primary\"]:focus"
                 "{border-color:%3;}"
                 "QFrame[modalPanel=\"true\"] QPushButton[look=\"dangerFilled\"]:focus"
                 "{border-color:%4;}"
                 "QLabel#confirmTitle{font-size:16px;font-weight:700;}"
                 "QLineEdit#confirmReason{border:1px solid %5;border-radius:4px;padding:5px;"
                 "background:white;color:%1;}"
                 "QLabel#updatePromptKicker{color:%6;font-size:11px;font-weight:700;"
                 "letter-spacing:1px;}"
                 "QLabel#updatePromptHeading{font-size:18px;font-weight:700;}"
                 "QPlainTextEdit#updatePromptNotes{background:%7;border:1px solid %8;"
                 "border-radius:4px;color:%9;padding:4px;}")
                 .arg(css(text), css(muted), css(QColor(23, 37, 84)), css(QColor(69, 10, 10)),
                      fieldBorder, css(accent), css(QColor(249, 250, 251)), css(border),
                      css(QColor(55, 65, 81)));
    // The Register's selection bar, the warning box of a delete that takes printed checks (in a
    // modal panel, whose labels are otherwise transparent), and the start-up notice's card.
    sheet += QStringLiteral(
                 "QFrame[look=\"selectionBar\"]{background:%1;border:1px solid %2;"
                 "border-radius:8px;}"
                 "QLabel[look=\"selectionCount\"]{color:%3;}"
                 "QLabel[look=\"warningBox\"],"
                 "QFrame[modalPanel=\"true\"] QLabel[look=\"warningBox\"]{color:%4;background:%5;"
                 "border:1px solid %6;border-radius:6px;padding:8px;}"
                 "QFrame[look=\"noticeCard\"]{background:%7;border:1px solid %8;"
                 "border-radius:8px;}")
                 .arg(css(blueBg), css(blueBorder), css(blue), css(amber), css(amberBg),
                      css(amberBorder), css(panel), css(border));
    // The fields drawn on the check itself: the check shows through until one is pointed at.
    sheet += QStringLiteral(
                 "QLineEdit[look=\"onCheck\"],QLineEdit[look=\"onCheck\"]:disabled{"
                 "background:transparent;border:1px solid transparent;border-radius:3px;"
                 "padding:0 2px;color:%1;}"
                 "QLineEdit[look=\"onCheck\"]:hover{background:rgba(255,255,255,120);}"
                 "QLineEdit[look=\"onCheck\"]:focus{background:rgba(255,255,255,215);"
                 "border:1px solid %2;}")
                 .arg(css(text), css(QColor(147, 197, 253)));
    // The loans navigation under the loan screens' headings; the current screen's is filled.
    sheet += QStringLiteral(
                 "QPushButton[look=\"loansNav\"]{background:transparent;color:%1;border:none;"
                 "border-radius:6px;padding:5px 12px;}"
                 "QPushButton[look=\"loansNav\"]:hover{background:%2;}"
                 "QPushButton[look=\"loansNav\"][current=\"true\"]{background:%1;color:white;"
                 "font-weight:600;}")
                 .arg(css(accent), css(border));
    // The Updates screen and the Backup screen's chosen file.
    sheet += QStringLiteral(
                 "QLabel#updatesTitle{font-size:16px;font-weight:700;color:%1;}"
                 "QFrame#updatesAvailableBox{background:%2;border:1px solid %3;border-radius:6px;}"
                 "QFrame#updatesAvailableBox QLabel{background:transparent;color:%4;}"
                 "QFrame#updatesAvailableBox QLabel#updatesAvailableTitle{font-weight:600;}"
                 "QFrame#updatesAvailableBox QLabel#updatesNotes{color:%1;}"
                 "QLabel#updatesLatest{color:%5;font-weight:600;}"
                 "QFrame#backupFileFrame{background:%6;border:1px solid %7;border-radius:6px;}")
                 .arg(css(text), css(blueBg), css(blueBorder), css(blue), css(successText),
                      css(color::page), css(border));
    // The dashboard's backup reminder.
    sheet += QStringLiteral(
                 "QFrame#backupReminder{background:%1;border:1px solid %2;border-radius:6px;}"
                 "QFrame#backupReminder QLabel{color:%3;}")
                 .arg(css(amberBg), css(amberBorder), css(amber));
    // Message areas, one tone per kind.
    for (const auto& [kind, tone] :
         {std::pair{"error", ToneKind::Red}, std::pair{"notice", ToneKind::Green},
          std::pair{"warning", ToneKind::Amber}}) {
        // For kind "error" this yields tallivo--MessageArea[kind="error"] with the Red tone's fill
        // and border, and its labels in the Red tone's text colour on a transparent background.
        const Tone t = style::tone(tone);
        sheet += QStringLiteral(
                     "tallivo--MessageArea[kind=\"%1\"]{background:%2;border:1px solid %3;"
                     "border-radius:6px;}"
                     "tallivo--MessageArea[kind=\"%1\"] QLabel{color:%4;background:transparent;}")
                     .arg(QLatin1String(kind), css(t.bg), css(t.border), css(t.fg));
    }
    // Badges, one per tone.
    for (const auto& [name, kind] :
         {std::pair{"neutral", ToneKind::Neutral}, std::pair{"green", ToneKind::Green},
          std::pair{"amber", ToneKind::Amber}, std::pair{"red", ToneKind::Red},
          std::pair{"blue", ToneKind::Blue}, std::pair{"purple", ToneKind::Purple},
          std::pair{"yellow", ToneKind::Yellow}, std::pair{"grey", ToneKind::Grey}}) {
        // The eight tones give eight rules; the neutral badge takes tone's default branch.
        const Tone t = style::tone(kind);
        // For "green" this is tallivo--Badge[tone="green"] with that tone's text, fill and border
        // colours.
        sheet += QStringLiteral(
                     "tallivo--Badge[tone=\"%1\"]{color:%2;background:%3;border:1px solid %4;"
                     "border-radius:8px;padding:1px 7px;}")
                     .arg(QLatin1String(name), css(t.fg), css(t.bg), css(t.border));
    }
    // Tables.
    sheet += QStringLiteral(
                 "tallivo--DataTable{background:white;border:1px solid %1;border-radius:8px;"
                 "color:%2;}"
                 "tallivo--DataTable::item{border-bottom:1px solid %3;padding:0 %7px;}"
                 "tallivo--DataTable::item:selected{background:%6;color:%2;}"
                 "tallivo--DataTable QHeaderView::section{background:%4;color:%5;border:none;"
                 "border-bottom:1px solid %1;padding:6px 8px;font-weight:600;}")
                 .arg(css(border), css(text), css(QColor(243, 244, 246)), css(color::page),
                      css(muted), css(QColor(191, 219, 254)))
                 .arg(page::kCellPadding);
    // Scroll bars: the platform's handle is nearly the colour of its track, so the handle is a
    // grey that stands out from the light track and white rows, darker under the pointer and
    // while dragged; no arrow buttons.
    sheet += QStringLiteral(
                 "QScrollBar:vertical{background:%1;width:12px;margin:0;border:none;"
                 "border-left:1px solid %2;}"
                 "QScrollBar:horizontal{background:%1;height:12px;margin:0;border:none;"
                 "border-top:1px solid %2;}"
                 "QScrollBar::handle{background:%3;border-radius:3px;margin:2px;}"
                 "QScrollBar::handle:vertical{min-height:32px;}"
                 "QScrollBar::handle:horizontal{min-width:32px;}"
                 "QScrollBar::handle:hover,QScrollBar::handle:pressed{background:%4;}"
                 "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;border:none;"
                 "background:none;}"
                 "QScrollBar::add-page,QScrollBar::sub-page{background:none;}"
                 "QAbstractScrollArea::corner{background:%1;border:none;}")
                 .arg(css(color::page), css(border), css(subtle), css(muted));
    // The navigation sidebar and the update banner over the main area.
    sheet += QStringLiteral(
        "#sidebar{background:#111827;}"
        "#sidebar QLabel{background:transparent;}"
        "#sidebarTitle{color:white;font-size:18px;font-weight:700;}"
        "#sidebarSubtitle{color:#9ca3af;font-size:11px;}"
        "#sidebarDataLine,#sidebarVersion{color:#9ca3af;font-size:11px;}"
        "QPushButton[nav=\"true\"]{color:#d1d5db;background:transparent;border:none;"
        "border-radius:6px;padding:8px 12px;text-align:left;font-size:13px;}"
        "QPushButton[nav=\"true\"]:hover{background:#1f2937;color:white;}"
        "QPushButton[nav=\"true\"][current=\"true\"]{background:#2563eb;color:white;"
        "font-weight:600;}");
    // The update banner rules reuse the Blue tone's three colours.
    sheet += QStringLiteral(
                 "#updateBanner{background:%1;border-bottom:1px solid %2;}"
                 "#updateBanner QLabel{color:%3;background:transparent;}")
                 .arg(css(blueBg), css(blueBorder), css(blue));
    // Appended last, so its rules come after every rule above.
    sheet += loanScreensStyleSheet();
    return sheet;
}

// Paints the same pill a tallivo--Badge rule draws, with the tone's colours and an 8 px radius, at
// a given left edge and vertical centre. Returns the pill's rectangle so the caller can place what
// follows.
QRect paintBadge(QPainter* painter, int left, int centerY, const QString& text, ToneKind tone,
                 const QFont& base) {
    const style::Tone t = style::tone(tone);
    QFont f = base;
    // Strike-out is cleared because the base font may carry it and the badge text must not show
    // it. The text is bold at 85 % size, and the scaling is skipped when the font has no point
    // size.
    f.setStrikeOut(false);
    f.setBold(true);
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.85);
    const QFontMetrics fm(f);
    // With a font height of 14 and centerY 50, the pill spans y 41 to 58: 18 px tall and centred
    // on 50. The width is the text's advance plus 7 px on each side.
    const QRect pill(left, centerY - fm.height() / 2 - 2, fm.horizontalAdvance(text) + 14,
                     fm.height() + 4);
    // save and restore leave the caller's pen, brush, font and render hints as they were.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(t.border, 1));
    painter->setBrush(t.bg);
    // Insetting by half a pixel puts the 1 px outline on pixel centres, so it is drawn crisp and
    // inside the returned rectangle.
    painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setFont(f);
    painter->setPen(t.fg);
    // The text is centred in the whole pill, so the side padding comes only from the extra 14 px
    // of width.
    painter->drawText(pill, Qt::AlignCenter, text);
    painter->restore();
    return pill;
}

void useApplicationStyle() {
    // qobject_cast yields null when there is no application object or it is only a
    // QCoreApplication, and then nothing is installed.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The "tallivoStyle" flag turns every call after the first into a no-op, so the long sheet is
    // built and set only once.
    if (!app || app->property("tallivoStyle").toBool()) return;
    app->setProperty("tallivoStyle", true);
    app->setStyleSheet(applicationStyleSheet());
}

}  // namespace tallivo::style
