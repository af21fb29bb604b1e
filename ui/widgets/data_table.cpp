/*
 * A QTableView with a quiet look that can paint a line of text while it has no rows, dim rows and
 * grow to the height of its rows. Optional row actions add a painted "⋯" button in one column (a
 * drawing, not a widget). Clicking that button, the context menu, or the Menu key or Shift+F10 all
 * go through openRowMenu, which builds one self-deleting QMenu per opening. Row shortcuts are
 * claimed in event() through ShortcutOverride and fired in keyPressEvent as rowActionTriggered.
 * setModel wires the model's row-count signals to refit so a fitted table keeps pace with its
 * rows.
 */
#include "ui/widgets/data_table.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo {

// Starts read-only, unfocusable and without selection; setRowActions later turns on focus and row
// selection. Rows are a fixed 44 px, which the fitted sizeHint sums.
DataTable::DataTable(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new DimmableDelegate(this));
    setShowGrid(false);
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(44);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAttribute(Qt::WA_StyledBackground, true);
    style::useApplicationStyle();
}

void DataTable::setEmptyText(const QString& text) {
    emptyText_ = text;
    viewport()->update();
}

bool DataTable::showsEmptyText() const {
    // Shown only when a text was set and there is no model or the model has zero rows.
    return !emptyText_.isEmpty() && (!model() || model()->rowCount() == 0);
}

void DataTable::setFitToRows(bool on) {
    fit_ = on;
    // With fitting on, the fixed vertical size policy makes the layout use sizeHint's height, and
    // the inner vertical scroll bar never shows.
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, on ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    refit();
}

void DataTable::refit() {
    // Asks the enclosing layout to query sizeHint again; without fitting the height is the
    // layout's to choose.
    if (!fit_) return;
    updateGeometry();
}

QSize DataTable::sizeHint() const {
    QSize s = QTableView::sizeHint();
    // Height adds up the header, every row, the frame on both sides and a visible horizontal
    // scroll bar. For example, a 30 px header, three 44 px rows and a 1 px frame give 30 + 132 + 2
    // = 164.
    if (fit_) {
        const int rows = model() ? model()->rowCount() : 0;
        int h = horizontalHeader()->isVisible() ? horizontalHeader()->sizeHint().height() : 0;
        for (int r = 0; r < rows; ++r) h += rowHeight(r);
        if (rows == 0) h += 56;  // room for the empty text
        h += 2 * frameWidth();
        if (horizontalScrollBar()->isVisible()) h += horizontalScrollBar()->sizeHint().height();
        s.setHeight(h);
    }
    return s;
}

QSize DataTable::minimumSizeHint() const {
    QSize s = QTableView::minimumSizeHint();
    // The minimum height equals the hint, so a layout cannot squeeze a fitted table into
    // scrolling.
    if (fit_) s.setHeight(sizeHint().height());
    return s;
}

namespace {
constexpr int kMenuButtonWidth = 30;
constexpr int kMenuButtonHeight = 24;
const QString kMenuGlyph = QStringLiteral("⋯");
}  // namespace

// The 30 px button plus 14 px of margin, so 44 px.
int DataTable::actionsColumnWidth() { return kMenuButtonWidth + 14; }

int DataTable::figureWidth(const QFontMetrics& fm, const QString& widest) {
    // The cell's padding each side, the style's text margins (3 px each side) and a little air.
    return fm.horizontalAdvance(widest) + 2 * style::page::kCellPadding + 6 + 4;
}

void DataTable::setRowActions(int column, std::function<QList<RowAction>(int)> actions) {
    actionsColumn_ = column;
    actions_ = std::move(actions);
    // Row actions need a current or selected row for keys and shortcuts, hence focus and
    // single-row selection.
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setColumnWidth(column, actionsColumnWidth());
}

QList<RowAction> DataTable::rowActions(int row) const {
    // An empty list means no button and no menu for that row; callers rely on it for rows out of
    // range or when no callback is set.
    if (!actions_ || !model() || row < 0 || row >= model()->rowCount()) return {};
    return actions_(row);
}

QRect DataTable::buttonRectIn(const QRect& cell) const {
    // The button is at most 24 px tall and shrinks to leave 2 px above and below in a short cell;
    // it is centred both ways. In a 44 × 44 cell it sits 7 px from the left and 10 px from the
    // top, 30 × 24.
    const int h = std::min(kMenuButtonHeight, cell.height() - 4);
    return QRect(cell.left() + (cell.width() - kMenuButtonWidth) / 2,
                 cell.top() + (cell.height() - h) / 2, kMenuButtonWidth, h);
}

