/*
 * Adds two roles to the type column of a text table: the description, and a memo suffix drawn in
 * grey. The pairs are kept in a list parallel to the rows. ReceiptTypeDelegate reads these roles
 * and draws both parts in one cell, and a cell with no suffix falls back to the standard drawing.
 */
#include "ui/models/receipts_model.h"

#include <QPainter>

#include "ui/style.h"
#include "ui/widgets/data_table.h"

namespace tallivo {

void ReceiptTableModel::setReceiptRows(QList<TextRow> rows, QList<QPair<QString, QString>> types) {
    // types_[r] pairs with row r; a row beyond the end of types_ gets no type roles.
    types_ = std::move(types);
    setRows(std::move(rows));
}

QVariant ReceiptTableModel::data(const QModelIndex& index, int role) const {
    // Only the type column, within range, answers the two roles. Everything else, including
    // DisplayRole on this column, comes from TextTableModel.
    if (index.isValid() && index.column() == kTypeColumn && index.row() < types_.size()) {
        if (role == TypeMainRole) return types_[index.row()].first;
        if (role == TypeSuffixRole) return types_[index.row()].second;
    }
    return TextTableModel::data(index, role);
}

void ReceiptTypeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QString suffix = index.data(ReceiptTableModel::TypeSuffixRole).toString();
    if (suffix.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Text sits 3 px inside each side of the frame that drawCellFrame paints.
    const QRect r = drawCellFrame(painter, opt).adjusted(3, 0, -3, 0);
    const QFontMetrics fm(opt.font);
    // The description is elided against the full width, and the suffix gets only what is left.
    // With a 200 px area and a 150 px description, the suffix is elided to fit 50 px; if the
    // description fills the width, the suffix is not drawn.
    const QString main = fm.elidedText(index.data(ReceiptTableModel::TypeMainRole).toString(),
                                       Qt::ElideRight, r.width());
    painter->save();
    painter->setFont(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    // The description follows the selection colours, but the suffix stays muted even on a selected
    // row.
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, main);
    const QRect rest = r.adjusted(fm.horizontalAdvance(main), 0, 0, 0);
    if (rest.width() > 0) {
        painter->setPen(style::color::muted);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(suffix, Qt::ElideRight, rest.width()));
    }
    painter->restore();
}

}  // namespace tallivo
