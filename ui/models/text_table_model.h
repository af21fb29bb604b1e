#pragma once

#include <QAbstractTableModel>
#include <QIdentityProxyModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

namespace tallivo {

/// One row of a loan screen's table, already written out.
struct TextRow {
    QStringList cells;
    bool projected = false;  ///< grey and italic
    bool total = false;      ///< bold
    QSet<int> redCells;      ///< columns drawn in red (a negative balance)
    /// What the row stands for ("p12" for a payment, a bill's id …); the screen finds the record
    /// of a row action by it. Empty on rows that stand for no record (totals, projected lines).
    QString key;
};

/// A read-only table of written-out rows; figure columns are right-aligned. A row's key is
/// given under RowKeyRole, so row actions reach the row's record without a widget in the cell.
class TextTableModel : public QAbstractTableModel {
public:
    enum Role {
        RowKeyRole = Qt::UserRole + 500,
        /// Heading data: the column drawn under this one while figures are stacked, or none.
        StackedUnderRole,
    };

    explicit TextTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setHeaders(const QStringList& headers, const QSet<int>& figureColumns);
    void setRows(QList<TextRow> rows);
    const QList<TextRow>& rows() const { return rows_; }
    QStringList headers() const { return headers_; }
    const QSet<int>& figureColumns() const { return figures_; }
    /// The key of a row ("" outside the rows).
    QString key(int row) const;
    /// The row with this key, or -1.
    int rowOfKey(const QString& key) const;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(headers_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headers_;
    QSet<int> figures_;
    QList<TextRow> rows_;
};

/// A table's figure columns in pairs, one above the other, for a table too narrow to show
/// them side by side. While stacked, the heading of the upper column of a pair reads both
/// headings on two lines and names the lower column under StackedUnderRole; the view hides the
/// lower column and StackedFigureDelegate draws both figures in the upper one. The rows and the
/// cells stay those of the source model.
class StackedColumnsProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    /// The pairs (upper, lower) that stack.
    void setPairs(const QList<QPair<int, int>>& pairs);
    const QList<QPair<int, int>>& pairs() const { return pairs_; }
    void setStacked(bool on);
    bool stacked() const { return stacked_; }
    /// The column drawn under `column` while stacked, or -1.
    int lowerOf(int column) const;
    /// True for a lower column while stacked (the view hides it).
    bool isLower(int column) const;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<QPair<int, int>> pairs_;
    bool stacked_ = false;
};

/// Draws the upper column of a stacked pair: its own figure on the upper line, the lower
/// column's figure under it, each in its cell's font and colour, right-aligned.
class StackedFigureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace tallivo
