#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "accounts/accounts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QVBoxLayout;

namespace tallivo {

class Badge;
class Card;
class DataTable;
class FormField;
class MaskedField;
class MessageArea;
class MoneyField;
class PhoneInput;

/// The Accounts screen ("/accounts"): the list of bank accounts, or the form that adds or edits
/// one. Opening the screen also fills fingerprints that older accounts lack and warns about
/// accounts that turn out to be the same bank account.
class AccountsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCoHolders = 3;
    static constexpr qint64 kMaxSignatureBytes = 500000;

    explicit AccountsPage(QWidget* parent = nullptr);

    bool formOpen() const;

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
    void fillTable();
    void openForm(const std::optional<Account>& account);
    void closeForm();
    void addCoHolderRow(const CoHolder& c);
    void removeCoHolderRow(QWidget* row);
    void relabelCoHolders();
    void chooseSignature();
    void showSignature();
    void openTypedWebsite();
    void openStoredWebsite(const QString& url);
    void save();
    AccountFormInput readForm() const;

    QList<Account> accounts_;
    AccountFormInput editing_;  // the record the form started from (id, active flag)
    std::optional<QString> signature_;

    QPushButton* addButton_;
    MessageArea* backfill_;
    MessageArea* listError_;
    QWidget* listBox_;
    DataTable* table_;
    QStandardItemModel* model_;

    Card* form_;
    QLabel* formHeading_;
    Badge* formBadge_;
    MessageArea* error_;
    QLineEdit* name_;
    QComboBox* type_;
    QLineEdit* holderName_;
    QVBoxLayout* coHolderBox_;
    QList<CoHolderRow> coHolders_;
    QLabel* coHolderHint_;
    QPushButton* addCoHolder_;
    QLineEdit* holderAddress1_;
    QLineEdit* holderAddress2_;
    QLineEdit* holderCity_;
    QLineEdit* holderState_;
    QLineEdit* holderZip_;
    PhoneInput* holderPhone_;
    QLineEdit* bankName_;
    QLineEdit* bankWebsite_;
    QPushButton* openWebsite_;
    QCheckBox* printBankAddress_;
    QCheckBox* printBankWebsite_;
    QLineEdit* bankAddress1_;
    QLineEdit* bankCity_;
    QLineEdit* bankState_;
    QLineEdit* bankZip_;
    QLineEdit* routing_;
    QLineEdit* fractional_;
    FormField* accountNumberField_;
    MaskedField* accountNumber_;
    MaskedField* confirmNumber_;
    FormField* nextCheckField_;
    QLineEdit* nextCheck_;
    MoneyField* openingBalance_;
    QLabel* signatureName_;
    QLabel* signaturePreview_;
    QCheckBox* isDefault_;
};

}  // namespace tallivo
