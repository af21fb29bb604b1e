#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/backup/backup_workflow.h"
#include "ui/page.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallivo {

class Card;
class ConfirmDialog;
class FormField;
class LoadFailure;
class MessageArea;

/// The Backup & Restore screen ("/backup"): what the database holds and when it was last backed
/// up, making a passphrase-protected backup file, and restoring one (staged, then a restart).
/// Key derivation and encryption run on a worker thread while the screen shows "Working…".
class BackupPage : public Page {
    Q_OBJECT
public:
    /// Pause between a staged restore and the restart, so the user can read where the safety
    /// backup went.
    static constexpr int kRestartDelayMs = 1200;

    explicit BackupPage(QWidget* parent = nullptr);
    ~BackupPage() override;

    /// "2 bank accounts · 1 check · 3 other register entries · 0 loans · 0 loan entries · 1
    /// contact"
    static QString countsLine(const DataCounts& counts);
    /// A stored UTC time stamp as the local date and time the screen shows.
    static QString localDateTime(const QString& iso);

    bool isBusy() const { return busy_; }
    bool formOpen() const;
    std::optional<QString> chosenFile() const { return file_; }

private:
    struct Outcome {
        std::shared_ptr<PreparedBackup> backup;  // a finished backup, waiting to be saved
        QString path;      // the safety backup of a staged restore
        QString error;
    };

    void refresh();
    void openForm();
    void closeForm();
    void updatePassphraseProblem();
    void startBackup();
    void backupFinished(const Outcome& outcome);
    void chooseFile();
    void updateRestoreButton();
    void askRestore();
    void startRestore();
    void restoreFinished(const Outcome& outcome);
    void setBusy(bool busy);
    void clearMessages();

    bool busy_ = false;
    bool staged_ = false;
    std::optional<QString> file_;
    BackupHeader header_;

    MessageArea* error_;
    LoadFailure* loadFailure_ = nullptr;
    MessageArea* notice_;
    QLabel* counts_;
    QLabel* lastBackup_;

    QPushButton* backupNow_;
    QWidget* form_;
    QLineEdit* passphrase_;
    FormField* passphraseField_;
    QLineEdit* again_;
    QPushButton* save_;
    QPushButton* cancel_;

    QWidget* restoreBox_;
    QPushButton* chooseFile_;
    QWidget* fileBox_;
    QLabel* filePath_;
    QLabel* fileDetails_;
    QLineEdit* restorePassphrase_;
    QPushButton* restore_;
    QLabel* restarting_;
    ConfirmDialog* confirm_;
};

}  // namespace tallivo
