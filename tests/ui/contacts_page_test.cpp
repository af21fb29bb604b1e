// The Contacts screen, driven through the real main window by object name over a real database.

#include "ui/pages/contacts_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "contacts/contacts.h"
#include "core/db/db.h"
#include "support/test_env.h"
#include "ui/main_window.h"
#include "ui/models/contacts_model.h"
#include "table_support.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {
namespace {

// Drives the Contacts screen through a real MainWindow started on the "/contacts" route, reaching
// widgets by object name. Results are checked both on screen and in the database, through
// listContacts and SQL. Tests seed contacts and other rows before calling open, then expect the
// screen to show them. The fixture's helpers wrap finding, clicking, row-menu actions, search
// typing and screenshots; find records a failure when a name is missing and returns null. The
// tests cover the empty state, search, the new and edit form, delete confirmation with linked
// records, and the usage paragraph text by itself.
Contact make(const QString& name, const QString& phone = {}, const QString& email = {},
             const QString& city = {}) {
    Contact c = newContact();
    c.name = name;
    c.phone = phone;
    c.email = email;
    c.city = city;
    return c;
}

class ContactsScreen : public ::testing::Test {
protected:
    // Builds a fresh main window on the contacts route and processes events so the screen is
    // created. A failed ASSERT here leaves only this helper; the calling test keeps running.
    void open() {
        window = std::make_unique<MainWindow>();
        window->start(QStringLiteral("/contacts"));
        window->show();
        QApplication::processEvents();
        ASSERT_NE(page(), nullptr);
    }
    // qobject_cast yields null when the current screen is not a ContactsPage.
    ContactsPage* page() const { return qobject_cast<ContactsPage*>(window->currentScreen()); }
    template <class T = QWidget>
    T* find(const QString& name) const {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void click(const QString& name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    /// Picks Edit or Delete in the contact's row menu.
    void rowAction(qint64 id, const QString& label) {
        const int row = page()->model()->rowOf(id);
        ASSERT_GE(row, 0);
        test::chooseRowAction(table(), row, label);
    }
    DataTable* table() const { return find<DataTable>(QStringLiteral("contactsTable")); }
    // Reads the first-column text of every row the table currently shows, in display order, so
    // filtering and sorting are both reflected.
    QStringList shownNames() const {
        QStringList names;
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            names << table()->model()->index(r, 0).data().toString();
        return names;
    }
    // Clearing first makes each call replace the search text instead of adding to it; the text is
    // then typed one key at a time.
    void search(const QString& text) {
        auto* s = find<QLineEdit>(QStringLiteral("contactSearch"));
        s->clear();
        QTest::keyClicks(s, text);
    }

    /// Lets pending layout requests settle (as the event loop would) and saves a PNG.
    void shot(const QString& name) {
        QApplication::processEvents();
        QApplication::processEvents();
        test::saveScreenshot(window.get(), name);
    }

    // Declared before window, so the window is destroyed first and the environment outlives it.
    test::TestEnv env;
    std::unique_ptr<MainWindow> window;
};

// With no contacts, the count line reads 0 and the table shows its empty-book text instead of
// rows.
TEST_F(ContactsScreen, EmptyBookSaysHowContactsArrive) {
    open();
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsCount"))->text(),
              QStringLiteral("0 saved · used for check payees and loan borrowers"));
    EXPECT_TRUE(table()->showsEmptyText());
    EXPECT_EQ(
        table()->emptyText(),
        QStringLiteral("No contacts yet. They are added as you write checks and create loans."));
    shot(QStringLiteral("contacts-empty"));
}

// Three seeded contacts are listed in name order. The address column joins the address lines and
// "city, state zip" with " · ", and names are bold. Search ignores case and surrounding spaces,
// matches phone digits inside formatted numbers ("4567" in "(555) 123-4567") and parts of email,
// city and street, but not ZIP.
TEST_F(ContactsScreen, SearchMatchesPhoneDigitsAndPartOfAnEmail) {
    Contact smith = make(QStringLiteral("Smith, Bob"), QStringLiteral("(555) 123-4567"),
                         QStringLiteral("bob@smithhardware.com"), QStringLiteral("Springfield"));
    smith.address1 = QStringLiteral("12 Main St");
    smith.address2 = QStringLiteral("Suite 4");
    smith.state = QStringLiteral("IL");
    smith.zip = QStringLiteral("62701");
    saveContact(smith);
    saveContact(make(QStringLiteral("Acme Corp"), QStringLiteral("(555) 987-6543"),
                     QStringLiteral("billing@acme.example")));
    saveContact(
        make(QStringLiteral("Jones, Ann"), QString(), QString(), QStringLiteral("Shelbyville")));
    open();
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsCount"))->text(),
              QStringLiteral("3 saved · used for check payees and loan borrowers"));
    EXPECT_EQ(shownNames(), (QStringList{"Acme Corp", "Jones, Ann", "Smith, Bob"}));
    EXPECT_EQ(table()->model()->index(2, 1).data().toString(),
              QStringLiteral("12 Main St · Suite 4 · Springfield, IL 62701"));
    EXPECT_EQ(table()->model()->index(2, 2).data().toString(), QStringLiteral("(555) 123-4567"));
    EXPECT_TRUE(table()->model()->index(2, 0).data(Qt::FontRole).value<QFont>().bold());
    shot(QStringLiteral("contacts-list"));

