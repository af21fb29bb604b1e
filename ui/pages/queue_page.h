#pragma once

#include <QList>
#include <QWidget>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "checks/paper_config.h"
#include "checks/print_run.h"
#include "ui/page.h"

class QLabel;
class QPushButton;

namespace tallivo {

class StartPositionChoice;

class DataTable;
class MessageArea;
class QueueModel;

/// The Print Queue screen ("/queue"): every queued check of every account, lowest number first,
/// printed all at once as one document per account.
class QueuePage : public Page {
    Q_OBJECT
public:
    /// What a row of the queue offers.
    enum class RowActionKind { Remove };

    /// The notice after a complete run, naming the platform's PDF viewer.
    static QString openedNotice();
    DataTable* table() const { return table_; }

    explicit QueuePage(QWidget* parent = nullptr);
    ~QueuePage() override;

    /// The queued checks in the order the screen lists them: check number from lowest (no number
    /// counts as 0), equal numbers keeping the register order.
    static QList<Transaction> queueOrder(QList<Transaction> registerOrder);
    /// Distinct account ids in the order each first occurs in the list.
    static QList<qint64> accountsInOrder(const QList<Transaction>& queue);

    const QList<Transaction>& queue() const { return queue_; }
    bool isPrinting() const { return printing_; }

private:
    void reload();
    void showStartPosition();
    void printAll();
    void printAccount(int index);
    void finishRun(const QString& error);
    void remove(qint64 id);

    QList<Transaction> queue_;
    QList<Account> accounts_;
    bool printing_ = false;
    // The run in progress: every account's checks read and decrypted before the first document.
    PrintRun run_;
    PaperConfig runPaper_;
    qsizetype sent_ = 0;  ///< checks a printer took in this run

    QPushButton* printAll_;
    StartPositionChoice* startPosition_;
    MessageArea* error_;
    MessageArea* notice_;
    DataTable* table_;
    QueueModel* model_;
    QLabel* empty_;
};

}  // namespace tallivo
