#include "core/format/money.h"

#include <limits>

namespace tallivo {

std::optional<Cents> parseMoney(const QString& text) {
    // "$", "," and white space are noise wherever they stand; comma grouping is not checked.
    QString s;
    s.reserve(text.size());
    for (QChar c : text.trimmed()) {
        if (c == u'$' || c == u',' || c.isSpace()) continue;
        s.append(c);
    }

    const auto isAsciiDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    const qsizetype wholeEnd = i;
    if (wholeEnd == 0) return std::nullopt;  // empty, sign, leading point, letters

    Cents fraction = 0;
    if (i < s.size()) {
        if (s[i] != u'.') return std::nullopt;
        ++i;
        int digits = 0;
        while (i < s.size() && isAsciiDigit(s[i]) && digits < 3) {
            fraction = fraction * 10 + (s[i].unicode() - u'0');
            ++digits;
            ++i;
        }
        if (digits > 2 || i != s.size()) return std::nullopt;  // 1.005, 1.2.3, 1.5e3
        if (digits == 1) fraction *= 10;                        // .5 means 50 cents
    }

    // Whole dollars are accumulated with an overflow test: an amount beyond 64-bit cents is
    // refused rather than wrapped into some other figure.
    constexpr Cents maxCents = std::numeric_limits<Cents>::max();
    Cents whole = 0;
    for (qsizetype k = 0; k < wholeEnd; ++k) {
        const int d = s[k].unicode() - u'0';
        if (whole > (maxCents / 100 - d) / 10) return std::nullopt;
        whole = whole * 10 + d;
    }
    if (whole > (maxCents - fraction) / 100) return std::nullopt;
    return whole * 100 + fraction;
}

QString formatCents(Cents cents) {
    const bool negative = cents < 0;
    // Unsigned magnitude, so the most negative value does not overflow on negation.
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(cents) : std::uint64_t(cents);
    const QString dollars = QString::number(magnitude / 100);

    QString grouped;
    grouped.reserve(dollars.size() + dollars.size() / 3);
    for (qsizetype k = 0; k < dollars.size(); ++k) {
        if (k > 0 && (dollars.size() - k) % 3 == 0) grouped.append(u',');
        grouped.append(dollars[k]);
    }
    const QString centsPart = QString::number(magnitude % 100).rightJustified(2, u'0');
    return (negative ? QStringLiteral("-") : QString()) + grouped + u'.' + centsPart;
}

QString formatMoney(Cents cents) { return u'$' + formatCents(cents); }

QString decimalText(std::int64_t units, int places) {
    const bool negative = units < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(units) : std::uint64_t(units);
    std::uint64_t scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    QString text = QString::number(magnitude / scale);
    if (places > 0)
        text += u'.' + QString::number(magnitude % scale).rightJustified(places, u'0');
    return negative ? u'-' + text : text;
}

QString centsDecimal(Cents cents) { return decimalText(cents, 2); }

}  // namespace tallivo
