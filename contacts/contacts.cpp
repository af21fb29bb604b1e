// The contact list shared by check payees and loan borrowers.

#include "contacts/contacts.h"

#include "core/db/db.h"
#include "core/db/query.h"
#include "core/format/phone.h"
#include "core/pdf/pdf_document.h"

namespace tallivo {

namespace {

/// Every column of `contacts`, in table order.
const QString kContactColumns =
    QStringLiteral("id,name,address1,address2,city,state,zip,phone,email,notes,created_at");

/// Reads a `contacts` row into a Contact; the columns are found once per query, and the fields
/// that are often blank or alike from one contact to the next share the row before's text.
class ContactMapper {
public:
    explicit ContactMapper(const DbQuery& q)
        : id_(q.column("id")),
          name_(q.column("name")),
          address1_(q.column("address1")),
          phone_(q.column("phone")),
          email_(q.column("email")),
          address2_(q.column("address2")),
          city_(q.column("city")),
          state_(q.column("state")),
          zip_(q.column("zip")),
          notes_(q.column("notes")),
          createdAt_(q.column("created_at")) {}

    Contact read(const DbQuery& q) {
        Contact c;
        c.id = q.int64(id_);
        c.name = q.text(name_);
        c.address1 = q.text(address1_);
        c.address2 = address2_.read(q);
        c.city = city_.read(q);
        c.state = state_.read(q);
        c.zip = zip_.read(q);
        c.phone = q.text(phone_);
        c.email = q.text(email_);
        c.notes = notes_.read(q);
        c.created_at = createdAt_.read(q);
        return c;
    }

private:
    int id_, name_, address1_, phone_, email_;
    RepeatedText address2_, city_, state_, zip_, notes_, createdAt_;
};

QList<Contact> selectContacts(const QString& rest, const DbParams& params = {}) {
    DbQuery q(
        QStringLiteral("SELECT ") + kContactColumns + QStringLiteral(" FROM contacts ") + rest,
        params);
    return readAll<ContactMapper>(q);
}

Contact normalized(Contact c) {
    c.name = c.name.trimmed();
    c.phone = formatPhone(c.phone);
    return c;
}

/// The nine editable fields as parameters $1..$9.
DbParams fieldParams(const Contact& c) {
    return {c.name, c.address1, c.address2, c.city, c.state, c.zip, c.phone, c.email, c.notes};
}

/// Updates the nine fields of a stored contact; notes given empty keep the stored notes when
/// keepNotes is set. Gives the number of rows changed.
qint64 updateContact(qint64 id, const Contact& c, bool keepNotes) {
    DbParams params = fieldParams(c);
    params << id;
    const QString notes =
        keepNotes ? QStringLiteral("CASE WHEN $9='' THEN notes ELSE $9 END") : QStringLiteral("$9");
    return dbExecute(
               QStringLiteral("UPDATE contacts SET name=$1, address1=$2, address2=$3, city=$4, "
                              "state=$5, zip=$6, phone=$7, email=$8, notes=") +
                   notes + QStringLiteral(" WHERE id=$10"),
               params)
        .rowsAffected;
}

qint64 insertContact(const Contact& c) {
    const qint64 id =
        dbExecute(QStringLiteral("INSERT INTO contacts(name,address1,address2,city,state,zip,phone,"
                                 "email,notes) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9)"),
                  fieldParams(c))
            .lastInsertId;
    logAudit(QStringLiteral("contact_created"), std::nullopt, std::nullopt, c.name);
    return id;
}

}  // namespace

Contact newContact() { return Contact{}; }

QList<Contact> listContacts() {
    return selectContacts(QStringLiteral("ORDER BY name COLLATE NOCASE"));
}

QList<Contact> searchContacts(const QString& text, int limit) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return selectContacts(QStringLiteral("ORDER BY name COLLATE NOCASE LIMIT $1"), {limit});
    QString digits;
    for (const QChar c : t)
        if (c >= u'0' && c <= u'9') digits += c;
    // The text is bound as a parameter; "%" and "_" in it still act as LIKE wildcards.
    return selectContacts(
        QStringLiteral(
            "WHERE name LIKE $1 COLLATE NOCASE OR city LIKE $1 COLLATE "
            "NOCASE OR address1 LIKE $1 COLLATE NOCASE OR ($2 <> '' AND "
            "replace(replace(replace(replace(phone,'(',''),')',''),'-',''),' ','') LIKE $3) "
            "ORDER BY (name LIKE $4 COLLATE NOCASE) DESC, name COLLATE NOCASE LIMIT $5"),
        {QString(u'%' + t + u'%'), digits, QString(u'%' + digits + u'%'), QString(t + u'%'),
         limit});
}

