/*
 * Small drawing helpers for the loan documents: a check of a party's name, address and phone, a
 * blank-for-zero money figure, and greedy line wrapping measured in Helvetica.
 */
#include "loans/document_ink.h"

#include "core/format/money.h"

namespace tallivo::docink {

void checkDrawable(const QString& who, const QString& name, const QStringList& lines,
                   const QString& phone) {
    // The fields are checked in the order name, each address line, then phone, so an error names
    // the first field that fails.
    tallivo::checkDrawable(QStringLiteral("The ") + who + QStringLiteral(" name"), name);
    for (const QString& l : lines)
        tallivo::checkDrawable(QStringLiteral("The ") + who + QStringLiteral(" address"), l);
    tallivo::checkDrawable(QStringLiteral("The ") + who + QStringLiteral(" phone number"), phone);
}

QString figure(qint64 cents, bool showZero) {
    // A zero shows as blank by default. Any other amount, including a negative one, is formatted.
    if (cents == 0 && !showZero) return {};
    return formatCents(cents);
}

QStringList wrapText(PdfDocument& doc, const QString& text, double maxWidth, FontStyle style,
                     double size) {
    // textWidth measures in the current font, so the font must be set before any measuring.
    doc.setFont(QStringLiteral("Helvetica"), style);
    doc.setFontSize(size);
    QStringList out;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString line;
        for (QString word : words) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // Words are added to the line while the joined text still fits.
            if (doc.textWidth(joined) <= maxWidth) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) out << line;
            // A word that alone is too wide goes out in pieces that fit.
            while (word.size() > 1 && doc.textWidth(word) > maxWidth) {
                qsizetype n = word.size() - 1;
                while (n > 1 && doc.textWidth(word.left(n)) > maxWidth) --n;
                out << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        // An empty paragraph adds an empty line, so blank lines inside the text are kept.
        out << line;
    }
    while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

}  // namespace tallivo::docink
