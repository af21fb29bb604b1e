/*
 * Accumulates CSV text: row() joins cells with the separator and ends each row with a newline,
 * while cell() guards, quotes and escapes each value.
 */
#include "core/format/csv.h"

namespace tallivo {

namespace {

bool startsLikeFormula(const QString& v) {
    if (v.isEmpty()) return false;
    const QChar c = v.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

}  // namespace

QString CsvWriter::cell(const CsvCell& cell, QChar separator) {
    QString v = cell.value;
    // Guarding runs before the quoting test, so a value with the apostrophe added is still quoted
    // when needed.
    if (cell.kind == CsvCell::Kind::Text && startsLikeFormula(v)) v.prepend(u'\'');
    const bool quote = cell.alwaysQuoted || v.contains(separator) || v.contains(u'"') || v.contains(u'\n') ||
                       v.contains(u'\r');
    if (!quote) return v;
    // For example, a"b becomes "a""b" once its quotes are doubled and it is wrapped.
    v.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

void CsvWriter::heading(const QStringList& names) {
    QList<CsvCell> cells;
    for (const QString& n : names) cells << CsvCell::text(n);
    row(cells);
}

void CsvWriter::row(const QList<CsvCell>& cells) {
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // The separator goes only between cells, never after the last one.
        if (i > 0) text_ += separator_;
        text_ += cell(cells[i], separator_);
    }
    text_ += u'\n';
}

}  // namespace tallivo