qint64 saveContact(const Contact& contact) {
    const Contact c = normalized(contact);
    checkDrawable({{QStringLiteral("The name"), c.name},
                   {QStringLiteral("The address"), c.address1 + c.address2 + c.city + c.state + c.zip},
                   {QStringLiteral("The phone number"), c.phone}});
    DbTransaction tx;  // an inserted contact and its "contact_created" row commit together
    qint64 id = 0;
    if (c.id) {
        updateContact(*c.id, c, /*keepNotes=*/false);
        id = *c.id;
    } else {
        id = insertContact(c);
    }
    tx.commit();
    return id;
}

std::optional<qint64> upsertContactByName(const Contact& contact) {
    Contact c = normalized(contact);
    if (c.name.isEmpty()) return std::nullopt;
    // The look-up and the write are one transaction, which also holds the database's write
    // lock, so no other writer can add the same name in between.
    return inTransaction([&]() -> std::optional<qint64> {
        if (c.id) {
            // A picked contact that has been deleted meanwhile falls through to the by-name merge
            // rather than handing back an id that no longer exists.
            if (updateContact(*c.id, c, /*keepNotes=*/true) > 0) return *c.id;
            c.id.reset();
        }

        const QList<Contact> matches =
            selectContacts(QStringLiteral("WHERE name = $1 COLLATE NOCASE"), {c.name});
        if (matches.size() == 1) {
            Contact stored = matches.first();
            auto fill = [](QString& field, const QString& given) {
                if (field.isEmpty() && !given.isEmpty()) field = given;
            };
            fill(stored.address1, c.address1);
            fill(stored.address2, c.address2);
            fill(stored.city, c.city);
            fill(stored.state, c.state);
            fill(stored.zip, c.zip);
            fill(stored.phone, c.phone);
            fill(stored.email, c.email);
            fill(stored.notes, c.notes);
            saveContact(stored);
            return stored.id;
        }
        return insertContact(c);
    });
}

void deleteContact(qint64 id) {
    DbTransaction tx;  // the deletion and its "contact_deleted" row commit together
    std::optional<DbRow> row;
    {
        DbQuery q(QStringLiteral("SELECT ") + kContactColumns +
                      QStringLiteral(" FROM contacts WHERE id=$1"),
                  {id});
        if (q.next()) row = q.row();
    }
    if (!row) return;
    const ExecResult r = dbExecute(QStringLiteral("DELETE FROM contacts WHERE id=$1"), {id});
    if (r.rowsAffected > 0)
        logAudit(QStringLiteral("contact_deleted"), std::nullopt, std::nullopt, row->toJson());
    tx.commit();
}

ContactUsage contactUsage(qint64 id) {
    DbQuery q(
        QStringLiteral("SELECT (SELECT count(*) FROM transactions WHERE contact_id=$1) AS checks, "
                       "(SELECT count(*) FROM loans WHERE contact_id=$1) AS loans"),
        {id});
    if (!q.next()) return {};
    return ContactUsage{q.int64(q.column("checks")), q.int64(q.column("loans"))};
}

}  // namespace tallivo
