#pragma once

#include <QLineEdit>
#include <optional>

#include "core/format/money.h"

namespace tallivo {

/// A one-line amount field. It takes whatever the user types (1,234.56, $1234.56, 12.) and reads
/// it with parseMoney, so every screen accepts and refuses the same texts.
class MoneyField : public QLineEdit {
    Q_OBJECT
public:
    explicit MoneyField(QWidget* parent = nullptr);

    /// The typed amount, or none when the text is not an amount (empty included).
    std::optional<Cents> cents() const;
    /// Shows the amount as formatCents; `grouping` false leaves the commas out (1234.56), as a
    /// form does when it shows a stored amount for editing.
    void setCents(Cents cents, bool grouping = false);
    /// Shows the amount as formatted text right-aligned in a monospace font.
    void setFigureStyle(bool on);
};

/// A date field whose value is the app's yyyy-mm-dd text. Typed in that form or picked from
/// its calendar; an optional field may be left blank (value "").
class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr);

    /// The date as yyyy-mm-dd, or "" when the text is blank or not a real date.
    QString isoDate() const;
    /// Shows a yyyy-mm-dd date ("" empties the field).
    void setIsoDate(const QString& iso);
    /// True when the text is blank or a real yyyy-mm-dd date.
    bool isAcceptable() const;

Q_SIGNALS:
    /// The valid date changed (typed or picked); "" when the text no longer holds one.
    void dateChanged(const QString& iso);

private:
    void openCalendar();
    QString last_;
};

}  // namespace tallivo
