// The application style's looks that only the loan screens take, kept apart from the shared
// ones in style.cpp.

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo::style {

QString loanScreensStyleSheet() {
    using namespace color;
    QString sheet;
    // The notes under "How this will be applied": blue for a payoff, amber for a warning.
    for (const auto& [look, kind] :
         {std::pair{"noteInfo", ToneKind::Blue}, std::pair{"noteWarning", ToneKind::Amber}}) {
        const Tone t = tone(kind);
        sheet += QStringLiteral(
                     "QLabel[look=\"%1\"]{color:%2;background:%3;border:1px solid %4;"
                     "border-radius:6px;padding:6px 8px;}")
                     .arg(QLatin1String(look), css(t.fg), css(t.bg), css(t.border));
    }
    // The green-bordered box after a payment is recorded, and its first line.
    sheet += QStringLiteral(
                 "QFrame[look=\"resultBox\"]{background:%1;border:1px solid %2;"
                 "border-radius:8px;}"
                 "QLabel[look=\"resultTitle\"]{font-weight:600;color:%3;}")
                 .arg(css(successBg), css(success), css(successText));
    // The required escrow card while it differs from the amount collected.
    sheet += QStringLiteral("tallivo--FigureCard[outlined=\"true\"]{border:2px solid %1;}")
                 .arg(css(accent));
    return sheet;
}

}  // namespace tallivo::style
