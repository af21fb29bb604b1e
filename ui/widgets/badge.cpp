#include "ui/widgets/badge.h"

namespace tallivo {

Badge::Badge(const QString& text, style::ToneKind tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setBold(true);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setTone(tone);
}

void Badge::setTone(style::ToneKind tone) {
    tone_ = tone;
    const style::Tone t = style::tone(tone);
    setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;"
                                 "border-radius:8px;padding:1px 7px;}")
                      .arg(style::css(t.fg), style::css(t.bg), style::css(t.border)));
}

Badge* Badge::forStatus(const QString& status, QWidget* parent) {
    QString word = status;
    if (!word.isEmpty()) word[0] = word[0].toUpper();
    auto* b = new Badge(word, style::statusTone(status), parent);
    b->setObjectName(QStringLiteral("status_") + status);
    return b;
}

}  // namespace tallivo
