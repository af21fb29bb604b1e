#pragma once

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <initializer_list>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tallivo {

class MessageArea;

/// The frame every screen is built in: the margins, spacing and background of the style module,
/// a heading row whose right-hand slot takes the screen's main button or figure, and the
/// helpers that keep messages in view and Enter and focus where the user expects them.
/// The rules it carries out are written down in ui/README.md.
///
///     auto* page = new Page(QStringLiteral("queuePage"));
///     page->addHeading(QStringLiteral("Print Queue"), QStringLiteral("queueHeading"));
///     page->headingSlot()->addWidget(printAll);
///     page->body()->addWidget(table);
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(const QString& objectName, QWidget* parent = nullptr);

    /// The page's vertical layout, below the heading row.
    QVBoxLayout* body() const { return body_; }
    /// Adds the heading row (once) and returns its title label.
    QLabel* addHeading(const QString& text, const QString& objectName);
    /// The right-hand side of the heading row, for the screen's main button or figure.
    QHBoxLayout* headingSlot() const { return slot_; }

    /// True while the screen holds changes that leaving it would lose; the shell asks before
    /// it navigates away or quits.
    virtual bool hasUnsavedChanges() const { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* headRow_ = nullptr;
    QHBoxLayout* slot_ = nullptr;
    QLabel* heading_ = nullptr;
};

/// Runs one user action of a screen, the one error policy of every screen:
/// - a refusal (UserError) shows its own text in `error`;
/// - a database failure (DbError) writes SQLite's text to the developer log and shows a plain
///   sentence naming what failed ("Couldn't save the entry. ..."), never SQLite's text;
/// - anything else is logged and shown the same plain way.
/// Nothing fails in silence. Returns true when the action ran to its end. `what` names the
/// action in the user's words, as it reads after "Couldn't " ("save the entry").
bool tryAction(MessageArea* error, const QString& what, const std::function<void()>& body);

/// The text a screen shows for a failure: a UserError's own text; for a DbError or anything else
/// the details go to the developer log and the text is a plain sentence naming `what` failed
/// (or, without `what`, saying that the action failed).
QString failureMessage(const std::exception& e, const QString& what = QString());
/// As failureMessage, for a failure handed over from another thread.
QString failureMessage(std::exception_ptr e, const QString& what = QString());

/// Makes Enter in any field inside `form` press `button` (the form's default button), and Enter
/// on a focused push button inside `form` press that button. Fields that use Enter themselves
/// (a multi-line note, a suggestion list) keep it.
void submitOnEnter(QWidget* form, QAbstractButton* button);

/// Sets the Tab order to follow the widgets in the order given (the order they stand on screen).
void tabOrder(std::initializer_list<QWidget*> widgets);

/// The row of a form's buttons with the form's message areas beside them, so a message appears
/// next to the button that caused it and never pushes the buttons away from the pointer.
/// The buttons come first (left), then the areas, which take the rest of the width.
QHBoxLayout* actionRow(const QList<QWidget*>& buttons, const QList<MessageArea*>& messages);

}  // namespace tallivo
