#include "ui/widgets/data_table.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "ui/style.h"

namespace tallivo {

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
    setStyleSheet(
        QStringLiteral("QTableView{background:white;border:1px solid %1;border-radius:8px;"
                       "color:%2;}"
                       "QTableView::item{border-bottom:1px solid %3;padding:0 8px;}"
                       "QHeaderView::section{background:%4;color:%5;border:none;"
                       "border-bottom:1px solid %1;padding:6px 8px;font-weight:600;}")
            .arg(style::css(style::color::border), style::css(style::color::text),
                 style::css(QColor(243, 244, 246)), style::css(style::color::page),
                 style::css(style::color::muted)));
}

void DataTable::setEmptyText(const QString& text) {
    emptyText_ = text;
    viewport()->update();
}

bool DataTable::showsEmptyText() const {
    return !emptyText_.isEmpty() && (!model() || model()->rowCount() == 0);
}

void DataTable::setFitToRows(bool on) {
    fit_ = on;
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, on ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    refit();
}

void DataTable::refit() {
    if (!fit_) return;
    updateGeometry();
}

QSize DataTable::sizeHint() const {
    QSize s = QTableView::sizeHint();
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
    if (fit_) s.setHeight(sizeHint().height());
    return s;
}

void DataTable::setCellWidget(int row, int column, QWidget* widget) {
    if (!model()) return;
    const QModelIndex idx = model()->index(row, column);
    if (idx.data(DimmedRowRole).toBool()) {
        auto* fx = new QGraphicsOpacityEffect(widget);
        fx->setOpacity(0.5);
        widget->setGraphicsEffect(fx);
    }
    widget->setAutoFillBackground(false);
    setIndexWidget(idx, widget);
    refit();
}

QWidget* DataTable::buttonRow(const QList<QPushButton*>& buttons) {
    auto* w = new QWidget;
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(8, 0, 8, 0);
    lay->setSpacing(6);
    for (auto* b : buttons) lay->addWidget(b);
    lay->addStretch(1);
    return w;
}

void DataTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (showsEmptyText()) {
        QPainter p(viewport());
        p.setPen(style::color::muted);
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

void DimmableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (index.data(DimmedRowRole).toBool()) {
        painter->save();
        painter->setOpacity(0.5);
        QStyledItemDelegate::paint(painter, option, index);
        painter->restore();
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace tallivo