    const struct {
        const char* text;
        QStringList names;
    } cases[] = {
        {"4567", {"Smith, Bob"}},
        {"smithhardware", {"Smith, Bob"}},
        {"ACME.EX", {"Acme Corp"}},
        {"555", {"Acme Corp", "Smith, Bob"}},
        {"  shelby ", {"Jones, Ann"}},
        {"main st", {"Smith, Bob"}},
        {"62701", {}},  // ZIP is not searched
        {"", {"Acme Corp", "Jones, Ann", "Smith, Bob"}},
    };
    for (const auto& c : cases) {
        search(QString::fromLatin1(c.text));
        EXPECT_EQ(shownNames(), c.names) << c.text;
    }
    search(QStringLiteral("zzz"));
    EXPECT_TRUE(table()->showsEmptyText());
    EXPECT_EQ(table()->emptyText(), QStringLiteral("No matches"));
    shot(QStringLiteral("contacts-no-matches"));
}

// A name of only spaces is rejected with "Name is required" and nothing is saved. A valid save
// trims the name to "Dana Lee", stores the phone formatted as "(555) 123-4567", hides the form and
// updates the list and count.
TEST_F(ContactsScreen, NewContactFormRequiresANameAndSaves) {
    open();
    click(QStringLiteral("newContact"));
    auto* form = find(QStringLiteral("contactForm"));
    ASSERT_TRUE(form->isVisible());
    EXPECT_FALSE(find(QStringLiteral("newContact"))->isVisible());
    auto* name = find<QLineEdit>(QStringLiteral("contactName"));
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("contactState"))->maxLength(), 2);
    EXPECT_TRUE(table()->isVisible());  // the table stays visible under the form

    QTest::keyClicks(name, QStringLiteral("   "));
    click(QStringLiteral("contactSave"));
    EXPECT_EQ(find<MessageArea>(QStringLiteral("errorArea"))->text(),
              QStringLiteral("Name is required"));
    EXPECT_TRUE(listContacts().isEmpty());
    shot(QStringLiteral("contacts-form-name-required"));

    name->clear();
    QTest::keyClicks(name, QStringLiteral("  Dana Lee "));
    QTest::keyClicks(find<PhoneInput>(QStringLiteral("contactPhone")),
                     QStringLiteral("5551234567"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("contactEmail")),
                     QStringLiteral("dana@example.com"));
    QTest::keyClicks(find<QPlainTextEdit>(QStringLiteral("contactNotes")),
                     QStringLiteral("Landlord"));
    click(QStringLiteral("contactSave"));
    EXPECT_FALSE(form->isVisible());
    const QList<Contact> all = listContacts();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].name, QStringLiteral("Dana Lee"));
    EXPECT_EQ(all[0].phone, QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(all[0].notes, QStringLiteral("Landlord"));
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Dana Lee")});
    EXPECT_EQ(find<QLabel>(QStringLiteral("contactsCount"))->text(),
              QStringLiteral("1 saved · used for check payees and loan borrowers"));
}

