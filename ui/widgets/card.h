#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tallivo {

/// A white panel with a light border and rounded corners; an optional title sits at its top.
/// Put content into body().
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(const QString& title = QString(), QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }
    void setTitle(const QString& title);
    QString title() const;

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

/// A small card with a title, a big figure and a line of small text; `alert` draws a red ring
/// around it (an overdue loan, a negative balance).
class FigureCard : public QFrame {
    Q_OBJECT
public:
    explicit FigureCard(const QString& title = QString(), QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setFigure(const QString& figure);
    void setSmallText(const QString& text);
    /// Colours the figure (e.g. red for a negative amount); an invalid colour restores the default.
    void setFigureColor(const QColor& color);
    void setAlert(bool on);
    bool alert() const { return alert_; }
    /// Puts a widget (a link, a line of rows) under the figure and its small text; the card
    /// takes ownership.
    void addFooter(QWidget* widget);
    /// Lets the figure be narrower than its text, so a grid of cards decides their width and a
    /// long figure never widens the page.
    void setFigureShrinkable(bool on);
    /// The width the card needs to show its title, figure and small text uncut.
    int neededWidth() const;
    QString title() const;
    QString figure() const;
    QString smallText() const;

private:
    void restyle();

    QLabel* title_;
    QLabel* figure_;
    QLabel* small_;
    bool alert_ = false;
};

/// Lines of a label on the left and a figure on the right in monospace (balances, how a payment
/// is applied). Put it into a Card's body() or a FigureCard's footer.
class FigureRows : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QLabel* label = nullptr;
        QLabel* figure = nullptr;
    };

    explicit FigureRows(QWidget* parent = nullptr);
    /// Adds a line; `negative` shows the figure in red and sets its "negative" property. The
    /// label is plain text unless `labelFormat` says otherwise (its text is then the caller's to
    /// escape).
    Row addRow(const QString& label, const QString& figure, bool negative = false,
               Qt::TextFormat labelFormat = Qt::PlainText);
    /// Removes every line.
    void clear();
    int count() const { return int(rows_.size()); }
    Row row(int i) const { return rows_.value(i); }

private:
    QGridLayout* grid_;
    QList<Row> rows_;
};

}  // namespace tallivo
