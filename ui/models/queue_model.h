#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include "accounts/register.h"

namespace tallivo {

/// The Print Queue's table: the queued checks in the order given, each with its account's name.
class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColNumber, ColAccount, ColPayee, ColMemo, ColAmount, ColRemove, ColumnCount };

    explicit QueueModel(QObject* parent = nullptr);

    /// Replaces the rows; `accountNames` maps account id to name ("Unknown" when missing).
    void setQueue(QList<Transaction> queue, const QHash<qint64, QString>& accountNames);
    const Transaction& check(int row) const { return queue_[row]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Transaction> queue_;
    QList<QString> accountNames_;  ///< per row
};

}  // namespace tallivo