// Choosing Edit on a second row while the form is open reloads the form with that contact. Saving
// updates the same record, keeping its id and the total of two. Cancel discards the edit and
// leaves the stored name unchanged.
TEST_F(ContactsScreen, EditOpensACopyAndSaveUpdatesThatContact) {
    const qint64 id = saveContact(make(QStringLiteral("Acme Corp"), QStringLiteral("5559876543")));
    const qint64 other = saveContact(make(QStringLiteral("Zed Co")));
    open();
    rowAction(other, QStringLiteral("Edit"));
    // Edit again while the form is open: the form now holds the other contact.
    rowAction(id, QStringLiteral("Edit"));
    auto* name = find<QLineEdit>(QStringLiteral("contactName"));
    EXPECT_EQ(name->text(), QStringLiteral("Acme Corp"));
    EXPECT_EQ(find<PhoneInput>(QStringLiteral("contactPhone"))->value(),
              QStringLiteral("(555) 987-6543"));
    shot(QStringLiteral("contacts-form-edit"));
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Acme Corporation"));
    click(QStringLiteral("contactSave"));
    const QList<Contact> all = listContacts();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].id, id);
    EXPECT_EQ(all[0].name, QStringLiteral("Acme Corporation"));
    EXPECT_EQ(all[1].name, QStringLiteral("Zed Co"));

    rowAction(id, QStringLiteral("Edit"));
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Changed"));
    click(QStringLiteral("contactCancel"));
    EXPECT_EQ(listContacts()[0].name, QStringLiteral("Acme Corporation"));
}

// One check and two loans are linked to Acme Corp. The delete dialog counts them in a separate
// usage paragraph, Cancel keeps both contacts, and confirming removes the contact while the check
// row stays with its contact_id set to null.
TEST_F(ContactsScreen, DeleteConfirmationCountsLinkedChecksAndLoans) {
    const qint64 id = saveContact(make(QStringLiteral("Acme Corp")));
    const qint64 lone = saveContact(make(QStringLiteral("Zed Co")));
    // The account row gives the inserted transaction an existing account_id; lastInsertId returns
    // the new row's id.
    const qint64 account =
        dbExecute(
            QStringLiteral(
                "INSERT INTO accounts(name,holder_name,bank_name,routing_number,"
                "account_number_enc,account_last4) VALUES('Op','J','B','021000021','x','1234')"))
            .lastInsertId;
    dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,payee,amount_cents,"
                             "contact_id) VALUES($1,'check','2025-03-01','Acme Corp',100,$2)"),
              {account, id});
    // Two identical loans are inserted, each linked through contact_id ($1).
    for (int i = 0; i < 2; ++i)
        dbExecute(QStringLiteral("INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,"
                                 "origination_date,first_payment_date,term_months,payment_cents,"
                                 "contact_id) VALUES('Acme Corp',100000,5,'2025-01-01',"
                                 "'2025-02-01',12,8600,$1)"),
                  {id});
    open();

    rowAction(id, QStringLiteral("Delete"));
    auto* dialog = find<ConfirmDialog>(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->options().title, QStringLiteral("Delete this contact?"));
    EXPECT_EQ(dialog->options().confirmLabel, QStringLiteral("Delete"));
    EXPECT_TRUE(dialog->options().danger);
    EXPECT_EQ(dialog->options().body,
              QStringList{QStringLiteral("Acme Corp will be removed from the contact list.")});
    auto* usage = find<QLabel>(QStringLiteral("contactUsageText"));
    EXPECT_EQ(usage->text(), QStringLiteral("It is linked to 1 check and 2 loans. Those keep the "
                                            "name and address they already have."));
    shot(QStringLiteral("contacts-delete-confirm"));

    // Cancelling changes nothing.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel")),
                      Qt::LeftButton);
    EXPECT_EQ(listContacts().size(), 2);

    rowAction(id, QStringLiteral("Delete"));
    dialog = find<ConfirmDialog>(QStringLiteral("confirmDialog"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                      Qt::LeftButton);
    // Lets the page act on the confirmed delete before the table is read.
    QApplication::processEvents();
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Zed Co")});
    EXPECT_TRUE(dbSelect(QStringLiteral("SELECT contact_id FROM transactions"))[0]
                    .value(QStringLiteral("contact_id"))
                    .isNull());

    // A contact linked to nothing gets no second paragraph.
    rowAction(lone, QStringLiteral("Delete"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("contactUsageText")), nullptr);
}

// Both zeros give an empty paragraph. Otherwise both counts always appear, even a zero, and each
// noun is singular only for exactly 1: (0, 1) gives "0 checks and 1 loan".
TEST(ContactsScreenText, UsageParagraphPlurals) {
    const struct {
        qint64 checks, loans;
        const char* text;
    } cases[] = {
        {0, 0, ""},
        {1, 2,
         "It is linked to 1 check and 2 loans. Those keep the name and address they already have."},
        {2, 1,
         "It is linked to 2 checks and 1 loan. Those keep the name and address they already have."},
        {0, 1,
         "It is linked to 0 checks and 1 loan. Those keep the name and address they already have."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContactsPage::usageParagraph({c.checks, c.loans}), QString::fromUtf8(c.text));
}

}  // namespace
}  // namespace tallivo
