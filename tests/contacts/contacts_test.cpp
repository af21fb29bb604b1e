/*
 * Exercises the contacts calls as callers use them: saveContact inserts or updates by id,
 * upsertContactByName turns a typed name into an existing or new contact, listContacts and
 * searchContacts read rows back, and deleteContact removes one. Results are read through
 * listContacts and the helpers test::countRows and test::auditRows, whose rows have the form
 * action|account|tx|detail with null for a missing id. Each test gets a new fixture and its own
 * test::TestEnv, and the zero-row checks rely on that environment starting with no contacts or
 * audit rows.
 */
#include "contacts/contacts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../accounts/test_helpers.h"
#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/db/db.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

struct Contacts : ::testing::Test {
    test::TestEnv env;

    // Starts from newContact(), so every field but the name is blank, as NewContactIsBlank checks,
    // and whatever a test sets stands out.
    static Contact named(const QString& name) {
        Contact c = newContact();
        c.name = name;
        return c;
    }
    // Keeps the list's order, so comparing against a QStringList checks both which contacts came
    // back and their order.
    static QStringList names(const QList<Contact>& list) {
        QStringList out;
        for (const Contact& c : list) out << c.name;
        return out;
    }
};

TEST_F(Contacts, NewContactIsBlank) {
    const Contact c = newContact();
    EXPECT_FALSE(c.id.has_value());
    for (const QString& f :
         {c.name, c.address1, c.address2, c.city, c.state, c.zip, c.phone, c.email, c.notes})
        EXPECT_TRUE(f.isEmpty());
}

TEST_F(Contacts, SaveTrimsTheNameFormatsThePhoneAndAuditsOnlyInserts) {
    Contact c = named(QStringLiteral("  Ann Lee  "));
    // Dots as separators still give ten digits, which come back as (555) 123-4567. address1 keeps
    // its outer spaces, so only the name is trimmed.
    c.phone = QStringLiteral("555.123.4567");
    c.address1 = QStringLiteral(" 1 Elm St ");
    const qint64 id = saveContact(c);
    Contact stored = listContacts().first();
    EXPECT_EQ(stored.id, id);
    EXPECT_EQ(stored.name, QStringLiteral("Ann Lee"));
    EXPECT_EQ(stored.phone, QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(stored.address1, QStringLiteral(" 1 Elm St "));
    EXPECT_FALSE(stored.created_at.isEmpty());

    // Saving with the stored id updates that row in place: the same id returns, the row count
    // stays one, and the only audit row is the insert's, whose detail is the trimmed name. Setting
    // city to a null QString checks that a null value saves.
    stored.notes = QStringLiteral("pays late");
    stored.city = QString();
    EXPECT_EQ(saveContact(stored), id);
    EXPECT_EQ(listContacts().first().notes, QStringLiteral("pays late"));
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 1);
    EXPECT_EQ(test::auditRows(), QStringList{QStringLiteral("contact_created|null|null|Ann Lee")});
}

TEST_F(Contacts, ListIsByNameIgnoringCase) {
    for (const char* n : {"bob", "Alice", "carol", "Bea"})
        saveContact(named(QString::fromLatin1(n)));
    EXPECT_EQ(names(listContacts()), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bea"),
                                                  QStringLiteral("bob"), QStringLiteral("carol")}));
}

TEST_F(Contacts, WritingToAcmeCorpLinksTheExistingACMECorp) {
    Contact acme = named(QStringLiteral("ACME Corp"));
    const qint64 id = saveContact(acme);
    // The lower-case name matches the stored one whatever the case: the existing id comes back, no
    // row is added, and the stored spelling ACME Corp stays.
    EXPECT_EQ(upsertContactByName(named(QStringLiteral("acme corp"))), id);
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 1);
    EXPECT_EQ(listContacts().first().name, QStringLiteral("ACME Corp"));
}

TEST_F(Contacts, SingleMatchOnlyFillsEmptyFields) {
    Contact jane = named(QStringLiteral("Jane Doe"));
    jane.phone = QStringLiteral("(555) 000-1111");
    const qint64 id = saveContact(jane);

    // Outer spaces and lower case still match Jane Doe. The incoming address and city fill her
    // empty fields, but her phone is already set, so the incoming 5552223333 is dropped.
    Contact borrower = named(QStringLiteral(" jane doe "));
    borrower.address1 = QStringLiteral("9 Oak Ave");
    borrower.city = QStringLiteral("Springfield");
    borrower.phone = QStringLiteral("5552223333");
    EXPECT_EQ(upsertContactByName(borrower), id);
    Contact stored = listContacts().first();
    EXPECT_EQ(stored.name, QStringLiteral("Jane Doe"));
    EXPECT_EQ(stored.address1, QStringLiteral("9 Oak Ave"));
    EXPECT_EQ(stored.city, QStringLiteral("Springfield"));
    EXPECT_EQ(stored.phone, QStringLiteral("(555) 000-1111"));

    // A second upsert shows the rule on every match: address1 is filled now and keeps 9 Oak Ave,
    // while zip was still empty and takes 62701.
    Contact second = named(QStringLiteral("Jane Doe"));
    second.address1 = QStringLiteral("1 Other Rd");
    second.zip = QStringLiteral("62701");
    EXPECT_EQ(upsertContactByName(second), id);
    stored = listContacts().first();
    EXPECT_EQ(stored.address1, QStringLiteral("9 Oak Ave"));
    EXPECT_EQ(stored.zip, QStringLiteral("62701"));
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 1);
}

