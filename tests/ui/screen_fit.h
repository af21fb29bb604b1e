#pragma once

// Screen-fit checks shared by the screen tests: no screen and no table needs a sideways scroll
// bar, no figure and no heading of a table is cut.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/main_window.h"
#include "ui/models/text_table_model.h"
#include "ui/style.h"
#include "ui/widgets/data_table.h"

namespace tallivo::test {

inline void settleLayout() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

/// Fails when the screen or one of its visible tables would need a sideways scroll bar.
inline void expectNoSidewaysScroll(MainWindow* w, const QString& what) {
    settleLayout();
    EXPECT_EQ(w->mainArea()->horizontalScrollBar()->maximum(), 0) << what.toStdString();
    for (DataTable* t : w->findChildren<DataTable*>()) {
        if (!t->isVisible()) continue;
        EXPECT_LE(t->horizontalHeader()->length(), t->viewport()->width())
            << what.toStdString() << " " << t->objectName().toStdString();
    }
}

/// Fails when a cell's text of these columns would be cut short (elided) in any row. A column
/// that draws another one under it (a stacked pair of figures) must hold that one's cells too.
inline void expectWholeFigures(DataTable* t, const QList<int>& columns, const QString& what) {
    const QFontMetrics fm(t->font());
    const QAbstractItemModel* m = t->model();
    const int rows = m->rowCount();
    for (int c : columns) {
        QList<int> shown{c};
        const QVariant under = m->headerData(c, Qt::Horizontal, TextTableModel::StackedUnderRole);
        if (under.isValid()) shown << under.toInt();
        for (int r = 0; r < rows; ++r) {
            for (int s : shown) {
                const QModelIndex idx = m->index(r, s);
                const QVariant fontData = idx.data(Qt::FontRole);
                const QFontMetrics cellFm =
                    fontData.isValid() ? QFontMetrics(fontData.value<QFont>()) : fm;
                const QString text = idx.data().toString();
                // The text needs its width, the cell's padding and the style's 3-pixel margins.
                EXPECT_LE(cellFm.horizontalAdvance(text) + 2 * style::page::kCellPadding + 6,
                          t->columnWidth(c))
                    << what.toStdString() << " " << t->objectName().toStdString() << ": \""
                    << text.toStdString() << "\" in column " << c;
            }
        }
    }
}

/// Fails when a heading of the table is cut (headings are bold with 8 pixels of padding on
/// each side; a stacked pair's heading has a line per column).
inline void expectWholeHeadings(DataTable* t, const QString& what) {
    QFont bold = t->horizontalHeader()->font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics fm(bold);
    const QAbstractItemModel* m = t->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        if (t->isColumnHidden(c)) continue;
        for (const QString& heading :
             m->headerData(c, Qt::Horizontal).toString().split(QLatin1Char('\n'))) {
            if (heading.isEmpty()) continue;
            EXPECT_LE(fm.horizontalAdvance(heading) + 16, t->columnWidth(c))
                << what.toStdString() << " " << t->objectName().toStdString() << " heading \""
                << heading.toStdString() << "\"";
        }
    }
}

/// Every visible table of the window fits: no sideways scrolling, every heading whole, and every
/// cell of the columns that are not stretched (dates, amounts, balances) whole.
inline void expectTablesFit(MainWindow* w, const QString& what) {
    expectNoSidewaysScroll(w, what);
    for (DataTable* t : w->findChildren<DataTable*>()) {
        if (!t->isVisible() || !t->model()) continue;
        expectWholeHeadings(t, what);
        // A hidden column is drawn under another one, or is one the table leaves out by choice
        // for want of width (its exports keep it); nothing else is dropped.
        const QAbstractItemModel* m = t->model();
        const QVariantList dropped = t->property("droppedColumns").toList();
        for (int c = 0; c < m->columnCount(); ++c) {
            if (!t->isColumnHidden(c) || dropped.contains(c)) continue;
            bool shown = false;
            for (int p = 0; p < m->columnCount(); ++p)
                shown |= !t->isColumnHidden(p) &&
                         m->headerData(p, Qt::Horizontal, TextTableModel::StackedUnderRole) == c;
            EXPECT_TRUE(shown) << what.toStdString() << " " << t->objectName().toStdString()
                               << " column " << c << " is hidden";
        }
        QList<int> figures;
        for (int c = 0; c < t->model()->columnCount(); ++c)
            if (!t->isColumnHidden(c) &&
                t->horizontalHeader()->sectionResizeMode(c) != QHeaderView::Stretch)
                figures << c;
        expectWholeFigures(t, figures, what);
    }
}

}  // namespace tallivo::test
