/*
 * Records a baseline of every editable field under a form container and later compares a fresh
 * reading with it to report unsaved work. markClean takes the baseline; snapshot walks the
 * container's children and fieldValue reduces each widget to one comparable value, skipping those
 * that hold none. Extra values from addValue are read through their callbacks alongside. isDirty
 * answers from the changed-test if set, else from the extra values, then the field list. revert
 * writes the baseline back into the widgets before taking a new one.
 */
#include "ui/widgets/form_tracker.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

namespace tallivo {

// Parenting the tracker to the form ties its life to the form and lets of() find it; a form named
// "bankForm" gives "bankFormTracker".
FormTracker::FormTracker(QWidget* form) : QObject(form), form_(form) {
    setObjectName(form ? form->objectName() + QStringLiteral("Tracker") : QString());
    markClean();
}

FormTracker* FormTracker::of(const QWidget* form) {
    return form ? form->findChild<FormTracker*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FormTracker::addValue(std::function<QVariant()> read) {
    // The first reading becomes this value's baseline at once, so a value added after markClean
    // does not show as a change.
    baselineValues_.append(read ? read() : QVariant());
    values_.append(std::move(read));
}

void FormTracker::ignore(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets)
        if (w) ignored_.append(w);
    // The baseline is retaken without the ignored widgets; otherwise the next snapshot would be
    // shorter than the baseline and the form would read as dirty.
    markClean();
}

void FormTracker::setChangedTest(std::function<bool()> changed) { changed_ = std::move(changed); }

QVariant FormTracker::fieldValue(const QWidget* w) {
    if (!w) return {};
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->currentText();
    // QSpinBox and QDoubleSpinBox are tested before their common base so they report numbers; any
    // other spin box, such as a date edit, reports its text.
    if (const auto* spin = qobject_cast<const QSpinBox*>(w)) return spin->value();
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(w)) return spin->value();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return spin->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // The line edit inside a combo box or a spin box speaks through its owner.
        const QWidget* owner = edit->parentWidget();
        if (qobject_cast<const QComboBox*>(owner) || qobject_cast<const QAbstractSpinBox*>(owner))
            return {};
        if (edit->isReadOnly()) return {};
        return edit->text();
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(w)) return box->isChecked();
    if (const auto* radio = qobject_cast<const QRadioButton*>(w)) return radio->isChecked();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(w))
        return text->isReadOnly() ? QVariant() : QVariant(text->toPlainText());
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return text->isReadOnly() ? QVariant() : QVariant(text->toPlainText());
    return {};
}

QList<FormTracker::Entry> FormTracker::snapshot() const {
    QList<Entry> out;
    if (!form_) return out;
    const auto ignored = [this](const QWidget* w) {
        // An ignored widget hides its descendants too; one already deleted is a null pointer and
        // hides nothing.
        for (const QPointer<QWidget>& i : ignored_)
            if (i && (i == w || i->isAncestorOf(w))) return true;
        return false;
    };
    // Entries follow findChildren order and isDirty compares them by position, so a row added or
    // removed changes the count and reads as dirty.
    for (QWidget* w : form_->findChildren<QWidget*>()) {
        const QVariant v = fieldValue(w);
        if (!v.isValid() || ignored(w)) continue;
        out.append({w, v});
    }
    return out;
}

void FormTracker::markClean() {
    baseline_ = snapshot();
    for (int i = 0; i < values_.size(); ++i)
        baselineValues_[i] = values_[i] ? values_[i]() : QVariant();
}

bool FormTracker::isDirty() const {
    // A form that is closed (its container hidden) holds nothing that leaving could lose.
    if (!form_ || form_->isHidden()) return false;
    // The test replaces every other comparison, addValue values included.
    if (changed_) return changed_();
    for (int i = 0; i < values_.size(); ++i)
        if ((values_[i] ? values_[i]() : QVariant()) != baselineValues_[i]) return true;
    const QList<Entry> now = snapshot();
    if (now.size() != baseline_.size()) return true;
    for (int i = 0; i < now.size(); ++i)
        if (now[i].widget != baseline_[i].widget || now[i].value != baseline_[i].value)
            return true;
    return false;
}

void FormTracker::revert() {
    for (const Entry& e : std::as_const(baseline_)) {
        QWidget* w = e.widget;
        if (!w) continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // For a non-editable combo whose baseline text is no longer among its items, findText
            // returns -1, which is raised to 0, so the first item is chosen.
            if (combo->isEditable())
                combo->setEditText(e.value.toString());
            else
                combo->setCurrentIndex(std::max(0, combo->findText(e.value.toString())));
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            spin->setValue(e.value.toInt());
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
            spin->setValue(e.value.toDouble());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(e.value.toString());
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setChecked(e.value.toBool());
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            radio->setChecked(e.value.toBool());
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
            text->setPlainText(e.value.toString());
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            text->setPlainText(e.value.toString());
        }
    }
    // The state after the writes becomes the new baseline, so the form reads clean right after a
    // revert.
    markClean();
}

}  // namespace tallivo
