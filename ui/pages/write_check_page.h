#pragma once

#include "accounts/accounts.h"
#include "checks/check_renderer.h"
#include "contacts/contacts.h"
#include "ui/page.h"

#include <QList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tallivo {

class StartPositionChoice;

class CheckPreview;
class MessageArea;
class Navigator;

/// The Write Check screen ("/write-check"): a check-shaped form for the chosen account that saves
/// the check into the register and either prints it at once or leaves it in the print queue.
class WriteCheckPage : public Page {
    Q_OBJECT
public:
    explicit WriteCheckPage(Navigator* navigator, QWidget* parent = nullptr);

    CheckPreview* preview() const { return preview_; }
    bool isBusy() const { return busy_; }
    std::optional<qint64> selectedAccountId() const;
    std::optional<qint64> chosenContactId() const { return contactId_; }

private:
    void loadAccounts(std::optional<qint64> keep);
    void accountChanged();
    void refresh();
    void save(bool printNow);
    void finishSave(const QString& notice);
    /// After the check was written: the failure of its print, the next number shown.
    void failSave(const QString& message);
    void setBusy(bool busy);

    Navigator* navigator_;
    QList<Account> accounts_;
    CheckAccount account_;  ///< the selected account's blocks, its number decrypted
    std::optional<qint64> contactId_;
    bool busy_ = false;

    CheckPreview* preview_ = nullptr;
    QComboBox* accountChoice_ = nullptr;
    QCheckBox* saveContacts_ = nullptr;
    MessageArea* error_ = nullptr;
    MessageArea* notice_ = nullptr;
    QPushButton* printNow_ = nullptr;
    StartPositionChoice* startPosition_ = nullptr;
    QPushButton* addQueue_ = nullptr;
};

}  // namespace tallivo
