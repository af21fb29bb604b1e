#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/format/money.h"

namespace tallivo {

/// One cell of a CSV row. Text cells are guarded against a spreadsheet's formula reading;
/// number cells (amounts, check numbers, dates) are written as they are, so "-12.50" stays a
/// number.
struct CsvCell {
    enum class Kind { Text, Number };
    QString value;
    Kind kind = Kind::Text;
    bool alwaysQuoted = false;  ///< quoted even when nothing in it needs it

    static CsvCell text(const QString& v) { return {v, Kind::Text, false}; }
    static CsvCell quotedText(const QString& v) { return {v, Kind::Text, true}; }
    static CsvCell number(const QString& v) { return {v, Kind::Number, false}; }
    static CsvCell amount(Cents cents) { return {centsDecimal(cents), Kind::Number, false}; }
};

/// The one CSV writer of every export. Rows end with "\n". A cell holding the separator, a
/// quote, CR or LF is quoted with its quotes doubled (RFC 4180), so no value can start a new
/// row or a new column. A text cell whose first character is =, +, -, @, TAB or CR gets a
/// leading apostrophe, which a spreadsheet shows as text instead of running it as a formula.
class CsvWriter {
public:
    explicit CsvWriter(QChar separator = QLatin1Char(',')) : separator_(separator) {}

    /// A heading row: every cell text.
    void heading(const QStringList& names);
    void row(const QList<CsvCell>& cells);

    /// Everything written so far.
    const QString& text() const { return text_; }

    /// One cell as it stands in the file.
    static QString cell(const CsvCell& cell, QChar separator = QLatin1Char(','));

private:
    QChar separator_;
    QString text_;
};

}  // namespace tallivo
