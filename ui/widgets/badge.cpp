/*
 * A compact bold label whose colour comes from the application style sheet. setTone turns the tone
 * into a string "tone" property, and re-polishing makes the sheet pick the rule for that value.
 * forStatus builds one from a status word, capitalising it for display while keeping the raw word
 * in the object name.
 */
#include "ui/widgets/badge.h"

#include <QStyle>

#include "ui/look.h"

namespace tallivo {

Badge::Badge(const QString& text, style::ToneKind tone, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    QFont f = font();
    // Shrinks to 85% of the inherited size, e.g. 10 pt becomes 8.5 pt.
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setBold(true);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setTone(tone);
}

void Badge::setTone(style::ToneKind tone) {
    tone_ = tone;
    const char* name = "neutral";
    switch (tone) {
        case style::ToneKind::Green:
            name = "green";
            break;
        case style::ToneKind::Amber:
            name = "amber";
            break;
        case style::ToneKind::Red:
            name = "red";
            break;
        case style::ToneKind::Blue:
            name = "blue";
            break;
        case style::ToneKind::Purple:
            name = "purple";
            break;
        case style::ToneKind::Yellow:
            name = "yellow";
            break;
        case style::ToneKind::Grey:
            name = "grey";
            break;
        case style::ToneKind::Neutral:
            break;
    }
    // The sheet has to be in place first; unpolish then polish makes Qt re-match selectors against
    // the new property value, which setProperty alone does not do.
    style::useApplicationStyle();
    setProperty("tone", QLatin1String(name));
    style()->unpolish(this);
    style()->polish(this);
}

Badge* Badge::forStatus(const QString& status, QWidget* parent) {
    QString word = status;
    // Only the first letter is raised: "overdue" is shown as "Overdue" while the object name stays
    // "status_overdue".
    if (!word.isEmpty()) word[0] = word[0].toUpper();
    auto* b = new Badge(word, style::statusTone(status), parent);
    b->setObjectName(QStringLiteral("status_") + status);
    return b;
}

}  // namespace tallivo
