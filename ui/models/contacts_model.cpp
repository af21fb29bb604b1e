/*
 * Holds every contact once, with its address line and formatted phone worked out up front, and
 * lists as rows only the contacts that pass the search, through a list of indexes into the full
 * list. setContacts replaces the data and filters it again, while setSearch only filters again and
 * reuses the stored text. Both changes run inside a model reset, so views drop their old rows.
 * data() maps each row through shown_ to its contact and to that contact's text.
 */
#include "ui/models/contacts_model.h"

#include "core/format/phone.h"
#include "ui/pages/contacts_page.h"

namespace tallivo {

ContactsModel::ContactsModel(QObject* parent) : QAbstractTableModel(parent) { bold_.setBold(true); }

void ContactsModel::setContacts(QList<Contact> all, const QString& search) {
    beginResetModel();
    all_ = std::move(all);
    text_.clear();
    // The text is built for every contact, not only the ones shown, so a later search formats
    // nothing; text_[i] lines up with all_[i].
    text_.reserve(all_.size());
    for (const Contact& c : std::as_const(all_))
        text_.append({ContactsPage::addressLine(c), formatPhone(c.phone)});
    pick(search);
    endResetModel();
}

void ContactsModel::setSearch(const QString& search) {
    beginResetModel();
    pick(search);
    endResetModel();
}

// Keeps listContacts order: with five contacts of which indexes 1 and 3 match, shown_ becomes {1,
// 3} and row 0 is all_[1]. No match leaves zero rows.
void ContactsModel::pick(const QString& search) {
    shown_.clear();
    shown_.reserve(all_.size());
    for (int i = 0; i < all_.size(); ++i)
        if (ContactsPage::matchesSearch(all_[i], search)) shown_.append(i);
}

// Searches only the shown rows, so a contact hidden by the search gives -1 even though it is held
// in all_.
int ContactsModel::rowOf(qint64 id) const {
    for (int r = 0; r < shown_.size(); ++r)
        if (all_[shown_[r]].id == id) return r;
    return -1;
}

int ContactsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ContactsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContactsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    // The row becomes an index into all_, which also indexes text_.
    const int i = shown_[index.row()];
    const Contact& c = all_[i];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            switch (index.column()) {
                case ColName: return c.name;
                case ColAddress: return text_[i].address;
                case ColPhone: return text_[i].phone;
                case ColEmail: return c.email;
                // The actions cell has no visible text; only screen readers get a label naming its
                // buttons.
                case ColActions:
                    return role == Qt::AccessibleTextRole ? QStringLiteral("Edit, Delete")
                                                          : QVariant();
                default: return {};
            }
        case Qt::FontRole:
            if (index.column() == ColName) return bold_;
            return {};
        case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
        // A contact with no id gives an empty QVariant rather than 0.
        case ContactIdRole: return c.id ? QVariant(*c.id) : QVariant();
        default: return {};
    }
}

QVariant ContactsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"Name", "Address", "Phone", "Email", ""};
    return QString::fromLatin1(names[section]);
}

}  // namespace tallivo
