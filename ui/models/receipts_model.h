#pragma once

#include <QList>
#include <QPair>
#include <QStyledItemDelegate>

#include "ui/models/text_table_model.h"

namespace tallivo {

/// A receipts table: the written-out rows, with the "Type" cell also given as its description
/// and its grey memo part, which ReceiptTypeDelegate draws.
class ReceiptTableModel : public TextTableModel {
public:
    /// The column of the receipt's type ("Type", "Received as").
    static constexpr int kTypeColumn = 1;
    enum Role {
        TypeMainRole = Qt::UserRole + 510,  ///< the description alone
        TypeSuffixRole,                     ///< " — " and the memo, drawn in grey, or ""
    };

    using TextTableModel::TextTableModel;

    /// The rows and, per row, the description and the memo part of its type.
    void setReceiptRows(QList<TextRow> rows, QList<QPair<QString, QString>> types);
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<QPair<QString, QString>> types_;
};

/// Draws a receipt's type: the description, then the memo after it in grey.
class ReceiptTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace tallivo
