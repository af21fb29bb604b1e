#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tallivo {

/// One row of `contacts`. The editable fields are name through notes.
struct Contact {
    std::optional<qint64> id;
    QString name;
    QString address1;
    QString address2;
    QString city;
    QString state;
    QString zip;
    QString phone;  ///< display form, e.g. (555) 123-4567, or empty
    QString email;
    QString notes;
    QString created_at;
};
}  // namespace tallivo
Q_DECLARE_TYPEINFO(tallivo::Contact, Q_RELOCATABLE_TYPE);  // moved by memmove in a QList
namespace tallivo {

struct ContactUsage {
    qint64 checks = 0;  ///< register entries linked to the contact
    qint64 loans = 0;   ///< loans linked to the contact
};

/// A blank contact: nine empty fields, no id.
Contact newContact();
/// Every contact, by name without regard to letter case.
QList<Contact> listContacts();
/// Type-ahead search: at most `limit` contacts, those whose name begins with the text first.
/// The text goes into LIKE unescaped ("%" and "_" are wildcards); its digits are also matched
/// against the phone's digits.
QList<Contact> searchContacts(const QString& text, int limit = 8);
/// Trims the name and formats the phone, then updates (id) or inserts (no id). Gives the id.
qint64 saveContact(const Contact& contact);
/// Saves without making duplicates of a name; none when the trimmed name is empty.
std::optional<qint64> upsertContactByName(const Contact& contact);
void deleteContact(qint64 id);
ContactUsage contactUsage(qint64 id);

}  // namespace tallivo
