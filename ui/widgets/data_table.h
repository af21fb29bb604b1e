#pragma once

#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

class QPushButton;

namespace tallivo {

/// Item-data roles the app's tables understand.
enum TableRole {
    /// true on a row (any column) that is drawn at half opacity, such as an inactive account.
    DimmedRowRole = Qt::UserRole + 100,
};

/// The app's table: a QTableView over a model with a calm look (no grid, row lines, no row
/// numbers), a text drawn in the empty table ("No accounts yet"), rows that can be dimmed, and
/// optional fitting of its height to its rows so it scrolls with the page instead of inside it.
class DataTable : public QTableView {
    Q_OBJECT
public:
    explicit DataTable(QWidget* parent = nullptr);

    /// The line shown in the table while the model has no rows.
    void setEmptyText(const QString& text);
    QString emptyText() const { return emptyText_; }
    /// True while the empty text is shown.
    bool showsEmptyText() const;

    /// Grows to show every row (no inner vertical scroll bar); for tables inside a scrolling page.
    void setFitToRows(bool on);

    /// Puts a widget into a cell; dimmed rows dim it too. The table owns the widget.
    void setCellWidget(int row, int column, QWidget* widget);

    /// A row of small buttons for the last column ("Edit", "Delete").
    static QWidget* buttonRow(const QList<QPushButton*>& buttons);

    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void refit();

    QString emptyText_;
    bool fit_ = false;
};

/// Draws dimmed rows (DimmedRowRole) at half opacity; otherwise the standard look.
class DimmableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace tallivo
