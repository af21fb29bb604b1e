#pragma once

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <exception>
#include <optional>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "ui/page.h"
#include "ui/widgets/data_table.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tallivo {

class BackgroundLoad;
class ConfirmDialog;
class DataTable;
class DateField;
class MessageArea;
class MoneyField;
class Navigator;
class RegisterModel;
struct RegisterRows;

/// Paints the Register table's own cells: the description with its grey memo and the coloured
/// status word (painted, not widgets, so a register of tens of thousands of rows stays light),
/// and turns a click anywhere in the tick cell into a tick.
class RegisterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

/// The Register screen ("/transactions"): one account's register with running balances, the
/// hand-entry form, and reprint, re-queue, clear, void and delete per row or for ticked rows.
class TransactionsPage : public Page {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY rowsShown)
public:
    /// What a row's menu offers (the labels are the row buttons' names).
    enum class RowActionKind { Reprint, Requeue, Clear, Uncleared, Void, Delete };
    static QString actionLabel(RowActionKind kind);
    /// The row's actions by type and status, with their keys.
    static QList<RowAction> rowActionsOf(const Transaction& entry);

    explicit TransactionsPage(QWidget* parent = nullptr);
    ~TransactionsPage() override;

    RegisterModel* model() const { return model_; }
    DataTable* table() const { return table_; }
    /// The on-screen rectangle (table viewport coordinates) of the row's actions button when
    /// its menu offers `label`, scrolling the row into view first; empty otherwise.
    QRect actionRect(int row, const QString& label);
    /// Runs a row's button as a click would.
    void runAction(qint64 entryId, const QString& action);
    std::optional<qint64> chosenAccountId() const;
    /// True from a change of account, search or entry until the rows it asks for are shown:
    /// the rows are read on a worker thread, so the screen paints and answers meanwhile.
    bool loading() const;
    /// How long typing in the search may pause before the rows are read again.
    static constexpr int kTypingPauseMs = 150;
    /// How long a read may take before the balances on screen are marked as being worked out.
    static constexpr int kStaleAfterMs = 100;

    /// The paragraphs of the void dialog for an entry.
    static QStringList voidParagraphs(const Transaction& entry);
    /// The notice after a deletion.
    static QString deletedNotice(const DeletionResult& result);

Q_SIGNALS:
    /// The rows of the newest request are on screen (or the reason they could not be read).
    void rowsShown();

private:
    void loadAccounts(std::optional<qint64> keep);
    /// Reads the rows again on a worker. After a change to the rows (`keepPlace`) the current
    /// row and the scroll position stay; a new account or search starts at the top.
    void reloadList(bool keepPlace = true);
    /// Puts the rows of the newest request on screen, or the reason they could not be read.
    void showRows(RegisterRows rows, const std::exception* failure);
    void markStale();
    void updateSelectionBar();
    void sizeColumns();
    void placeSelectAll();
    void addEntryFromForm();
    void reprint(const Transaction& entry);
    void askVoid(const Transaction& entry);
    void askDelete(const QList<qint64>& ids);
    void openDialog(const QString& kind);
    /// Shows the Positive Pay card with the chosen account's layouts.
    void showPositivePay();
    /// Asks where to save, then writes the chosen account's Positive Pay file.
    void exportPositivePayFile();

    QList<Account> accounts_;
    bool reprinting_ = false;
    QList<qint64> pendingDelete_;
    qint64 pendingVoid_ = 0;

    QLabel* balance_;
    QComboBox* account_;
    QLineEdit* search_;
    MessageArea* error_;
    MessageArea* notice_;
    QWidget* selectionBar_;
    QLabel* selectedCount_;
    QLabel* selectionHint_;
    QComboBox* type_;
    DateField* date_;
    QLineEdit* description_;
    MoneyField* amount_;
    QPushButton* add_;
    QPushButton* exportPp_;
    QWidget* ppCard_;
    QComboBox* ppRange_;
    DateField* ppFrom_;
    DateField* ppTo_;
    QComboBox* ppLayout_;
    DataTable* table_;
    RegisterModel* model_;
    RegisterDelegate* delegate_;
    QCheckBox* selectAll_;
    QPointer<ConfirmDialog> dialog_;
    QString dialogKind_;

    // The rows are read on a worker; only the newest request's rows are shown.
    BackgroundLoad* load_;
    bool keepPlace_ = false;
    QTimer* typing_;
    QTimer* stale_;
};

}  // namespace tallivo