QRect DataTable::actionsButtonRect(int row) {
    if (actionsColumn_ < 0 || !model() || rowActions(row).isEmpty()) return {};
    const QModelIndex idx = model()->index(row, actionsColumn_);
    // Scrolls first so the rectangle returned is on screen; a row without actions gives an empty
    // rectangle.
    scrollTo(idx);
    return buttonRectIn(visualRect(idx));
}

QMenu* DataTable::openRowMenu(int row, const QPoint& globalPos) {
    const QList<RowAction> list = rowActions(row);
    if (list.isEmpty()) return nullptr;
    // At most one row menu is open. menu_ is a QPointer, so it turns null once a closed menu
    // deletes itself.
    if (menu_) menu_->close();
    selectRow(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowActionsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A persistent index follows the row if rows move while the menu is open. If the row is
    // removed, the index turns invalid and a choice emits nothing.
    const QPersistentModelIndex at(model()->index(row, 0));
    for (const RowAction& a : list) {
        QAction* act = menu->addAction(a.label);
        act->setObjectName(QStringLiteral("rowAction:") + a.label);
        if (!a.shortcut.isEmpty()) {
            act->setShortcut(a.shortcut);
            // With a widget context the shortcut is only displayed by the menu item; event() and
            // keyPressEvent do the handling.
            act->setShortcutContext(Qt::WidgetShortcut);  // shown here, handled by the table
        }
        const int id = a.id;
        connect(act, &QAction::triggered, this, [this, at, id] {
            if (at.isValid()) Q_EMIT rowActionTriggered(at.row(), id);
        });
    }
    menu_ = menu;
    menu->popup(globalPos);
    return menu;
}

// The current index wins, then the first selected row, else -1 (no row).
int DataTable::currentRowForKeys() const {
    const QModelIndex cur = currentIndex();
    if (cur.isValid()) return cur.row();
    const QModelIndexList sel =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return sel.isEmpty() ? -1 : sel.first().row();
}

void DataTable::mousePressEvent(QMouseEvent* event) {
    // A press on the button is swallowed so the view neither selects nor starts a drag. The menu
    // waits for the release.
    pressOnButton_ = false;
    if (actionsColumn_ >= 0 && event->button() == Qt::LeftButton) {
        const QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid() && idx.column() == actionsColumn_ &&
            buttonRectIn(visualRect(idx)).contains(event->position().toPoint())) {
            pressOnButton_ = true;
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void DataTable::mouseReleaseEvent(QMouseEvent* event) {
    // A release after a button press is always swallowed. The menu opens only if the release is
    // still over a button, 2 px below it.
    if (pressOnButton_) {
        pressOnButton_ = false;
        const QModelIndex idx = indexAt(event->position().toPoint());
        if (idx.isValid() && idx.column() == actionsColumn_) {
            const QRect b = buttonRectIn(visualRect(idx));
            if (b.contains(event->position().toPoint()))
                openRowMenu(idx.row(), viewport()->mapToGlobal(b.bottomLeft() + QPoint(0, 2)));
        }
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void DataTable::contextMenuEvent(QContextMenuEvent* event) {
    // Without row actions the view's own handling applies.
    if (actionsColumn_ < 0) {
        QTableView::contextMenuEvent(event);
        return;
    }
    int row = -1;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        // A mouse click opens the menu at the pointer for the row under it. A key opens it below
        // the current row's button, scrolled into view.
        row = rowAt(viewport()->mapFromGlobal(event->globalPos()).y());
    } else {
        row = currentRowForKeys();
        if (row >= 0) at = viewport()->mapToGlobal(actionsButtonRect(row).bottomLeft());
    }
    if (row >= 0) openRowMenu(row, at);
    event->accept();
}

bool DataTable::event(QEvent* e) {
    // A row's shortcut wins over a window-wide one with the same keys while the table has focus.
    if (e->type() == QEvent::ShortcutOverride && actionsColumn_ >= 0) {
        auto* key = static_cast<QKeyEvent*>(e);
        const QKeySequence pressed(key->keyCombination());
        for (const RowAction& a : rowActions(currentRowForKeys()))
            if (!a.shortcut.isEmpty() && a.shortcut.matches(pressed) == QKeySequence::ExactMatch) {
                e->accept();
                return true;
            }
    }
    return QTableView::event(e);
}

void DataTable::keyPressEvent(QKeyEvent* event) {
    if (actionsColumn_ >= 0) {
        const int row = currentRowForKeys();
        // Menu or Shift+F10 opens the current row's menu, as a right click would.
        if (row >= 0 &&
            (event->key() == Qt::Key_Menu ||
             (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
            openRowMenu(row, viewport()->mapToGlobal(actionsButtonRect(row).bottomLeft()));
            event->accept();
            return;
        }
        // Space ticks the selected row where the first column is a tick box.
        if (row >= 0 && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            const QModelIndex tick = model()->index(row, 0);
            if (model()->flags(tick) & Qt::ItemIsUserCheckable) {
                // Anything but Checked (including partly checked) becomes Checked; Checked becomes
                // Unchecked.
                const bool on = tick.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                model()->setData(tick, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
                event->accept();
                return;
            }
        }
        const QKeySequence pressed(event->keyCombination());
        // The first action whose shortcut matches exactly is fired for the current row.
        for (const RowAction& a : rowActions(row)) {
            if (!a.shortcut.isEmpty() && a.shortcut.matches(pressed) == QKeySequence::ExactMatch) {
                event->accept();
                Q_EMIT rowActionTriggered(row, a.id);
                return;
            }
        }
    }
    QTableView::keyPressEvent(event);
}

void DataTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (actionsColumn_ >= 0 && model() && model()->rowCount() > 0) {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing, true);
        // Only rows in the repainted area get buttons. rowAt gives -1 below the last row, so
        // `last` falls back to the final row and `first` to row 0.
        const int first = std::max(0, rowAt(event->rect().top()));
        int last = rowAt(event->rect().bottom());
        if (last < 0) last = model()->rowCount() - 1;
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        for (int r = first; r <= last; ++r) {
            // Hidden rows and rows without actions get no button; a click there reaches
            // openRowMenu, which opens nothing for an empty list.
            if (isRowHidden(r) || rowActions(r).isEmpty()) continue;
            const QRect b = buttonRectIn(visualRect(model()->index(r, actionsColumn_)));
            p.setPen(QPen(style::color::control, 1));
            p.setBrush(style::color::panel);
            p.drawRoundedRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            p.setPen(style::color::text);
            p.drawText(b, Qt::AlignCenter, kMenuGlyph);
        }
    }
    if (showsEmptyText()) {
        QPainter p(viewport());
        p.setPen(style::color::muted);
        // Drawn over the empty viewport, wrapped, with 16 px kept clear on each side.
        p.drawText(viewport()->rect().adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap,
                   emptyText_);
    }
}

void DataTable::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (!model) return;
    // Keep the fitted height in step with the rows.
    connect(model, &QAbstractItemModel::modelReset, this, &DataTable::refit);
    connect(model, &QAbstractItemModel::rowsInserted, this, &DataTable::refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DataTable::refit);
    refit();
}

void DataTable::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The view deletes the cell widgets of removed rows only later (one of them may be the
    // button whose click is being handled), so retire them now: hidden and nameless, they can
    // no longer be found or clicked in place of the new rows' widgets.
    if (model()) {
        for (int r = start; r <= end; ++r) {
            for (int c = 0; c < model()->columnCount(parent); ++c) {
                QWidget* w = indexWidget(model()->index(r, c, parent));
                if (!w) continue;
                w->hide();
                w->setObjectName(QString());
                for (QWidget* child : w->findChildren<QWidget*>()) child->setObjectName(QString());
            }
        }
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

QRect drawCellFrame(QPainter* painter, QStyleOptionViewItem opt) {
    // With the text cleared, the style draws only the background, selection and row line. The same
    // option then gives the text rectangle.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    // A cell option without a widget falls back to the application's style.
    QStyle* s = widget ? widget->style() : QApplication::style();
    s->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    return s->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
}

void DimmableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.data(DimmedRowRole).toBool()) {
        // save/restore keeps the half opacity from reaching the cells painted after this one.
        painter->save();
        painter->setOpacity(0.5);
        QStyledItemDelegate::paint(painter, option, index);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace tallivo
