#pragma once

#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace tallivo {

/// Item-data roles the app's tables understand.
enum TableRole {
    /// true on a row (any column) that is drawn at half opacity, such as an inactive account.
    DimmedRowRole = Qt::UserRole + 100,
};

/// One action a row offers: shown in the row's actions menu (with its shortcut) and on the
/// context menu; the shortcut works on the selected row.
struct RowAction {
    int id = 0;             ///< the screen's own action number (its enum)
    QString label;          ///< menu text, also the QAction's object name "rowAction:<label>"
    QKeySequence shortcut;  ///< optional, on the selected row
    bool danger = false;    ///< shown in red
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

    /// Gives every row a compact "⋯" button in `column` that opens the row's actions as a menu;
    /// the same menu opens on the context menu and on the Menu key, and each action's shortcut
    /// works on the selected row. The table then takes the keyboard focus and selects rows.
    void setRowActions(int column, std::function<QList<RowAction>(int row)> actions);
    int rowActionsColumn() const { return actionsColumn_; }
    /// The width of the row actions column, which holds the "⋯" button and nothing else.
    static int actionsColumnWidth();
    /// The actions of a row, as the menu would list them.
    QList<RowAction> rowActions(int row) const;
    /// The "⋯" button of a row in viewport coordinates (scrolling it into view first).
    QRect actionsButtonRect(int row);
    /// Opens a row's menu at a global position; the menu closes itself after a choice.
    QMenu* openRowMenu(int row, const QPoint& globalPos);
    /// The open row menu, if any (object name "rowActionsMenu").
    QMenu* rowMenu() const { return menu_; }
    /// Width that a column of figures needs to show `widest` whole in `font`, padding included.
    static int figureWidth(const QFontMetrics& fm, const QString& widest);

    void setModel(QAbstractItemModel* model) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// A row action was chosen (menu, context menu or shortcut).
    void rowActionTriggered(int row, int actionId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void refit();

    QRect buttonRectIn(const QRect& cell) const;
    int currentRowForKeys() const;

    QString emptyText_;
    bool fit_ = false;
    int actionsColumn_ = -1;
    std::function<QList<RowAction>(int)> actions_;
    QPointer<QMenu> menu_;
    bool pressOnButton_ = false;
};

/// Draws a table cell as the style does (background, selection, row line) but without its text,
/// for a delegate that draws the text itself; gives the rectangle the style keeps for the text.
/// `opt` is the cell's option after initStyleOption.
QRect drawCellFrame(QPainter* painter, QStyleOptionViewItem opt);

/// Draws dimmed rows (DimmedRowRole) at half opacity; otherwise the standard look.
class DimmableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace tallivo