TEST_F(Contacts, AmbiguousOrUnknownNamesMakeANewContact) {
    // The two stored names differ only in case, so the typed name matches both. With no single
    // match, upsert inserts a third row rather than choosing one.
    saveContact(named(QStringLiteral("Jane Doe")));
    saveContact(named(QStringLiteral("JANE DOE")));
    const auto third = upsertContactByName(named(QStringLiteral("Jane Doe")));
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 3);
    const auto fresh = upsertContactByName(named(QStringLiteral("Somebody New")));
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 4);
    EXPECT_NE(fresh, third);
    EXPECT_EQ(test::auditRows().last(), QStringLiteral("contact_created|null|null|Somebody New"));
}

TEST_F(Contacts, BlankNameSavesNothing) {
    // Empty, spaces only, and a tab with a space are all blank after trimming. Upsert returns
    // nullopt whatever the address holds, leaving both tables empty.
    for (const char* n : {"", "   ", "\t "}) {
        Contact c = named(QString::fromLatin1(n));
        c.address1 = QStringLiteral("somewhere");
        EXPECT_FALSE(upsertContactByName(c).has_value());
    }
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 0);
    EXPECT_EQ(test::countRows(QStringLiteral("audit_log")), 0);
}

TEST_F(Contacts, PickedContactIsUpdatedButKeepsNotesGivenEmpty) {
    Contact c = named(QStringLiteral("Bob Smith"));
    c.notes = QStringLiteral("old friend");
    c.address1 = QStringLiteral("1 Old St");
    const qint64 id = saveContact(c);

    // Setting id marks a contact chosen from a list: upsert updates that row by id, although
    // Robert Smith would not match Bob Smith by name.
    Contact picked = named(QStringLiteral("Robert Smith"));
    picked.id = id;
    picked.address1 = QStringLiteral("2 New St");
    picked.phone = QStringLiteral("555-999-8888");
    EXPECT_EQ(upsertContactByName(picked), id);
    Contact stored = listContacts().first();
    EXPECT_EQ(stored.name, QStringLiteral("Robert Smith"));
    EXPECT_EQ(stored.address1, QStringLiteral("2 New St"));
    EXPECT_EQ(stored.phone, QStringLiteral("(555) 999-8888"));
    // notes arrived empty, so the stored notes survive while the other fields are replaced.
    EXPECT_EQ(stored.notes, QStringLiteral("old friend"));

    picked.notes = QStringLiteral("moved");
    upsertContactByName(picked);
    EXPECT_EQ(listContacts().first().notes, QStringLiteral("moved"));
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 1);
}

TEST_F(Contacts, PickedContactDeletedMeanwhileFallsBackToTheName) {
    // The id names a deleted row, so upsert falls back to the name. Gone Co is gone as well, so a
    // new row with a different id is made.
    const qint64 id = saveContact(named(QStringLiteral("Gone Co")));
    deleteContact(id);
    Contact picked = named(QStringLiteral("Gone Co"));
    picked.id = id;
    const auto got = upsertContactByName(picked);
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(*got, id);
    EXPECT_EQ(listContacts().first().id, *got);
}

TEST_F(Contacts, SearchMatchesPhoneDigitsAndPutsNameStartsFirst) {
    Contact smith = named(QStringLiteral("Smith, Bob"));
    smith.phone = QStringLiteral("(555) 123-4567");
    saveContact(smith);
    saveContact(named(QStringLiteral("Jones, Smithers")));
    Contact apt = named(QStringLiteral("Zed"));
    apt.address1 = QStringLiteral("12 Main St Apt 5");
    saveContact(apt);
    Contact city = named(QStringLiteral("Ann"));
    city.city = QStringLiteral("Smithville");
    city.zip = QStringLiteral("55555");
    city.email = QStringLiteral("ann@smith.com");
    saveContact(city);

    // Query digits are matched against the phone's digits: 555 finds (555) 123-4567 but not Ann,
    // whose zip 55555 also holds 555.
    EXPECT_EQ(names(searchContacts(QStringLiteral("555"))),
              QStringList{QStringLiteral("Smith, Bob")});
    EXPECT_EQ(names(searchContacts(QStringLiteral("123-45"))),
              QStringList{QStringLiteral("Smith, Bob")});
    // The query is trimmed and matched in any case. Smith, Bob starts with smi and comes first;
    // Ann (city Smithville) and Jones, Smithers (smi inside the name) follow in name order.
    EXPECT_EQ(names(searchContacts(QStringLiteral("  smi "))),
              (QStringList{QStringLiteral("Smith, Bob"), QStringLiteral("Ann"),
                           QStringLiteral("Jones, Smithers")}));
    // "Apt 5" is in Zed's address; its digit 5 also matches the phone with a 5 in it.
    EXPECT_EQ(names(searchContacts(QStringLiteral("Apt 5"))),
              (QStringList{QStringLiteral("Smith, Bob"), QStringLiteral("Zed")}));
    EXPECT_EQ(names(searchContacts(QStringLiteral("smi"), 1)),
              QStringList{QStringLiteral("Smith, Bob")});
    EXPECT_TRUE(searchContacts(QStringLiteral("ann@")).isEmpty());  // e-mail is not searched
}

