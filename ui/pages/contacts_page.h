#pragma once

#include <QList>
#include <QWidget>

#include "contacts/contacts.h"
#include "ui/page.h"
#include "ui/widgets/editor_card.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tallivo {

class ContactsModel;
class ConfirmDialog;
class DataTable;
class MessageArea;
class PhoneInput;

/// The Contacts screen ("/contacts"): the saved payees and borrowers, a form to add and edit
/// them, an in-memory search and deletion with a confirmation.
class ContactsPage : public Page {
    Q_OBJECT
public:
    enum class RowActionKind { Edit, Delete };

    explicit ContactsPage(QWidget* parent = nullptr);

    ContactsModel* model() const { return model_; }
    DataTable* table() const { return table_; }

    /// True when the contact passes the screen's search (trimmed, lower-case text against name,
    /// city, first address line and email; its digits against the phone's digits).
    static bool matchesSearch(const Contact& c, const QString& search);
    /// "12 Main St · Apt 4 · Springfield, IL 62701", the blank parts left out.
    static QString addressLine(const Contact& c);
    /// The confirmation's grey paragraph, or "" when the contact is linked to nothing.
    static QString usageParagraph(const ContactUsage& usage);

private:
    void reload();
    void refill();
    void setEmptyText();
    void openForm(const Contact& c);
    void closeForm();
    void save();
    void askDelete(const Contact& c);

    QList<Contact> all_;

    QLabel* count_;
    QPushButton* newButton_;
    RecordEditor<Contact>* form_;
    MessageArea* listError_ = nullptr;  ///< failures of the list's own actions (delete)
    QLineEdit* name_;
    QLineEdit* search_;
    DataTable* table_;
    ContactsModel* model_;
    ConfirmDialog* confirm_ = nullptr;
};

}  // namespace tallivo
