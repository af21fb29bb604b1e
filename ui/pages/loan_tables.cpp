#include "ui/pages/loan_tables.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QScrollArea>

#include "ui/widgets/data_table.h"

namespace tallivo {

namespace {

int headingWidth(const DataTable* table, const QString& heading) {
    if (heading.isEmpty()) return 0;
    // Headings are drawn bold with 8 pixels of padding on each side; a stacked pair's heading
    // has one line per column.
    QFont bold = table->horizontalHeader()->font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics fm(bold);
    int widest = 0;
    for (const QString& line : heading.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest + 16 + 4;
}

int cellsWidth(const DataTable* table, int column) {
    const QAbstractItemModel* m = table->model();
    const QFontMetrics plain = table->fontMetrics();
    int widest = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex idx = m->index(r, column);
        const QString text = idx.data().toString();
        if (text.isEmpty()) continue;
        const QVariant font = idx.data(Qt::FontRole);
        const QFontMetrics fm = font.isValid() ? QFontMetrics(font.value<QFont>()) : plain;
        widest = std::max(widest, DataTable::figureWidth(fm, text));
    }
    return widest;
}

StackedColumnsProxy* stackingOf(const DataTable* table) {
    return qobject_cast<StackedColumnsProxy*>(table->model());
}

}  // namespace

int wholeColumnWidth(const DataTable* table, int column) {
    const QAbstractItemModel* m = table->model();
    if (!m) return 0;
    int widest = std::max(headingWidth(table, m->headerData(column, Qt::Horizontal).toString()),
                          cellsWidth(table, column));
    if (const StackedColumnsProxy* proxy = stackingOf(table)) {
        const int lower = proxy->lowerOf(column);
        if (lower >= 0) widest = std::max(widest, cellsWidth(table, lower));
    }
    return widest;
}

void fitTableColumns(DataTable* table, const QList<int>& stretch, const QList<int>& dropped) {
    const QAbstractItemModel* m = table->model();
    if (!m) return;
    const StackedColumnsProxy* proxy = stackingOf(table);
    QHeaderView* h = table->horizontalHeader();
    h->setStretchLastSection(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < m->columnCount(); ++c) {
        const bool hide = (proxy && proxy->isLower(c)) || dropped.contains(c);
        if (table->isColumnHidden(c) != hide) table->setColumnHidden(c, hide);
        if (hide) continue;
        if (c == table->rowActionsColumn()) {
            h->setSectionResizeMode(c, QHeaderView::Fixed);
            table->setColumnWidth(c, DataTable::actionsColumnWidth());
        } else if (stretch.contains(c)) {
            h->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            h->setSectionResizeMode(c, QHeaderView::Fixed);
            const int px = wholeColumnWidth(table, c);
            if (table->columnWidth(c) != px) table->setColumnWidth(c, px);
        }
    }
}

TableFitter::TableFitter(DataTable* table, QList<int> stretch)
    : QObject(table), table_(table), viewport_(table->viewport()), stretch_(std::move(stretch)) {
    // The viewport has its new width when it gets its resize event; the table earlier.
    viewport_->installEventFilter(this);
}

void TableFitter::setStretch(QList<int> stretch) { stretch_ = std::move(stretch); }

bool TableFitter::needsStacking() const {
    const QAbstractItemModel* m = table_->model();
    if (!m) return false;
    // The headings side by side are those of the rows' own model, one line each.
    const StackedColumnsProxy* proxy = stackingOf(table_);
    const QAbstractItemModel* heads = proxy && proxy->sourceModel() ? proxy->sourceModel() : m;
    // The width the columns need side by side, each text column no narrower than its heading.
    int need = 0;
    for (int c = 0; c < m->columnCount(); ++c) {
        const int heading = headingWidth(table_, heads->headerData(c, Qt::Horizontal).toString());
        if (c == table_->rowActionsColumn())
            need += DataTable::actionsColumnWidth();
        else if (stretch_.contains(c))
            need += heading;
        else
            need += std::max(heading, cellsWidth(table_, c));
    }
    return need > table_->viewport()->width();
}

void TableFitter::setDropOrder(QList<int> columns) { dropOrder_ = std::move(columns); }

int TableFitter::widthNeeded(const QList<int>& hidden) const {
    const QAbstractItemModel* m = table_->model();
    // A description shows whole up to this width; past it, it shares what is left.
    constexpr int kReadableText = 240;
    int need = 0;
    for (int c = 0; m && c < m->columnCount(); ++c) {
        if (hidden.contains(c)) continue;
        const int heading = headingWidth(table_, m->headerData(c, Qt::Horizontal).toString());
        if (c == table_->rowActionsColumn())
            need += DataTable::actionsColumnWidth();
        else if (stretch_.contains(c))
            need += std::max(heading, std::min(kReadableText, cellsWidth(table_, c)));
        else
            need += std::max(heading, cellsWidth(table_, c));
    }
    return need;
}

void TableFitter::refit() {
    if (StackedColumnsProxy* proxy = stackingOf(table_)) {
        if (!proxy->pairs().isEmpty()) proxy->setStacked(needsStacking());
    }
    dropped_.clear();
    const int room = table_->viewport()->width();
    for (int c : std::as_const(dropOrder_)) {
        if (widthNeeded(dropped_) <= room) break;
        dropped_ << c;
    }
    QVariantList names;
    for (int c : std::as_const(dropped_)) names << c;
    table_->setProperty("droppedColumns", names);
    fitTableColumns(table_, stretch_, dropped_);
    fittedWidth_ = table_->viewport()->width();
}

bool TableFitter::eventFilter(QObject* watched, QEvent* event) {
    // The viewport's events go on while the table is being destroyed, when the table is no longer
    // a scroll area: nothing of the table is asked until the event is a resize of the viewport.
    if (watched == viewport_ && event->type() == QEvent::Resize &&
        viewport_->width() != fittedWidth_)
        refit();
    return false;
}

CardGrid::CardGrid(QGridLayout* grid, QList<QWidget*> cards, QList<int> perRow, QWidget* owner)
    : QObject(owner),
      grid_(grid),
      cards_(std::move(cards)),
      perRow_(std::move(perRow)),
      owner_(owner) {
    owner_->installEventFilter(this);
    place();
}

void CardGrid::place() {
    // The width the page may take: the main area's, less the page's side margins. The page's
    // own width is no measure, as a row of wide cards holds it wider than the window.
    QScrollArea* area = nullptr;
    for (QWidget* w = owner_->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    if (area && watched_ != area->viewport()) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = area->viewport();
        watched_->installEventFilter(this);
    }
    int width = area ? area->viewport()->width() : owner_->width();
    if (area && area->widget() && area->widget()->layout()) {
        const QMargins m = area->widget()->layout()->contentsMargins();
        width -= m.left() + m.right();
    }
    int need = 0;
    for (QWidget* c : std::as_const(cards_)) need = std::max(need, c->minimumSizeHint().width());
    int count = perRow_.isEmpty() ? int(cards_.size()) : perRow_.last();
    for (int n : std::as_const(perRow_)) {
        if (n * need + (n - 1) * grid_->horizontalSpacing() <= width) {
            count = n;
            break;
        }
    }
    if (count == current_) return;
    current_ = count;
    for (QWidget* c : std::as_const(cards_)) grid_->removeWidget(c);
    for (int i = 0; i < cards_.size(); ++i) grid_->addWidget(cards_[i], i / count, i % count);
    for (int col = 0; col < int(cards_.size()); ++col)
        grid_->setColumnStretch(col, col < count ? 1 : 0);
}

bool CardGrid::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if ((watched == watched_ && t == QEvent::Resize) ||
        (watched == owner_ && (t == QEvent::Show || t == QEvent::ParentChange)))
        place();
    return false;
}

}  // namespace tallivo
