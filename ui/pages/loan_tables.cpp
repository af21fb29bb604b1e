#include "ui/pages/loan_tables.h"

#include <QFont>

#include "ui/style.h"

namespace tallivo {

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const TextRow& row = rows_[index.row()];
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return col < row.cells.size() ? row.cells[col] : QString();
        case Qt::TextAlignmentRole:
            return figures_.contains(col) ? int(Qt::AlignRight | Qt::AlignVCenter)
                                          : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            if (row.projected || row.total) {
                QFont f;
                f.setItalic(row.projected);
                f.setBold(row.total);
                return f;
            }
            return {};
        case Qt::ForegroundRole:
            if (row.redCells.contains(col)) return style::color::danger;
            if (row.projected) return style::color::subtle;
            return {};
        default:
            return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
    if (role == Qt::DisplayRole) return headers_[section];
    if (role == Qt::TextAlignmentRole)
        return figures_.contains(section) ? int(Qt::AlignRight | Qt::AlignVCenter)
                                          : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

}  // namespace tallivo
