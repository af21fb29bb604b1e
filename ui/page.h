#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <initializer_list>

#include "ui/widgets/message_area.h"

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tallivo {

class FormTracker;

/// Plain words for a screen whose data could not be read: a cause the user can act on (the
/// database's load failure, a damaged file, a full disk, a read-only folder) in its own
/// words, anything else as "<what> could not be read." with SQLite's text written to the
/// developer log only. `what` names the data, e.g. "The register".
QString loadFailureText(const std::exception& error, const QString& what, const QString& where);

/// What a screen does when the data it shows could not be read: the reason stands in the
/// screen's message area and every action that would write is disabled, so nothing is offered
/// on top of data the screen does not have. A later load that succeeds clears both. Widgets
/// disabled here stay disabled while the failure stands, whatever the screen's own logic does.
///
///     failure_ = new LoadFailure(error_, this);
///     failure_->addWriteActions({addButton_, form_});
///     try { rows = listRows(); failure_->clear(); }
///     catch (const std::exception& e) { failure_->show(e, QStringLiteral("The rows")); }
class LoadFailure : public QObject {
    Q_OBJECT
public:
    /// `area` shows the reason; it may be shared with the screen's other errors.
    LoadFailure(MessageArea* area, QObject* parent);

    /// Widgets (buttons, whole forms) that would write; disabled while a failure stands.
    void addWriteActions(std::initializer_list<QWidget*> widgets);
    /// Shows `message` and disables the write actions.
    void show(const QString& message);
    /// Shows loadFailureText(error, what) and disables the write actions.
    void show(const std::exception& error, const QString& what);
    /// Ends the failure: its message goes and the write actions are enabled again.
    void clear();
    bool failed() const { return failed_; }
    QString message() const { return message_; }
    MessageArea* area() const { return area_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MessageArea> area_;
    QList<QPointer<QWidget>> actions_;
    bool failed_ = false;
    QString message_;
};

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

    /// True while a form on the screen holds typed work that leaving would lose: every
    /// FormTracker made on a widget of the screen answers (a closed form holds nothing). The
    /// shell asks before it navigates away or quits.
    bool hasUnsavedChanges() const;
    /// The forms' present values become what they hold (after a save that leaves the screen).
    void markAllClean();
    /// Makes the user's change of `choice` (the account a screen works on) ask first while one
    /// of `forms` holds typed work: Cancel puts the choice back and keeps the work; the confirm
    /// button drops the work (those forms go back to what they were opened with) and lets the
    /// change through. `what` names the choice ("account"). Call before connecting the screen's
    /// own reaction to the change.
    void askBeforeSwitching(QComboBox* choice, const QString& what,
                            const QList<FormTracker*>& forms);

    /// Where the focus goes when the screen is shown, and when an action leaves it nowhere
    /// better: the widget given to setFirstField, else the first field or control in the Tab
    /// order that can take it.
    QWidget* firstField() const;
    void setFirstField(QWidget* w) { firstField_ = w; }
    /// Gives firstField() the focus (the screen itself takes it when it has nothing to focus,
    /// and the answer is false).
    bool focusFirstField();

    /// The screen's load-failure handling (see LoadFailure). Its message stands in the area
    /// given to setLoadMessageArea, or else in an error area of its own under the heading.
    LoadFailure* loadFailure();
    /// Chooses the message area a load failure is shown in; call before the first failure.
    void setLoadMessageArea(MessageArea* area);
    /// Shorthands for loadFailure()->addWriteActions / show / clear.
    void addWriteActions(std::initializer_list<QWidget*> widgets);
    void showLoadFailure(const QString& message);
    void showLoadFailure(const std::exception& error, const QString& what);
    void clearLoadFailure();
    /// True while a load failure stands on this screen.
    bool loadFailed() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* headRow_ = nullptr;
    QHBoxLayout* slot_ = nullptr;
    QLabel* heading_ = nullptr;
    MessageArea* loadArea_ = nullptr;
    LoadFailure* loadFailure_ = nullptr;
    QPointer<QWidget> firstField_;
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
void tabOrder(const QList<QWidget*>& widgets);

/// The widgets inside `root` that take the focus by Tab, in reading order: the order of its
/// layouts, a grid row by row and left to right, a row of boxes left to right. A field built
/// of several widgets counts as the one that takes the focus.
QList<QWidget*> readingOrder(QWidget* root);
/// Sets the Tab order inside `root` to its reading order (call again after rows are added).
void tabInReadingOrder(QWidget* root);

/// Scrolls the main area (and any scroll area around `form`) so the form's top (its heading)
/// and `field` are in view; the field wins when both do not fit. A form taller than the window
/// is not centred on its middle, where neither would show.
void revealForm(QWidget* form, QWidget* field);

/// The row of a form's buttons with the form's message areas beside them, so a message appears
/// next to the button that caused it and never pushes the buttons away from the pointer.
/// The buttons come first (left), then the areas, which take the rest of the width.
QHBoxLayout* actionRow(const QList<QWidget*>& buttons, const QList<MessageArea*>& messages);

}  // namespace tallivo
