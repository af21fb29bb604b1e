#pragma once

#include "contacts/contacts.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QList>

namespace tallivo {

/// The Contacts screen's table: the contacts that pass the screen's search, in listContacts
/// order. The whole list is held once; a new search only picks rows, it reads nothing.
class ContactsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColName, ColAddress, ColPhone, ColEmail, ColActions, ColumnCount };
    enum Role { ContactIdRole = Qt::UserRole + 300 };

    explicit ContactsModel(QObject* parent = nullptr);

    /// Replaces every contact and shows those passing `search`.
    void setContacts(QList<Contact> all, const QString& search);
    /// Shows the contacts passing `search`.
    void setSearch(const QString& search);

    int totalCount() const { return static_cast<int>(all_.size()); }
    const Contact& contact(int row) const { return all_[shown_[row]]; }
    /// Row of the contact with that id, or -1 when it is not listed.
    int rowOf(qint64 id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Shown {
        QString address, phone;
    };
    void pick(const QString& search);

    QList<Contact> all_;
    QList<Shown> text_;   ///< per contact of all_, worked out once
    QList<int> shown_;    ///< indexes into all_
    QFont bold_;
};

}  // namespace tallivo
