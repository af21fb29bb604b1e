#include "ui/style.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

namespace tallivo::style {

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

ToneKind statusTone(const QString& status) {
    if (status == QLatin1String("pending")) return ToneKind::Yellow;
    if (status == QLatin1String("queued")) return ToneKind::Purple;
    if (status == QLatin1String("printed")) return ToneKind::Green;
    if (status == QLatin1String("cleared")) return ToneKind::Blue;
    if (status == QLatin1String("voided")) return ToneKind::Red;
    return ToneKind::Grey;
}

QString css(const QColor& c) { return c.name(QColor::HexRgb); }

QFont monospaceFont(int pointSizeDelta) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (pointSizeDelta != 0 && f.pointSize() > 0) f.setPointSize(f.pointSize() + pointSizeDelta);
    return f;
}

void makeHeading(QLabel* label) {
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(color::text)));
}

void makeSectionTitle(QLabel* label) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setIndent(0);
    label->setStyleSheet(
        QStringLiteral("color:%1; padding:8px 0 0 0; margin:0;").arg(css(color::text)));
}

void makeMuted(QLabel* label, bool smaller) {
    if (smaller) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        label->setFont(f);
    }
    label->setStyleSheet(QStringLiteral("color:%1;").arg(css(color::muted)));
}

void makePrimary(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:6px;"
                       "padding:6px 14px;font-weight:600;}"
                       "QPushButton:hover{background:%2;}"
                       "QPushButton:pressed{background:%2;}"
                       "QPushButton:disabled{background:%3;}")
            .arg(css(color::accent), css(color::accentDark), css(color::subtle)));
}

void makeDanger(QPushButton* button, bool filled) {
    button->setCursor(Qt::PointingHandCursor);
    if (filled) {
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:6px;"
                           "padding:6px 14px;font-weight:600;}"
                           "QPushButton:hover{background:%2;}"
                           "QPushButton:disabled{background:%3;}")
                .arg(css(color::danger), css(color::dangerDark), css(color::subtle)));
    } else {
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                           "border-radius:6px;padding:3px 10px;}"
                           "QPushButton:hover{background:%3;}")
                .arg(css(color::danger), css(color::dangerBorder), css(color::dangerBg)));
    }
}

void makeLinkButton(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:none;"
                                         "padding:0px;text-align:left;}"
                                         "QPushButton:hover{text-decoration:underline;}")
                              .arg(css(color::accent)));
}

void makeSecondary(QPushButton* button) {
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %2;"
                       "border-radius:6px;padding:3px 10px;}"
                       "QPushButton:hover{background:%3;}"
                       "QPushButton:disabled{color:%4;}")
            .arg(css(color::text), css(QColor(209, 213, 219)), css(color::rowHover),
                 css(color::subtle)));
}

QString formStyleSheet() {
    return QStringLiteral(
               // Combo boxes keep the platform's own look (and its drop-down arrow).
               "QLineEdit,QPlainTextEdit,QSpinBox,QDateEdit{background:white;"
               "border:1px solid %1;border-radius:6px;padding:4px 6px;color:%2;}"
               "QLineEdit:focus,QPlainTextEdit:focus,QSpinBox:focus,"
               "QDateEdit:focus{border:1px solid %3;}"
               "QLineEdit:disabled{background:%4;color:%5;}"
               "QComboBox{min-height:24px;}")
        .arg(css(QColor(209, 213, 219)), css(color::text), css(color::accent), css(color::rowHover),
             css(color::muted));
}

}  // namespace tallivo::style
