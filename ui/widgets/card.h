#pragma once

#include <QFrame>
#include <QString>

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

}  // namespace tallivo