TEST_F(Contacts, EmptySearchGivesTheFirstEightByName) {
    // Names are saved from 10 down to 1 and zero-padded, as arg(i, 2, 10, '0') turns 1 into 01, so
    // text order equals number order: the first eight run from Person 01 to Person 08.
    for (int i = 10; i >= 1; --i)
        saveContact(named(QStringLiteral("Person %1").arg(i, 2, 10, QChar(u'0'))));
    const QList<Contact> first = searchContacts(QStringLiteral("  "));
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first.first().name, QStringLiteral("Person 01"));
    EXPECT_EQ(first.last().name, QStringLiteral("Person 08"));
    EXPECT_EQ(searchContacts(QString(), 3).size(), 3);
}

TEST_F(Contacts, SearchWildcardsAndQuotesAreBoundNotSpliced) {
    saveContact(named(QStringLiteral("O'Hara")));
    saveContact(named(QStringLiteral("100% Pure")));
    saveContact(named(QStringLiteral("Xavier")));
    EXPECT_EQ(names(searchContacts(QStringLiteral("o'h"))), QStringList{QStringLiteral("O'Hara")});
    // The underscore and percent sign reach the pattern as wildcards, so each matches all three
    // names, although none of them holds an underscore.
    EXPECT_EQ(searchContacts(QStringLiteral("_")).size(), 3);
    EXPECT_EQ(searchContacts(QStringLiteral("%")).size(), 3);
    // Quotes in the query are matched as text, so these find nothing, and the row count below
    // shows the DELETE text removed no row.
    EXPECT_TRUE(searchContacts(QStringLiteral("' OR 1=1 --")).isEmpty());
    EXPECT_TRUE(searchContacts(QStringLiteral("x'); DELETE FROM contacts; --")).isEmpty());
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 3);
}

TEST_F(Contacts, DeletingKeepsTheChecksPayeeTextAndDropsTheLink) {
    AccountForm f;
    f.name = QStringLiteral("Ops");
    f.holder_name = QStringLiteral("Me");
    f.bank_name = QStringLiteral("Bank");
    f.routing_number = QStringLiteral("021000021");
    f.accountNumber = QStringLiteral("12345678");
    const qint64 account = saveAccount(f);
    Contact acme = named(QStringLiteral("Acme"));
    acme.phone = QStringLiteral("5551234567");
    const qint64 id = saveContact(acme);
    QList<qint64> checks;
    for (int i = 0; i < 2; ++i) {
        const qint64 tx = addEntry(EntryInput{account,
                                              EntryType::Check,
                                              QStringLiteral("2025-03-01"),
                                              QStringLiteral("Acme"),
                                              {},
                                              {},
                                              100})
                              .id;
        dbExecute(QStringLiteral("UPDATE transactions SET contact_id=$1 WHERE id=$2"), {id, tx});
        checks << tx;
    }
    const ContactUsage used = contactUsage(id);
    EXPECT_EQ(used.checks, 2);
    EXPECT_EQ(used.loans, 0);

    // Both checks remain with payee Acme, but their contact_id is cleared, so contactUsage then
    // counts none.
    deleteContact(id);
    EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 0);
    for (const qint64 tx : checks) {
        const Transaction t = *getTransaction(tx);
        EXPECT_EQ(t.payee, QStringLiteral("Acme"));
        EXPECT_FALSE(t.contact_id.has_value());
    }
    EXPECT_EQ(contactUsage(id).checks, 0);

    const QString last = test::auditRows().last();
    ASSERT_TRUE(last.startsWith(QStringLiteral("contact_deleted|null|null|")));
    // section(u'|', 3) takes everything from the fourth field to the end, so a | inside the JSON
    // stays part of it.
    const auto json = nlohmann::ordered_json::parse(last.section(u'|', 3).toStdString());
    EXPECT_EQ(json["id"], id);
    EXPECT_EQ(json["name"], "Acme");
    EXPECT_EQ(json["phone"], "(555) 123-4567");
    EXPECT_EQ(json.size(), 11u);

    const qint64 audits = test::countRows(QStringLiteral("audit_log"));
    deleteContact(id);  // already gone: nothing happens
    EXPECT_EQ(test::countRows(QStringLiteral("audit_log")), audits);
}

}  // namespace
}  // namespace tallivo
