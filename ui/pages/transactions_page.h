#pragma once

#include "accounts/accounts.h"
#include "accounts/register.h"

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tallivo {

class ConfirmDialog;
class DataTable;
class DateField;
class MessageArea;
class MoneyField;
class Navigator;
class RegisterModel;

/// Paints the Register table's own cells: the description with its grey memo, the coloured
/// status word and the row buttons (painted, not widgets, so a register of tens of thousands of
/// rows stays light), and turns clicks on the tick cell and the buttons into actions.
class RegisterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// Where each button of a row sits inside its actions cell.
    static QList<QPair<QString, QRect>> buttonRects(const QRect& cell, const QStringList& labels,
                                                    const QFont& font);
    static QFont buttonFont(const QFont& base);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void actionClicked(qint64 entryId, const QString& action);
};

/// The Register screen ("/transactions"): one account's register with running balances, the
/// hand-entry form, and reprint, re-queue, clear, void and delete per row or for ticked rows.
class TransactionsPage : public QWidget {
    Q_OBJECT
public:
    explicit TransactionsPage(QWidget* parent = nullptr);
    ~TransactionsPage() override;

    RegisterModel* model() const { return model_; }
    DataTable* table() const { return table_; }
    /// The on-screen rectangle (table viewport coordinates) of a row's button, scrolling the row
    /// into view first; empty when the row has no such button.
    QRect actionRect(int row, const QString& label);
    /// Runs a row's button as a click would.
    void runAction(qint64 entryId, const QString& action);
    std::optional<qint64> chosenAccountId() const;

    /// The paragraphs of the void dialog for an entry.
    static QStringList voidParagraphs(const Transaction& entry);
    /// The notice after a deletion.
    static QString deletedNotice(const DeletionResult& result);

private:
    void loadAccounts(std::optional<qint64> keep);
    void reloadList();
    void updateSelectionBar();
    void placeSelectAll();
    void addEntryFromForm();
    void reprint(const Transaction& entry);
    void askVoid(const Transaction& entry);
    void askDelete(const QList<qint64>& ids);
    void openDialog(const QString& kind);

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
    QComboBox* type_;
    DateField* date_;
    QLineEdit* description_;
    MoneyField* amount_;
    QPushButton* add_;
    DataTable* table_;
    RegisterModel* model_;
    RegisterDelegate* delegate_;
    QCheckBox* selectAll_;
    QPointer<ConfirmDialog> dialog_;
    QString dialogKind_;
};

}  // namespace tallivo
