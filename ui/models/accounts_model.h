#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <functional>

#include "accounts/accounts.h"
#include "ui/widgets/data_table.h"

namespace tallivo {

/// The Accounts screen's table: one row per account in listAccounts order. The name carries
/// the "default" badge and the bank its web address as a link; both are drawn by
/// AccountsDelegate, so no widget stands in a cell.
class AccountsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName, ColHolders, ColBank, ColAccount, ColNext, ColActions, ColumnCount };
    enum Role {
        AccountIdRole = Qt::UserRole + 400,  ///< qint64 id of the row's account
        IsDefaultRole,                       ///< true on the default account (name column)
        WebsiteRole,                         ///< the stored web address (bank column), or ""
        WebsiteTextRole,                     ///< the link's text "www.example.com ↗", or ""
    };

    explicit AccountsModel(QObject* parent = nullptr);

    void setAccounts(QList<Account> accounts);
    const QList<Account>& accounts() const { return accounts_; }
    const Account& account(int row) const { return accounts_[row]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Shown {
        QString holders, account;
        bool unreadable = false;
    };
    QList<Account> accounts_;
    QList<Shown> shown_;  ///< per account, worked out once
};

/// Draws the Accounts table: the name in bold with its "default" badge, the bank with its web
/// address link under it, dimmed rows at half opacity. A click on the link calls `openLink`.
class AccountsDelegate : public DimmableDelegate {
public:
    AccountsDelegate(std::function<void(const QString& url)> openLink, QObject* parent);

    /// Where the bank cell `cell` of `index` draws its link, or an empty rectangle.
    QRect linkRect(const QRect& cell, const QModelIndex& index, const QFont& font) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    std::function<void(const QString&)> openLink_;
};

}  // namespace tallivo
