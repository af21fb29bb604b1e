/*
 * Keeps a typed phone number's digits and its display form in step; the caret and backspace
 * helpers count digits, not characters, because reformatting moves the punctuation.
 */
#include "core/format/phone.h"

namespace tallivo {

namespace {
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString allDigits(const QString& text) {
    QString d;
    for (QChar c : text)
        if (isAsciiDigit(c)) d.append(c);
    return d;
}
}  // namespace

QString phoneDigits(const QString& text) {
    QString d = allDigits(text);
    // "1 555 123 4567" gives 15551234567; the leading 1 drops, leaving ten digits.
    if (d.size() == 11 && d[0] == u'1') d.remove(0, 1);  // national prefix
    return d.left(10);
}

QString formatPhone(const QString& text) {
    const QString d = phoneDigits(text);
    if (d.isEmpty()) return {};
    if (d.size() <= 3) return u'(' + d;
    if (d.size() <= 6) return u'(' + d.left(3) + QStringLiteral(") ") + d.mid(3);
    return u'(' + d.left(3) + QStringLiteral(") ") + d.mid(3, 3) + u'-' + d.mid(6);
}

int phoneCaretIndex(const QString& formatted, int digitCount) {
    // With no digits counted, the caret goes just past an opening parenthesis.
    if (digitCount <= 0) return formatted.startsWith(u'(') ? 1 : 0;
    int seen = 0;
    for (qsizetype i = 0; i < formatted.size(); ++i) {
        if (isAsciiDigit(formatted[i]) && ++seen == digitCount) return int(i + 1);
    }
    return int(formatted.size());
}

PhoneBackspace phoneBackspace(const QString& text, int caret) {
    const int end = qBound(0, caret, int(text.size()));
    // Past this point before is at least 1, so the digit removed is the one just left of the
    // caret.
    const int before = int(allDigits(text.left(end)).size());
    if (before == 0) return {text, 0};
    QString digits = allDigits(text);
    digits.remove(before - 1, 1);
    return {formatPhone(digits), before - 1};
}

}  // namespace tallivo
