#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <initializer_list>

class QWidget;

namespace tallivo {

/// What one form holds: the values of its fields as they were when the form was opened (or
/// last saved), so the screen can tell whether leaving it would lose typed work.
///
/// A form declares itself by making a tracker on its container; the tracker is a child of the
/// container, so the screen (Page::hasUnsavedChanges) finds every form on it by itself. Every
/// field inside the container counts, rows added later included: line edits (and the fields
/// built on them), combo boxes, check boxes and radio buttons, spin boxes and text edits. A
/// read-only field shows something worked out and does not count.
///
///     tracker_ = new FormTracker(form);     // after the fields are built
///     ...fill the form with its start values...
///     tracker_->markClean();                // the baseline: nothing typed yet
///
/// The form is dirty while it is shown and one of its values differs from the baseline. A form
/// in a hidden container (a closed editor card) holds nothing.
class FormTracker : public QObject {
    Q_OBJECT
public:
    explicit FormTracker(QWidget* form);

    /// A value the form holds outside its fields (an image chosen from a file).
    void addValue(std::function<QVariant()> read);
    /// Fields inside the form that hold no work of the user's (a search box, a choice that
    /// only changes what is shown).
    void ignore(std::initializer_list<QWidget*> widgets);
    /// For a form that keeps its own copy of what was stored: `changed` answers instead of the
    /// comparison of field values.
    void setChangedTest(std::function<bool()> changed);

    /// Takes the values as they are now as the baseline (the form opened, was filled, or saved).
    void markClean();
    /// True while the form is shown and holds something the baseline does not.
    bool isDirty() const;
    /// Puts every field back to its baseline value (the user chose to drop the typed work).
    void revert();

    QWidget* form() const { return form_; }
    /// The tracker made on `form`, or nullptr.
    static FormTracker* of(const QWidget* form);

    /// The value a field holds as far as typed work goes; invalid for a widget that holds none.
    static QVariant fieldValue(const QWidget* w);

private:
    struct Entry {
        QPointer<QWidget> widget;
        QVariant value;
    };
    QList<Entry> snapshot() const;

    QPointer<QWidget> form_;
    QList<Entry> baseline_;
    QList<QPointer<QWidget>> ignored_;
    QList<std::function<QVariant()>> values_;
    QList<QVariant> baselineValues_;
    std::function<bool()> changed_;
};

}  // namespace tallivo
