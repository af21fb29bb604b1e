#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QSet>
#include <QStringList>

#include "accounts/register.h"

namespace tallivo {

class Database;

/// The widest figures and words of a register, found while its rows are prepared, so the
/// screen sizes its columns without walking tens of thousands of rows again.
struct RegisterFigures {
    Cents maxPayment = 0;
    Cents maxDeposit = 0;
    Cents maxBalance = 0;
    Cents minBalance = 0;
    qint64 maxNumber = 0;
    QStringList typeLabels;   ///< distinct, in the order first met
    QStringList statusWords;  ///< distinct, in the order first met
};

/// One account's register ready to show: rows newest first, the balance after each row and the
/// widest figures. Prepared off the window's thread; the model only takes it over.
struct RegisterRows {
    QList<Transaction> rows;
    QList<Cents> balances;
    Cents opening = 0;
    RegisterFigures figures;
};

/// Balances and figures for rows listed newest first.
RegisterRows prepareRegisterRows(QList<Transaction> newestFirst, Cents opening);
/// Reads the register on the given connection (a worker thread's own) and prepares it.
RegisterRows readRegisterRows(Database& db, const TransactionFilters& filters, Cents opening);

/// The rows of one account's register as the Register screen lists them: newest first, each with
/// the running balance reached after it, and a tick per row. Built for long registers: every
/// figure is worked out once when the rows are set, and data() only looks values up.
class RegisterModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColTick,
        ColDate,
        ColNumber,
        ColType,
        ColDescription,
        ColPayment,
        ColDeposit,
        ColBalance,
        ColStatus,
        ColActions,
        ColumnCount
    };
    enum Role {
        EntryIdRole = Qt::UserRole + 200,  ///< qint64 id of the row's entry
        MemoRole,                          ///< the memo (Description column)
        StatusRole,                        ///< the stored status word
        VoidedRole,                        ///< true on a voided row
        TickedRole,                        ///< true on a ticked row
        ActionsRole,                       ///< QStringList of the row's button labels
    };

    explicit RegisterModel(QObject* parent = nullptr);
    ~RegisterModel() override;

    /// Replaces the rows (newest first, as listTransactions gives them) and recomputes the
    /// balances from the opening balance. Ticks on entries no longer listed are dropped.
    void setEntries(QList<Transaction> rows, Cents openingBalance);
    /// Takes over rows prepared elsewhere (prepareRegisterRows); ticks as for setEntries.
    void setRows(RegisterRows rows);
    /// While on, the Balance column shows "…": the rows are being read again after a change,
    /// and a balance from before it must not pass for the current one.
    void setBalancesPending(bool on);
    bool balancesPending() const { return pending_; }
    const RegisterFigures& figures() const { return figures_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Transaction& entry(int row) const { return rows_[row]; }
    Cents balanceAt(int row) const { return balances_[row]; }
    /// The newest listed row's balance, or the opening balance with no rows.
    Cents currentBalance() const { return balances_.isEmpty() ? opening_ : balances_.first(); }
    /// Row of the entry, or -1.
    int rowOf(qint64 entryId) const;

    QList<qint64> tickedIds() const;  ///< in list order
    int tickedCount() const { return static_cast<int>(ticked_.size()); }
    bool isTicked(qint64 id) const { return ticked_.contains(id); }
    /// Every listed row ticked and at least one row listed.
    bool allTicked() const;
    void setTicked(qint64 id, bool on);
    /// The "Select all" box: unticks all when all are ticked, else ticks every listed row.
    void toggleAll();
    void clearTicks();

    /// Balance after each row, for rows newest first: walks from the oldest, adding signedAmount.
    static QList<Cents> runningBalances(const QList<Transaction>& newestFirst, Cents opening);
    /// The buttons a row offers, by type and status.
    static QStringList rowActions(const Transaction& entry);
    /// "Pending", "Queued"… the status word with a capital first letter.
    static QString statusWord(const QString& status);
    static QString typeLabel(const QString& type);

Q_SIGNALS:
    void ticksChanged();

private:
    void emitRowChanged(int row);

    QList<Transaction> rows_;
    QList<Cents> balances_;
    RegisterFigures figures_;
    QSet<qint64> ticked_;
    Cents opening_ = 0;
    bool pending_ = false;
    QFont struck_;
};

}  // namespace tallivo
