#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <functional>
#include <utility>

#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/phone_input.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace tallivo {

class Badge;
class FormTracker;
class MessageArea;

/// Ties each member of a record to the field that edits it, once. `load` then fills every
/// field from a record and `store` writes every field back into one, so no screen copies a
/// field by hand. A member that is not one field (a list of rows, an image) binds with a pair
/// of functions.
template <class Record>
class FormBinding {
public:
    using Load = std::function<void(const Record&)>;
    using Store = std::function<void(Record&)>;

    void bind(Load load, Store store) { bindings_.append({std::move(load), std::move(store)}); }
    void bind(QString Record::*m, QLineEdit* e) {
        bind([=](const Record& r) { e->setText(r.*m); }, [=](Record& r) { r.*m = e->text(); });
    }
    void bind(QString Record::*m, PhoneInput* e) {
        bind([=](const Record& r) { e->setValue(r.*m); }, [=](Record& r) { r.*m = e->value(); });
    }
    void bind(QString Record::*m, QPlainTextEdit* e) {
        bind([=](const Record& r) { e->setPlainText(r.*m); },
             [=](Record& r) { r.*m = e->toPlainText(); });
    }
    void bind(bool Record::*m, QAbstractButton* b) {
        bind([=](const Record& r) { b->setChecked(r.*m); },
             [=](Record& r) { r.*m = b->isChecked(); });
    }
    /// A choice among fixed words: the combo box's item texts are the member's values; an
    /// unknown value shows the first item.
    void bind(QString Record::*m, QComboBox* c) {
        bind([=](const Record& r) { c->setCurrentIndex(std::max(0, c->findText(r.*m))); },
             [=](Record& r) { r.*m = c->currentText(); });
    }

    void load(const Record& r) const {
        for (const Binding& b : bindings_) b.load(r);
    }
    void store(Record& r) const {
        for (const Binding& b : bindings_) b.store(r);
    }

private:
    struct Binding {
        Load load;
        Store store;
    };
    QList<Binding> bindings_;
};

/// The form of a list-versus-form screen: a card with an optional heading and badge, a
/// two-column grid of fields, and the Save and Cancel buttons with the form's red area beside
/// them. Enter in a field presses Save. Open it with the first field to focus; the screen
/// connects saveButton() and cancelButton() to its own save and close.
///
/// Object names: the card takes `objectName`; heading, badge, error area and buttons take
/// the names given in `Names`.
class EditorCard : public Card {
    Q_OBJECT
public:
    struct Names {
        QString card, heading, badge, error, save, cancel;
    };
    explicit EditorCard(const Names& names, QWidget* parent = nullptr);

    /// Bold heading over the fields; hidden while empty.
    void setHeading(const QString& text);
    QLabel* heading() const { return heading_; }
    /// A badge beside the heading; hidden while empty.
    void setBadge(const QString& text, style::ToneKind tone);
    Badge* badge() const { return badge_; }

    /// The fields' grid: two columns of equal width.
    QGridLayout* grid() const { return grid_; }
    /// Adds a widget across both columns, on a row of its own.
    void addFull(QWidget* w);
    /// Adds two widgets side by side on one row (`right` may be null).
    void addPair(QWidget* left, QWidget* right);
    /// Adds a layout across both columns, on a row of its own.
    void addFull(QLayout* layout);

    MessageArea* error() const { return error_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

    /// Shows the card with its red area empty and the focus in `firstField`, scrolled so the
    /// heading and that field show. What the fields hold now is what the form was opened with:
    /// leaving the screen asks first once a field differs from it (see FormTracker).
    void open(QWidget* firstField);
    /// Hides the card and empties its red area; a closed form holds no unsaved work.
    void close();
    bool isOpen() const { return !isHidden(); }
    /// What the form holds against what it was opened with.
    FormTracker* tracker() const { return tracker_; }
    /// Sets the Tab order to the reading order of the fields, Save and Cancel last; open() does
    /// it, a form that adds rows while open calls it again.
    void orderTabs();

private:
    QLabel* heading_;
    Badge* badge_;
    QGridLayout* grid_;
    int row_ = 0;
    MessageArea* error_;
    QPushButton* save_;
    QPushButton* cancel_;
    FormTracker* tracker_;
};

/// An EditorCard over one record type: records in (`setForm`), records out (`readForm`).
/// `readForm` starts from the record the form was filled with, so what the form does not show
/// (the id, a stored flag) is kept as it was.
///
///     auto* form = new RecordEditor<Contact>({...names...}, this);
///     form->fields().bind(&Contact::name, name);
///     ...
///     form->setForm(contact);            // opening
///     Contact c = form->readForm();      // saving
template <class Record>
class RecordEditor : public EditorCard {
public:
    using EditorCard::EditorCard;

    FormBinding<Record>& fields() { return fields_; }
    void setForm(const Record& r) {
        record_ = r;
        fields_.load(r);
    }
    Record readForm() const {
        Record r = record_;
        fields_.store(r);
        return r;
    }
    /// The record the form was last filled with.
    const Record& record() const { return record_; }

private:
    FormBinding<Record> fields_;
    Record record_{};
};

}  // namespace tallivo
