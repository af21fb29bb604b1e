#pragma once

#include <QAbstractListModel>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "contacts/contacts.h"

class QCompleter;

namespace tallivo {

class SuggestionList;

/// The rows of a ContactPicker's suggestion list: one per contact found, or, when nothing was
/// found for a non-blank text, one row with the no-match line that cannot be chosen.
/// Each row reads out its name with the place and phone (Qt::AccessibleTextRole).
class ContactSuggestionModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 500 };
    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<Contact>& contacts, const QString& noMatch);
    const QList<Contact>& contacts() const { return contacts_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Contact> contacts_;
    QString noMatch_;  ///< shown alone while there are no contacts; "" shows nothing
};

/// A type-ahead name field over the contacts list. The user picks a saved contact from the
/// suggestions under the field, or simply goes on typing a new name.
///
/// The suggestions are a QCompleter's popup over a ContactSuggestionModel, so assistive
/// technology sees each row. Focusing the field opens the list; a change of the text starts a
/// search once typing pauses for kTypingDelayMs, and only the latest search's answer is shown.
/// Down/Up move the highlight, Enter or a mouse press chooses, Tab chooses and moves on, Escape
/// closes the list (and only the list). A key that acts on the list first runs a search that
/// is still waiting, so it acts on what was typed.
///
/// Object names: the list window is "contactPickerList".
class ContactPicker : public QLineEdit {
    Q_OBJECT
public:
    /// Delivers a search's answer; may be called later (an answer to an old search is dropped).
    using Reply = std::function<void(const QList<Contact>&)>;
    /// Runs a search for `text` returning at most `limit` contacts through `reply`.
    using SearchFn = std::function<void(const QString& text, int limit, Reply reply)>;

    static constexpr int kSearchLimit = 8;
    static constexpr int kTypingDelayMs = 150;
    static constexpr int kCloseDelayMs = 120;
    static constexpr int kListGap = 2;
    static constexpr int kMinListWidth = 300;

    explicit ContactPicker(QWidget* parent = nullptr);
    ~ContactPicker() override;

    /// Replaces the search (searchContacts by default); tests use it to answer late.
    void setSearchFunction(SearchFn fn);
    /// The line shown when a non-blank text finds nothing.
    void setNoMatchText(const QString& text);
    QString noMatchText() const { return noMatch_; }

    /// The typed name. setValue changes it without sending "typed".
    QString value() const { return text(); }
    void setValue(const QString& value);

    bool isListOpen() const { return open_; }
    /// The list window while it is shown (open and something to show), else nullptr.
    QWidget* listWindow() const;
    QList<Contact> suggestions() const { return model_->contacts(); }
    /// Position of the highlighted suggestion, -1 for none.
    int highlighted() const { return highlight_; }
    int searchesStarted() const { return searchCount_; }
    /// True while a change of the text waits for its search.
    bool searchPending() const { return typingTimer_.isActive(); }
    QCompleter* suggestionCompleter() const { return completer_; }

    /// Closes the suggestion list (also done when the field loses focus or is hidden).
    void closeList();

Q_SIGNALS:
    /// A saved contact was chosen; the field now holds its name.
    void select(const tallivo::Contact& contact);
    /// The user changed the text by typing, pasting or deleting.
    void typed(const QString& text);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class SuggestionList;
    void openList();
    void search();
    void flushSearch();
    void takeAnswer(int searchNo, const QList<Contact>& found);
    void choose(int index, bool refocus);
    void setHighlight(int index);
    void syncList();
    void placeList();
    void watchAncestors(bool on);

    SearchFn search_;
    QString noMatch_;
    bool open_ = false;
    int highlight_ = -1;
    int searchCount_ = 0;
    ContactSuggestionModel* model_;
    QCompleter* completer_;
    SuggestionList* list_;
    QList<QPointer<QWidget>> watched_;
    QTimer closeTimer_;
    QTimer typingTimer_;
};

/// The floating list under a ContactPicker: one row per suggestion with the name in bold and the
/// city, state and phone in smaller grey type, or a grey no-match line. It floats above the page
/// and any dialog, never takes the focus from the field and never holds the mouse or keyboard.
class SuggestionList : public QListView {
    Q_OBJECT
public:
    explicit SuggestionList(ContactPicker* picker);
    static constexpr int kRowHeight = 34;

    int rowAt(const QPoint& pos) const;
    QRect rowRect(int row) const;
    QSize sizeFor(int width) const;
    /// "Springfield, IL · (555) 123-4567" for a contact; parts left out when empty.
    static QString detailLine(const Contact& c);

protected:
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    ContactPicker* picker_;
};

}  // namespace tallivo
