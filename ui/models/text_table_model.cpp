/*
 * Implements a read-only table model over rows that arrive already written out, a proxy that pairs
 * figure columns for stacking, and a delegate that draws a stacked pair inside one cell. Screens
 * give TextTableModel its headings and rows, and each call is a full reset. StackedColumnsProxy
 * passes everything through unchanged except horizontal headings, which it merges while stacking
 * is on. StackedFigureDelegate asks the index's own model for the lower column of the cell it
 * paints, so the stacked drawing appears only when the view shows the proxy; a view on the plain
 * model gets default drawing.
 */
#include "ui/models/text_table_model.h"

#include <QFont>
#include <QPainter>

#include "ui/style.h"
#include "ui/widgets/data_table.h"

namespace tallivo {

// A full reset is used because the column count comes from headers_ and every cell's alignment
// depends on figures_, so views must query everything again.
void TextTableModel::setHeaders(const QStringList& headers, const QSet<int>& figureColumns) {
    beginResetModel();
    headers_ = headers;
    figures_ = figureColumns;
    endResetModel();
}

// Rows are taken by value and moved in; the reset makes views treat every row as new.
void TextTableModel::setRows(QList<TextRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Any row outside the list, negative or past the end, gives an empty key, the same answer as a row
// that stands for no record.
QString TextTableModel::key(int row) const {
    return row >= 0 && row < rows_.size() ? rows_[row].key : QString();
}

int TextTableModel::rowOfKey(const QString& key) const {
    // An empty key never matches, because totals and projected lines all carry empty keys and
    // would otherwise match the first such row.
    if (key.isEmpty()) return -1;
    // A linear scan; if two rows share a key, the first one wins.
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_[r].key == key) return r;
    return -1;
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
    // Only the row is bounded here; each role bounds the column itself, so a row with fewer cells
    // than headings shows empty cells.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const TextRow& row = rows_[index.row()];
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // Accessible text is the same as the display text, so assistive tools read exactly
            // what is shown.
            return col < row.cells.size() ? row.cells[col] : QString();
        case RowKeyRole:
            return row.key;
        case Qt::TextAlignmentRole:
            return figures_.contains(col) ? int(Qt::AlignRight | Qt::AlignVCenter)
                                          : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole:
            // Only styled rows get a font; an empty answer lets the view use its own. A projected
            // total is both italic and bold.
            if (row.projected || row.total) {
                QFont f;
                f.setItalic(row.projected);
                f.setBold(row.total);
                return f;
            }
            return {};
        case Qt::ForegroundRole:
            // Red is checked before grey, so a negative projected balance still shows red.
            if (row.redCells.contains(col)) return style::color::danger;
            if (row.projected) return style::color::subtle;
            return {};
        default:
            return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headings exist. Vertical sections and sections past the headings answer
    // nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
    if (role == Qt::DisplayRole) return headers_[section];
    if (role == Qt::TextAlignmentRole)
        return figures_.contains(section) ? int(Qt::AlignRight | Qt::AlignVCenter)
                                          : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void StackedColumnsProxy::setPairs(const QList<QPair<int, int>>& pairs) {
    pairs_ = pairs;
    // New pairs repaint the headings only while stacked; when not stacked they have no visible
    // effect until setStacked(true).
    if (stacked_ && columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void StackedColumnsProxy::setStacked(bool on) {
    // Returns early when nothing changes, so views are not told to redraw every heading for
    // nothing.
    if (stacked_ == on) return;
    stacked_ = on;
    if (columnCount() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int StackedColumnsProxy::lowerOf(int column) const {
    if (!stacked_) return -1;
    // A pair whose lower column is past the column count is ignored. For example, with 4 columns
    // the pair (1, 5) gives -1 for column 1.
    for (const auto& [upper, lower] : pairs_)
        if (upper == column && lower < columnCount()) return lower;
    return -1;
}

bool StackedColumnsProxy::isLower(int column) const {
    if (!stacked_) return false;
    // This mirrors lowerOf: a lower column counts only while its upper column exists.
    for (const auto& [upper, lower] : pairs_)
        if (lower == column && upper < columnCount()) return true;
    return false;
}

QVariant StackedColumnsProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        const int lower = lowerOf(section);
        // Every horizontal section answers this role; a section that is not an upper column, or
        // any section while not stacked, gives no value.
        if (role == TextTableModel::StackedUnderRole)
            return lower >= 0 ? QVariant(lower) : QVariant();
        // Joins the two headings on two lines. With the pair (2, 3) and headings "Paid" and "Due",
        // column 2 reads "Paid", a newline, then "Due".
        if (role == Qt::DisplayRole && lower >= 0)
            return QVariant(
                QString(QIdentityProxyModel::headerData(section, orientation, role).toString() +
                        QLatin1Char('\n') +
                        QIdentityProxyModel::headerData(lower, orientation, role).toString()));
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

void StackedFigureDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto* proxy = qobject_cast<const StackedColumnsProxy*>(index.model());
    const int lower = proxy ? proxy->lowerOf(index.column()) : -1;
    if (lower < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The rect that drawCellFrame returns is narrowed by 3 pixels on each side as padding for both
    // lines of text.
    const QRect r = drawCellFrame(painter, opt).adjusted(3, 0, -3, 0);
    const QModelIndex under = index.siblingAtColumn(lower);
    const auto line = [&](const QModelIndex& at, const QRect& box) {
        const QString text = at.data().toString();
        // An empty cell draws nothing, so a blank lower figure leaves its half of the cell empty.
        if (text.isEmpty()) return;
        const QVariant font = at.data(Qt::FontRole);
        const QVariant color = at.data(Qt::ForegroundRole);
        // Each line uses its own cell's font and colour roles, so a red lower figure stays red;
        // missing values fall back to the option's font and text colour.
        painter->setFont(font.isValid() ? font.value<QFont>() : opt.font);
        painter->setPen(color.isValid() ? color.value<QColor>()
                                        : opt.palette.color(QPalette::Text));
        painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
    };
    // The painter's state is saved because each line changes its font and pen.
    painter->save();
    // The lower half takes the odd pixel. A 31-pixel rect gives 15 pixels above and 16 below.
    const int half = r.height() / 2;
    line(index, QRect(r.left(), r.top(), r.width(), half));
    line(under, QRect(r.left(), r.top() + half, r.width(), r.height() - half));
    painter->restore();
}

}  // namespace tallivo
