/*
 * Table model for the queued checks. setQueue takes the list and looks up each check's account
 * name once, storing the names in a list that runs parallel to the rows, so data() reads a name by
 * row and never needs the hash again. Rows keep the order they were given in. data() chooses the
 * formatting by role and column: the check number and amount use the monospace font, the amount is
 * right-aligned, the memo is muted and the payee also serves as the tooltip.
 */
#include "ui/models/queue_model.h"

#include "core/format/money.h"
#include "ui/style.h"

namespace tallivo {

QueueModel::QueueModel(QObject* parent) : QAbstractTableModel(parent) {}

void QueueModel::setQueue(QList<Transaction> queue, const QHash<qint64, QString>& accountNames) {
    // accountNames_[r] belongs to queue_[r]. Both lists are replaced inside one reset, so they
    // always have the same length.
    beginResetModel();
    queue_ = std::move(queue);
    accountNames_.clear();
    accountNames_.reserve(queue_.size());
    for (const Transaction& t : std::as_const(queue_))
        accountNames_.append(accountNames.value(t.account_id, QStringLiteral("Unknown")));
    endResetModel();
}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(queue_.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= queue_.size()) return {};
    const Transaction& t = queue_[index.row()];
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (col) {
                case ColNumber:
                    // A check without a number shows an empty cell rather than 0.
                    return t.check_number ? QString::number(*t.check_number) : QString();
                case ColAccount:
                    return accountNames_[index.row()];
                case ColPayee:
                    return t.payee;
                case ColMemo:
                    return t.memo;
                case ColAmount:
                    return formatMoney(t.amount_cents);
                default:
                    return {};
            }
        // Only the payee cell carries a tooltip; every other column returns an empty value.
        case Qt::ToolTipRole:
            return col == ColPayee ? QVariant(t.payee) : QVariant();
        case Qt::FontRole:
            return col == ColNumber || col == ColAmount ? QVariant(style::monospaceFont())
                                                        : QVariant();
        case Qt::ForegroundRole:
            return col == ColMemo ? QVariant(style::color::muted) : QVariant();
        // Only the amount is right-aligned; the other columns return nothing and so take the
        // view's default.
        case Qt::TextAlignmentRole:
            return col == ColAmount ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        default:
            return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // The Amount header is right-aligned to match its cells; this is checked before the
    // DisplayRole filter, which would otherwise reject the alignment role.
    if (role == Qt::TextAlignmentRole && section == ColAmount)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case ColNumber:
            return QStringLiteral("Check #");
        case ColAccount:
            return QStringLiteral("Account");
        case ColPayee:
            return QStringLiteral("Payee");
        case ColMemo:
            return QStringLiteral("Memo");
        case ColAmount:
            return QStringLiteral("Amount");
        // The remove column falls here and gets a blank header.
        default:
            return QString();
    }
}

}  // namespace tallivo
