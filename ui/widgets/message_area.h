#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;

namespace tallivo {

/// The coloured message strip screens show above their forms: red for the current error, green
/// for a success notice, amber for a warning or reminder. Hidden while it has no text.
class MessageArea : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Notice, Warning };

    explicit MessageArea(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    /// Shows plain text; an empty text hides the area.
    void setText(const QString& text);
    /// Shows rich text (a bold line, several lines); an empty text hides the area.
    void setHtml(const QString& html);
    void clear();
    /// The text shown, as plain text ("" when hidden).
    QString text() const;
    bool hasText() const { return !text_.isEmpty(); }

    /// Adds a "✕" button that hides the message and emits dismissed().
    void setDismissible(bool on);

    /// Pairs two areas of one place (an error and a notice): a new message in either clears
    /// the other, so an old notice never stands beside a new error.
    static void pair(MessageArea* a, MessageArea* b);

    /// Scrolls the enclosing scroll areas so the whole area is in view (now and once the
    /// layout has settled).
    void reveal();

Q_SIGNALS:
    void dismissed();

private:
    void show_(const QString& content, Qt::TextFormat format);

    Kind kind_;
    QString text_;
    QLabel* label_ = nullptr;
    QPushButton* close_ = nullptr;
    QList<MessageArea*> partners_;
};

/// Scrolls every scroll area around `widget` so that it is in view, now and again once the
/// layout has settled (a widget just shown has its place only then).
void ensureVisibleInScrollAreas(QWidget* widget);

}  // namespace tallivo
