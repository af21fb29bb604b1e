#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "accounts/accounts.h"
#include "ui/page.h"
#include "ui/widgets/editor_card.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallivo {

class AccountsDelegate;
class AccountsModel;
class DataTable;
class FormField;
class MessageArea;

/// The Accounts screen ("/accounts"): the list of bank accounts, or the form that adds or edits
/// one. Opening the screen also fills fingerprints that older accounts lack and warns about
/// accounts that turn out to be the same bank account.
class AccountsPage : public Page {
    Q_OBJECT
public:
    enum class RowActionKind { Edit, ToggleActive, OpenWebsite };
    static constexpr int kMaxCoHolders = 3;
    static constexpr qint64 kMaxSignatureBytes = 500000;

    explicit AccountsPage(QWidget* parent = nullptr);

    bool formOpen() const;
    DataTable* table() const { return table_; }
    /// Row of the account in the list, or -1.
    int rowOf(qint64 id) const;

    /// Where a row's bank web address link is drawn, in the table's viewport; empty when the
    /// account has none.
    QRect bankLinkRect(int row) const;

private:
    /// Asks, in the danger style, before a new key takes the place of a missing one.
    void confirmNewKey();
    struct CoHolderRow {
        QWidget* row;
        QComboBox* joiner;
        QLineEdit* name;
    };

    void reload();
    void runBackfill();
    void buildForm();
    void openForm(const std::optional<Account>& account);
    void closeForm();
    void setCoHolderRows(const QList<CoHolder>& rows);
    void addCoHolderRow(const CoHolder& c);
    void removeCoHolderRow(QWidget* row);
    void relabelCoHolders();
    void chooseSignature();
    void showSignature();
    void openTypedWebsite();
    void openStoredWebsite(const QString& url);
    void save();

    std::optional<QString> signature_;

    QPushButton* addButton_;
    MessageArea* backfill_;
    MessageArea* listError_;
    QPushButton* newKey_;
    QWidget* listBox_;
    DataTable* table_;
    AccountsModel* model_;
    AccountsDelegate* delegate_;

    RecordEditor<AccountFormInput>* form_;
    QLineEdit* name_;
    QVBoxLayout* coHolderBox_;
    QList<CoHolderRow> coHolders_;
    QLabel* coHolderHint_;
    QPushButton* addCoHolder_;
    QLineEdit* bankWebsite_;
    QPushButton* openWebsite_;
    FormField* accountNumberField_;
    FormField* nextCheckField_;
    QLineEdit* nextCheck_;
    QLabel* signatureName_;
    QLabel* signaturePreview_;
};

}  // namespace tallivo
