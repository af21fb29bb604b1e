#pragma once

// Row actions of the app's tables, used the way the user does: the row's "⋯" button opens its
// menu, and the action is clicked in the menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "ui/widgets/data_table.h"

namespace tallivo::test {

/// The row whose `role` data (in column 0) is `key`, or -1; the loan tables give a row's key
/// under TextTableModel::RowKeyRole.
inline int rowWithKey(DataTable* table, const QString& key, int role) {
    const QAbstractItemModel* m = table->model();
    for (int r = 0; m && r < m->rowCount(); ++r)
        if (m->index(r, 0).data(role).toString() == key) return r;
    return -1;
}

/// Opens the row's menu with its button; nullptr when the row has none.
inline QMenu* openRowMenu(DataTable* table, int row) {
    const QRect r = table->actionsButtonRect(row);
    if (r.isEmpty()) return nullptr;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
    return table->rowMenu();
}

/// The labels a row's menu offers.
inline QStringList rowMenuLabels(DataTable* table, int row) {
    QStringList out;
    QMenu* menu = openRowMenu(table, row);
    if (!menu) return out;
    for (QAction* a : menu->actions()) out << a->text();
    menu->close();
    QApplication::processEvents();
    return out;
}

/// Opens the row's menu and clicks `label` in it.
inline void chooseRowAction(DataTable* table, int row, const QString& label) {
    QMenu* menu = openRowMenu(table, row);
    ASSERT_NE(menu, nullptr) << "row " << row << " has no actions button";
    QAction* action = menu->findChild<QAction*>(QStringLiteral("rowAction:") + label);
    ASSERT_NE(action, nullptr) << label.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QApplication::processEvents();
}

}  // namespace tallivo::test
