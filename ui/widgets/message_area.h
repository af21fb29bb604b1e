#pragma once

#include <QFrame>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tallivo {

/// The coloured message strip screens show above their forms: red for the current error, green
/// for a success notice, amber for a warning or reminder. Hidden while it has no text.
///
/// A message leaves with its cause. An error or a notice answers one step of the user's (a
/// refused field, a finished save), so by default it goes at the user's next step on the same
/// screen: an edit of a field, a click of a button or box, a choice in a combo box, a row
/// action. A step whose handler shows a message of its own keeps that new message. A message
/// about a state that stands until something else changes it (the data could not be read,
/// an account without its number) is shown with setStandingText and stays until replaced or
/// cleared. Warnings stand by default.
class MessageArea : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Notice, Warning };
    /// When a message goes by itself.
    enum class Lasts {
        UntilNextStep,  ///< the user's next edit or action on the screen clears it
        UntilCleared,   ///< only a new message, clear() or its pair clears it
    };

    explicit MessageArea(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    /// Shows plain text; an empty text hides the area.
    void setText(const QString& text);
    /// Shows rich text (a bold line, several lines); an empty text hides the area.
    void setHtml(const QString& html);
    /// Shows plain text that stays until it is replaced or cleared, whatever lasts() says.
    void setStandingText(const QString& text);
    void clear();

    /// How long the messages shown with setText / setHtml last. UntilNextStep for errors and
    /// notices, UntilCleared for warnings.
    Lasts lasts() const { return lasts_; }
    void setLasts(Lasts lasts);
    /// The widget whose fields and buttons count as the user's next step; by default the screen
    /// (the enclosing Page) the area stands on.
    void setStepScope(QWidget* scope);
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
    void show_(const QString& content, Qt::TextFormat format, bool standing = false);
    void watchNextStep();
    void stopWatching();
    QWidget* stepScope() const;

    Kind kind_;
    Lasts lasts_;
    QWidget* scope_ = nullptr;
    QList<QMetaObject::Connection> watching_;
    QString text_;
    QLabel* label_ = nullptr;
    QPushButton* close_ = nullptr;
    QList<MessageArea*> partners_;
};

/// A line of its own for a place's messages (an error and its paired notice stand in the same
/// spot), which keeps the height of a one-line message while empty. A message then never
/// pushes the buttons and rows below it away from the pointer.
class MessageLine : public QWidget {
    Q_OBJECT
public:
    explicit MessageLine(QWidget* parent = nullptr);
    /// Puts `area` into the line (reparenting it), over any area added before.
    void add(MessageArea* area);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize reserve(QSize s) const;
    mutable int reserved_ = -1;
};

/// Scrolls every scroll area around `widget` so that it is in view, now and again once the
/// layout has settled (a widget just shown has its place only then).
void ensureVisibleInScrollAreas(QWidget* widget);

}  // namespace tallivo
