// The Accounts screen, driven through the real main window by object name over a real database,
// real account-number encryption and the recording opener and file dialogs.

#include "ui/pages/accounts_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>

#include "accounts/accounts.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/test_env.h"
#include "table_support.h"
#include "ui/main_window.h"
#include "ui/models/accounts_model.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/masked_field.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

// Drives the Accounts page through a real MainWindow opened at the accounts route, working its
// widgets by object name with simulated clicks and keys, then checks both the screen and what
// listAccounts and getAccount read back from the database. The AccountsScreen fixture owns a
// TestEnv, whose temp paths, queued file-dialog answers and recording opener the tests use, plus
// the window. Its helpers all search the current AccountsPage, so open() must run first. Some
// tests seed rows beforehand with saveAccount or raw SQL so the page loads them when it opens, and
// shot() saves screenshots at chosen moments.
const QString kRouting = QStringLiteral("021000021");   // passes the ABA checksum
const QString kRouting2 = QStringLiteral("011000015");  // passes too

// Fixture shared by every test below; each test gets a fresh TestEnv and window.
class AccountsScreen : public ::testing::Test {
protected:
    // Builds a new window on each call. A failed ASSERT here only returns from open(), and the
    // test carries on.
    void open() {
        window = std::make_unique<MainWindow>();
        window->start(QStringLiteral("/accounts"));
        window->show();
        QApplication::processEvents();
        ASSERT_NE(page(), nullptr);
    }
    // qobject_cast yields null when the current screen is not an AccountsPage, and every helper
    // below dereferences this result.
    AccountsPage* page() const { return qobject_cast<AccountsPage*>(window->currentScreen()); }

    template <class T = QWidget>
    T* find(const QString& name) const {
        // findChild searches recursively, so widgets nested in the form or the table are found
        // too.
        T* w = page()->findChild<T*>(name);
        // A missing widget records a non-fatal failure that names it, then null is returned to the
        // caller.
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(QLatin1String(name)); }
    // Sends a real press and release to the button, so its clicked signal fires as it would for a
    // user.
    void click(const QString& name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    /// Picks an action in the account's row menu.
    void rowAction(qint64 id, const QString& label) {
        // Looks up the row by account id each time because rows can move, for example after
        // deactivation.
        const int row = page()->rowOf(id);
        ASSERT_GE(row, 0);
        test::chooseRowAction(table(), row, label);
    }
    // Typing key by key, rather than calling setText, runs the field's own key and edit handling.
    void type(const char* name, const QString& text) {
        QLineEdit* e = edit(name);
        e->setFocus();
        // Clearing first makes the typed text replace the field's default or earlier value instead
        // of adding to it.
        e->clear();
        QTest::keyClicks(e, text);
    }
    // Empty QString when the page shows no message, which is what the success checks compare
    // against.
    QString error() const { return find<MessageArea>(QStringLiteral("accountError"))->text(); }
    DataTable* table() const { return find<DataTable>(QStringLiteral("accountsTable")); }
    // Display-role text. The tests read holder names from column 1, the masked last four from
    // column 3 and the next check number from column 4.
    QString cell(int row, int col) const {
        return table()->model()->index(row, col).data().toString();
    }

    /// Fills a complete, valid new-account form.
    void fillValid(const QString& name, const QString& number, const QString& routing = kRouting) {
        // The same number goes into both account-number fields so the confirmation check passes;
        // holder and bank are fixed, and the routing number defaults to kRouting.
        type("accountName", name);
        type("holderName", QStringLiteral("John Smith"));
        type("bankName", QStringLiteral("First Bank"));
        type("routingNumber", routing);
        type("accountNumber", number);
        type("confirmAccountNumber", number);
    }

    // Saves through saveAccount directly, skipping the form, and returns the new id so tests can
    // find the row and act on it.
    qint64 storeAccount(const QString& name, const QString& number, const QString& routing) {
        AccountForm f;
        f.name = name;
        f.holder_name = QStringLiteral("Jane Doe");
        f.bank_name = QStringLiteral("Second Bank");
        f.routing_number = routing;
        f.accountNumber = number;
        return saveAccount(f);
    }

    /// Lets pending layout requests settle (as the event loop would) and saves a PNG.
    void shot(const QString& name) {
        QApplication::processEvents();
        // The second pass handles events posted while the first one ran.
        QApplication::processEvents();
        test::saveScreenshot(window.get(), name);
    }

    // Declared before window, so it is destroyed after the window, which can still use its
    // services while shutting down.
    test::TestEnv env;
    std::unique_ptr<MainWindow> window;
};

TEST_F(AccountsScreen, CreatedAccountIsListedWithLastFourAndDefaultBadge) {
    open();
    // With no accounts, the table shows its empty placeholder text instead of rows.
    EXPECT_TRUE(table()->showsEmptyText());
    EXPECT_EQ(table()->emptyText(), QStringLiteral("No accounts yet"));
    shot(QStringLiteral("accounts-empty"));

    click(QStringLiteral("addAccount"));
    ASSERT_TRUE(page()->formOpen());
    // The add button hides while the form is open.
    EXPECT_FALSE(find(QStringLiteral("addAccount"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("accountFormHeading"))->text(),
              QStringLiteral("New account"));
    EXPECT_EQ(find<Badge>(QStringLiteral("accountFormBadge"))->text(),
              QStringLiteral("adding a new account"));
    // Defaults of a new account.
    EXPECT_EQ(find<QComboBox>(QStringLiteral("accountType"))->currentText(),
              QStringLiteral("checking"));
    EXPECT_EQ(edit("nextCheckNumber")->text(), QStringLiteral("1001"));
    EXPECT_EQ(edit("openingBalance")->text(), QStringLiteral("0.00"));
    EXPECT_EQ(edit("accountName")->placeholderText(), QStringLiteral("Operating"));
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("printBankAddress"))->isChecked());
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("printBankWebsite"))->isChecked());
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("isDefault"))->isChecked());
    // Opening the form puts focus in the name field.
    EXPECT_TRUE(edit("accountName")->hasFocus());

    fillValid(QStringLiteral("Operating"), QStringLiteral("1234-56789"));
    // A thousands separator is accepted: "1,234.56" is stored as 123456 cents.
    type("openingBalance", QStringLiteral("1,234.56"));
    find<QCheckBox>(QStringLiteral("isDefault"))->setChecked(true);
    shot(QStringLiteral("accounts-form-new"));
    click(QStringLiteral("accountSave"));

    EXPECT_EQ(error(), QString());
    ASSERT_FALSE(page()->formOpen());
    const QList<Account> stored = listAccounts(true);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].opening_balance_cents, 123456);
    // The stored number is encrypted, so its digits do not appear in account_number_enc.
    EXPECT_FALSE(stored[0].account_number_enc.contains(QStringLiteral("56789")));
    ASSERT_EQ(table()->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 1), QStringLiteral("John Smith"));
    // Only the last four digits are shown: "1234-56789" has the digits 123456789, and those end in
    // 6789, shown after a dotted prefix.
    EXPECT_EQ(cell(0, 3), QStringLiteral("···6789"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("1001"));
    // The name cell carries the "default" badge, and says so to assistive technology.
    const QModelIndex name = table()->model()->index(0, AccountsModel::ColName);
    EXPECT_TRUE(name.data(AccountsModel::IsDefaultRole).toBool());
    // The accessible text adds ", default" to the name, so the badge is not shown by colour alone.
    EXPECT_EQ(name.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Operating, default"));
    shot(QStringLiteral("accounts-list-one"));
}

TEST_F(AccountsScreen, DuplicateIsRefusedNamingTheFirstAccountEvenWhenInactive) {
    // The first account is stored and then made inactive, to show that inactive accounts still
    // block duplicates.
    const qint64 first =
        storeAccount(QStringLiteral("Operating"), QStringLiteral("123456789"), kRouting);
    setAccountActive(first, false);
    open();
    click(QStringLiteral("addAccount"));
    // "12-3456-789" has the same digits as the stored "123456789" once the hyphens are removed, so
    // the save is refused.
    fillValid(QStringLiteral("Payroll"), QStringLiteral("12-3456-789"));
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QStringLiteral("That routing and account number are already set up as "
                                      "\"Operating\". The same account can only be added once."));
    EXPECT_TRUE(page()->formOpen());
    // After the refusal the form stays open with what was typed.
    EXPECT_EQ(edit("accountName")->text(), QStringLiteral("Payroll"));
    EXPECT_EQ(edit("accountNumber")->text(), QStringLiteral("12-3456-789"));
    EXPECT_EQ(listAccounts(true).size(), 1);
    shot(QStringLiteral("accounts-form-duplicate"));
}

TEST_F(AccountsScreen, BadRoutingNumberIsRefusedAndTheFormKeepsWhatWasTyped) {
    open();
    click(QStringLiteral("addAccount"));
    // The third argument replaces the default routing number with one that the page refuses.
    fillValid(QStringLiteral("Operating"), QStringLiteral("55556666"), QStringLiteral("123456789"));
    type("holderCity", QStringLiteral("Springfield"));
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QStringLiteral("Routing number must be 9 digits and pass the ABA checksum"));
    EXPECT_TRUE(find(QStringLiteral("accountError"))->isVisible());
    EXPECT_EQ(edit("routingNumber")->text(), QStringLiteral("123456789"));
    EXPECT_EQ(edit("holderCity")->text(), QStringLiteral("Springfield"));
    // Every field keeps its text after the error, including the confirmation, so the user only
    // corrects the routing number.
    EXPECT_EQ(edit("confirmAccountNumber")->text(), QStringLiteral("55556666"));
    EXPECT_TRUE(listAccounts(true).isEmpty());
    shot(QStringLiteral("accounts-form-bad-routing"));

    // Correcting the number and saving again succeeds and clears the message.
    type("routingNumber", kRouting);
    click(QStringLiteral("accountSave"));
    EXPECT_FALSE(page()->formOpen());
    EXPECT_EQ(listAccounts(true).size(), 1);
}

TEST_F(AccountsScreen, SaveStepsShowTheirMessagesInTheRedArea) {
    // Each case starts from a valid form and spoils one field, so the expected message belongs to
    // that field alone.
    const struct {
        const char* field;
        const char* text;
        const char* message;
    } cases[] = {
        {"bankName", "", "Name, account holder and bank name are required"},
        {"confirmAccountNumber", "12345679", "Account numbers do not match"},
        {"accountNumber", "123", "Account number must be 4-17 digits"},
        {"openingBalance", "-5", "Opening balance is not a valid amount"},
    };
    open();
    for (const auto& c : cases) {
        click(QStringLiteral("addAccount"));
        // Cancel at the end of each pass closes the form, so the next addAccount opens it fresh.
        fillValid(QStringLiteral("Operating"), QStringLiteral("12345678"));
        // For the "123" case the confirmation still holds 12345678, so the numbers also differ;
        // the expected text shows that the length rule is reported before the mismatch.
        type(c.field, QString::fromLatin1(c.text));
        click(QStringLiteral("accountSave"));
        EXPECT_EQ(error(), QString::fromLatin1(c.message)) << c.field;
        EXPECT_TRUE(page()->formOpen());
        click(QStringLiteral("accountCancel"));
        EXPECT_FALSE(page()->formOpen());
    }
    EXPECT_TRUE(listAccounts(true).isEmpty());
}

TEST_F(AccountsScreen, TextAChecksCannotPrintIsRefusedNamingTheCharacters) {
    // Each case puts characters the checks cannot print into one field; the message names the
    // field and lists each offending character, separated by spaces.
    const struct {
        const char* field;
        const char* text;
        const char* message;
    } cases[] = {
        {"holderName", "山田 Taro",
         "The account holder has characters that cannot be printed: 山 田"},
        {"bankName", "Bank 東京", "The bank name has characters that cannot be printed: 東 京"},
        {"holderCity", "Łódź 東", "The holder address has characters that cannot be printed: 東"},
    };
    open();
    for (const auto& c : cases) {
        click(QStringLiteral("addAccount"));
        fillValid(QStringLiteral("Operating"), QStringLiteral("12345678"));
        edit(c.field)->setText(QString::fromUtf8(c.text));  // the test keyboard is ASCII only
        click(QStringLiteral("accountSave"));
        EXPECT_EQ(error(), QString::fromUtf8(c.message)) << c.field;
        EXPECT_EQ(edit(c.field)->text(), QString::fromUtf8(c.text));
        click(QStringLiteral("accountCancel"));
    }
    EXPECT_TRUE(listAccounts(true).isEmpty());
    // Names from other scripts that DejaVu Sans carries are accepted.
    click(QStringLiteral("addAccount"));
    fillValid(QStringLiteral("Operating"), QStringLiteral("12345678"));
    edit("holderName")->setText(QStringLiteral("Łukasz Đặng"));
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QString());
    ASSERT_EQ(listAccounts(true).size(), 1);
    EXPECT_EQ(listAccounts(true)[0].holder_name, QStringLiteral("Łukasz Đặng"));
}

// Ticking printBankWebsite makes the web address required.
TEST_F(AccountsScreen, PrintingTheWebAddressNeedsOneAndTheFieldShowsItNormalised) {
    open();
    click(QStringLiteral("addAccount"));
    fillValid(QStringLiteral("Operating"), QStringLiteral("12345678"));
    find<QCheckBox>(QStringLiteral("printBankWebsite"))->setChecked(true);
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(),
              QStringLiteral("Enter the bank web address, or turn off printing it on checks"));
    type("bankWebsite", QStringLiteral("WWW.ExampleBank.com"));
    // A bad balance makes the second save fail too, which keeps the form open so the website
    // field's shown value can be checked.
    type("openingBalance", QStringLiteral("abc"));
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QStringLiteral("Opening balance is not a valid amount"));
    EXPECT_EQ(edit("bankWebsite")->text(), QStringLiteral("https://www.examplebank.com"));
}

TEST_F(AccountsScreen, NextCheckNumberMustBeAWholeNumberOfAtLeastOne) {
    open();
    click(QStringLiteral("addAccount"));
    fillValid(QStringLiteral("Operating"), QStringLiteral("12345678"));
    // Both an empty value and "0" keep the form open and store nothing; no message text is checked
    // here.
    for (const char* bad : {"", "0"}) {
        type("nextCheckNumber", QString::fromLatin1(bad));
        click(QStringLiteral("accountSave"));
        EXPECT_TRUE(page()->formOpen()) << bad;
        EXPECT_TRUE(listAccounts(true).isEmpty()) << bad;
    }
    type("nextCheckNumber", QStringLiteral("5001"));
    click(QStringLiteral("accountSave"));
    ASSERT_EQ(listAccounts(true).size(), 1);
    // The typed value is stored as the account's next check number.
    EXPECT_EQ(listAccounts(true)[0].next_check_number, 5001);
}

TEST_F(AccountsScreen, AFourthCoHolderRowCannotBeAdded) {
    open();
    click(QStringLiteral("addAccount"));
    auto* add = find<QPushButton>(QStringLiteral("addCoHolder"));
    EXPECT_EQ(add->text(), QStringLiteral("+ Add another account holder"));
    EXPECT_FALSE(find(QStringLiteral("coHolderHint"))->isVisible());
    // Each click adds one row, with object names ending in _1 to _3 and a joiner that starts as
    // "and".
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(add->isVisible()) << i;
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(find<QComboBox>(QStringLiteral("coHolderJoiner_%1").arg(i))->currentText(),
                  QStringLiteral("and"));
    }
    // After the third row the add button hides and the hint appears, and no fourth row exists.
    EXPECT_FALSE(add->isVisible());
    EXPECT_EQ(page()->findChild<QWidget*>(QStringLiteral("coHolderRow_4")), nullptr);
    EXPECT_TRUE(find(QStringLiteral("coHolderHint"))->isVisible());
    EXPECT_EQ(edit("coHolderName_1")->placeholderText(),
              QStringLiteral("Additional account holder"));

    fillValid(QStringLiteral("Household"), QStringLiteral("12345678"));
    type("coHolderName_1", QStringLiteral("Jane Smith"));
    find<QComboBox>(QStringLiteral("coHolderJoiner_2"))->setCurrentText(QStringLiteral("or"));
    type("coHolderName_2", QStringLiteral("Bob Jones"));
    shot(QStringLiteral("accounts-form-coholders"));
    // The third row is left empty: dropped without a message.
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QString());
    ASSERT_FALSE(page()->formOpen());
    // The holder column joins the main holder and each co-holder with that row's joiner, in row
    // order. The third row was blank, so it is left out.
    EXPECT_EQ(cell(0, 1), QStringLiteral("John Smith and Jane Smith or Bob Jones"));
}

TEST_F(AccountsScreen, ACoHolderOfOnlySpacesIsRefusedAndRemoveBringsBackTheAddButton) {
    open();
    click(QStringLiteral("addAccount"));
    for (int i = 0; i < 3; ++i) click(QStringLiteral("addCoHolder"));
    fillValid(QStringLiteral("Household"), QStringLiteral("12345678"));
    // A name of only spaces counts as missing, unlike a row left wholly empty.
    type("coHolderName_2", QStringLiteral("   "));
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QStringLiteral("Each additional account holder needs a name"));
    // Removing row 2 of 3 leaves two rows, so no widget is named coHolderRow_3 afterwards: the
    // rows are renumbered.
    click(QStringLiteral("coHolderRemove_2"));
    // Processes pending events before visibility and row names are checked.
    QApplication::processEvents();
    EXPECT_TRUE(find(QStringLiteral("addCoHolder"))->isVisible());
    EXPECT_EQ(page()->findChild<QWidget*>(QStringLiteral("coHolderRow_3")), nullptr);
}

TEST_F(AccountsScreen, SignatureMustBeAnImageUnder500KB) {
    QImage img(120, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Saves a real PNG, then pads it with zero bytes up to an exact file size, so the size limit
    // can be tested on both sides.
    auto writeSized = [&](const QString& name, qint64 size) {
        const QString path = env.paths.temp + QLatin1Char('/') + name;
        img.save(path, "PNG");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::Append));
        // The padding is the target size minus the PNG's own size, so the PNG must be smaller than
        // the target.
        f.write(QByteArray(size - f.size(), '\0'));  // padding after the PNG's end
        f.close();
        EXPECT_EQ(QFile(path).size(), size);
        return path;
    };
    // 500001 bytes is refused and 500000 accepted, so the limit allows up to 500000 bytes.
    const QString tooBig = writeSized(QStringLiteral("big.png"), 500001);
    const QString justRight = writeSized(QStringLiteral("ok.png"), 500000);
    const QString text = env.paths.temp + QStringLiteral("/notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    // Each chooseSignature click takes the next queued answer, in order: the text file, the
    // oversized file, then the one that fits.
    env.dialogs.openAnswers = {text, tooBig, justRight};

    open();
    click(QStringLiteral("addAccount"));
    auto* preview = find<QLabel>(QStringLiteral("signaturePreview"));
    click(QStringLiteral("chooseSignature"));
    EXPECT_EQ(error(), QStringLiteral("Signature must be an image"));
    click(QStringLiteral("chooseSignature"));
    EXPECT_EQ(error(), QStringLiteral("Signature image must be under 500KB"));
    // A refused file leaves the preview hidden.
    EXPECT_FALSE(preview->isVisible());
    click(QStringLiteral("chooseSignature"));
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(preview->isVisible());
    QApplication::processEvents();
    // Scrolls the main area so the preview is in the screenshot.
    window->mainArea()->ensureWidgetVisible(preview);
    shot(QStringLiteral("accounts-form-signature"));

    fillValid(QStringLiteral("Operating"), QStringLiteral("12345678"));
    click(QStringLiteral("accountSave"));
    const QList<Account> stored = listAccounts(true);
    ASSERT_EQ(stored.size(), 1);
    ASSERT_TRUE(stored[0].signature_data_url.has_value());
    EXPECT_TRUE(stored[0].signature_data_url->startsWith(QStringLiteral("data:image/png;base64,")));
    QFile f(justRight);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Decoding the base64 after the comma gives back the exact file bytes, padding included, so
    // the image is stored as it was chosen.
    EXPECT_EQ(QByteArray::fromBase64(stored[0].signature_data_url->section(',', 1).toLatin1()),
              f.readAll());
}

TEST_F(AccountsScreen, EditingShowsBlankNumbersAndTheBalanceWithoutCommasAndKeepsTheNumber) {
    AccountForm f;
    f.name = QStringLiteral("Operating");
    f.holder_name = QStringLiteral("John Smith");
    f.bank_name = QStringLiteral("First Bank");
    f.routing_number = kRouting;
    f.accountNumber = QStringLiteral("987654321");
    f.opening_balance_cents = 123456;
    // Co-holders are stored as a JSON list of joiner and name pairs; this one should load into row
    // 1 of the form.
    f.co_holders = QStringLiteral(R"([{"joiner":"or","name":"Jane Smith"}])");
    const qint64 id = saveAccount(f);
    // Kept so the encrypted number can be compared after the edit.
    const Account before = *getAccount(id);

    open();
    rowAction(id, QStringLiteral("Edit"));
    ASSERT_TRUE(page()->formOpen());
    EXPECT_EQ(find<QLabel>(QStringLiteral("accountFormHeading"))->text(),
              QStringLiteral("Edit account: Operating"));
    EXPECT_EQ(find<Badge>(QStringLiteral("accountFormBadge"))->text(),
              QStringLiteral("changing an existing account"));
    EXPECT_EQ(find<Badge>(QStringLiteral("accountFormBadge"))->tone(), style::ToneKind::Amber);
    // For security the number field starts empty when editing; leaving it blank keeps the stored
    // number.
    EXPECT_EQ(edit("accountNumber")->text(), QString());
    EXPECT_EQ(edit("accountNumber")->accessibleName(),
              QStringLiteral("New account number (leave blank to keep)"));
    // 123456 cents is shown as "1234.56", without the separator used in the list.
    EXPECT_EQ(edit("openingBalance")->text(), QStringLiteral("1234.56"));
    EXPECT_EQ(edit("coHolderName_1")->text(), QStringLiteral("Jane Smith"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("coHolderJoiner_1"))->currentText(),
              QStringLiteral("or"));
    shot(QStringLiteral("accounts-form-edit"));

    type("bankName", QStringLiteral("First Bank of Springfield"));
    click(QStringLiteral("accountSave"));
    EXPECT_EQ(error(), QString());
    const Account after = *getAccount(id);
    EXPECT_EQ(after.bank_name, QStringLiteral("First Bank of Springfield"));
    // Saving with a blank number leaves the encrypted value untouched, and account_last4 stays
    // "4321", taken from "987654321".
    EXPECT_EQ(after.account_number_enc, before.account_number_enc);
    EXPECT_EQ(after.account_last4, QStringLiteral("4321"));
    EXPECT_EQ(after.opening_balance_cents, 123456);
}

TEST_F(AccountsScreen, DeactivateDimsTheRowAtOnceAndActivateRestoresIt) {
    const qint64 id =
        storeAccount(QStringLiteral("Operating"), QStringLiteral("11112222"), kRouting);
    storeAccount(QStringLiteral("Savings"), QStringLiteral("33334444"), kRouting2);
    open();
    const int row = page()->rowOf(id);
    // The menu offers Deactivate for an active account and Activate for an inactive one.
    EXPECT_EQ(test::rowMenuLabels(table(), row), (QStringList{"Edit", "Deactivate"}));
    rowAction(id, QStringLiteral("Deactivate"));
    EXPECT_FALSE(getAccount(id)->is_active);
    EXPECT_EQ(test::rowMenuLabels(table(), page()->rowOf(id)), (QStringList{"Edit", "Activate"}));
    // The test expects Operating in row 0 and Savings in row 1; only the deactivated row is
    // dimmed, as soon as the action runs, without reopening the page.
    EXPECT_TRUE(table()->model()->index(0, 3).data(DimmedRowRole).toBool());
    EXPECT_FALSE(table()->model()->index(1, 3).data(DimmedRowRole).toBool());
    shot(QStringLiteral("accounts-list-inactive"));
    rowAction(id, QStringLiteral("Activate"));
    EXPECT_TRUE(getAccount(id)->is_active);
    EXPECT_FALSE(table()->model()->index(0, 3).data(DimmedRowRole).toBool());
}

TEST_F(AccountsScreen, WebAddressLinkAndOpenButtonGoThroughTheOpener) {
    AccountForm f;
    f.name = QStringLiteral("Operating");
    f.holder_name = QStringLiteral("John Smith");
    f.bank_name = QStringLiteral("First Bank");
    f.routing_number = kRouting;
    f.accountNumber = QStringLiteral("12345678");
    f.bank_website = QStringLiteral("https://www.examplebank.com");
    const qint64 id = saveAccount(f);
    open();
    const int row = page()->rowOf(id);
    EXPECT_EQ(table()
                  ->model()
                  ->index(row, AccountsModel::ColBank)
                  .data(AccountsModel::WebsiteTextRole)
                  .toString(),
              QStringLiteral("www.examplebank.com ↗"));
    // The link's rectangle in viewport coordinates, used for the two clicks below.
    const QRect link = page()->bankLinkRect(row);
    ASSERT_FALSE(link.isEmpty());
    // A click beside the link opens nothing; a click on it opens the stored address.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, link.topRight() + QPoint(30, 0));
    EXPECT_TRUE(env.opener.urls.isEmpty());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, link.center());
    EXPECT_EQ(env.opener.urls, QStringList{QStringLiteral("https://www.examplebank.com")});
    // The keyboard reaches it through the row's menu.
    rowAction(id, QStringLiteral("Open web address"));
    EXPECT_EQ(env.opener.urls.size(), 2);

    click(QStringLiteral("addAccount"));
    auto* openBtn = find<QPushButton>(QStringLiteral("openWebsite"));
    EXPECT_FALSE(openBtn->isVisible());
    // The open button appears only once the field has text.
    type("bankWebsite", QStringLiteral("Bank.Example.org/"));
    EXPECT_TRUE(openBtn->isVisible());
    QTest::mouseClick(openBtn, Qt::LeftButton);
    EXPECT_EQ(env.opener.urls.last(), QStringLiteral("https://bank.example.org"));
    type("bankWebsite", QStringLiteral("ftp://files.example.org"));
    QTest::mouseClick(openBtn, Qt::LeftButton);
    // Any other scheme is refused with a message and is never passed to the opener.
    EXPECT_EQ(error(), QStringLiteral("Use a web address that starts with http:// or https://"));
    EXPECT_EQ(env.opener.urls.size(), 3);  // the link, the row menu, the typed address
}

/// An opener whose browser cannot be started.
class FailingOpener final : public Opener {
public:
    // Both methods throw UserError, standing for a desktop that cannot open anything.
    void openFile(const QString&) override { throw UserError("no viewer"); }
    void openUrl(const QString&) override { throw UserError("no browser"); }
};

TEST_F(AccountsScreen, AFailureToOpenTheWebAddressIsShown) {
    FailingOpener failing;
    // Copies the current services and replaces only the opener before installing them again.
    Services s = services();
    s.opener = &failing;
    installServices(s);
    open();
    click(QStringLiteral("addAccount"));
    type("bankWebsite", QStringLiteral("examplebank.com"));
    click(QStringLiteral("openWebsite"));
    // The page shows its own message, not the text of the thrown error.
    EXPECT_EQ(error(), QStringLiteral("Could not open the web address"));
}

TEST_F(AccountsScreen, OpeningWarnsAboutOldAccountsThatAreTheSameBankAccount) {
    const qint64 a =
        storeAccount(QStringLiteral("Old Checking"), QStringLiteral("55554444"), kRouting);
    const qint64 b = storeAccount(QStringLiteral("Old Copy"), QStringLiteral("99998888"), kRouting);
    // Two records saved before fingerprints existed, holding the same number.
    const QString enc = getAccount(a)->account_number_enc;
    // Clearing the fingerprints and giving b the same encrypted number as a makes two rows that
    // hold one bank account without either being flagged.
    dbExecute(QStringLiteral("UPDATE accounts SET account_fingerprint=NULL WHERE id IN ($1,$2)"),
              {a, b});
    dbExecute(QStringLiteral("UPDATE accounts SET account_number_enc=$1 WHERE id=$2"), {enc, b});
    open();
    auto* notice = find<MessageArea>(QStringLiteral("backfillNotice"));
    // Opening the page fills in the missing fingerprints and reports rows that clash.
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(
        notice->text(),
        QStringLiteral("These accounts share the same routing and account number:\n"
                       "\"Old Copy\" and \"Old Checking\". Deactivate or correct one of them."));
    // a gets a fingerprint; b, found to match it, is left without one and is named first in the
    // notice.
    EXPECT_TRUE(getAccount(a)->account_fingerprint.has_value());
    EXPECT_FALSE(getAccount(b)->account_fingerprint.has_value());
    shot(QStringLiteral("accounts-backfill-notice"));
    // The notice stands only over the list, not over the form.
    click(QStringLiteral("addAccount"));
    // The notice hides while the form is open and returns when the form is cancelled.
    EXPECT_FALSE(notice->isVisible());
    click(QStringLiteral("accountCancel"));
    EXPECT_TRUE(notice->isVisible());
}

TEST_F(AccountsScreen, AccountNumberFieldsAreMaskedAndRefusePaste) {
    open();
    click(QStringLiteral("addAccount"));
    for (const char* name : {"accountNumber", "confirmAccountNumber"}) {
        auto* f = find<MaskedField>(QLatin1String(name));
        ASSERT_NE(f, nullptr);
        // Both number fields use password echo, so the digits are not shown.
        EXPECT_EQ(f->echoMode(), QLineEdit::Password);
        f->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("123456789"));
        // Ctrl+V with digits on the clipboard leaves the field empty, so paste is refused.
        QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(f->text(), QString()) << name;
    }
}

// Names are the user's own text: one that looks like markup is shown as typed, not rendered.
TEST_F(AccountsScreen, NamesThatLookLikeMarkupAreShownAsTyped) {
    // A label counts as literal if it is plain text, or if it is automatic and its text does not
    // look like rich text.
    const auto literal = [](QLabel* l) {
        return l && (l->textFormat() == Qt::PlainText ||
                     (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())));
    };
    AccountForm f;
    f.name = QStringLiteral("<b>Ops</b>");
    f.holder_name = QStringLiteral("John Smith");
    f.bank_name = QStringLiteral("<i>First</i> Bank");
    f.routing_number = kRouting;
    f.accountNumber = QStringLiteral("12345678");
    const QString id = QString::number(saveAccount(f));
    open();
    // The table's cells are drawn as plain text by the delegate, never as markup.
    const int row = page()->rowOf(id.toLongLong());
    // The model returns the stored text unchanged, tags included.
    EXPECT_EQ(table()->model()->index(row, AccountsModel::ColName).data().toString(), f.name);
    EXPECT_EQ(table()->model()->index(row, AccountsModel::ColBank).data().toString(), f.bank_name);
    shot(QStringLiteral("accounts-markup-names"));
    rowAction(id.toLongLong(), QStringLiteral("Edit"));
    auto* heading = find<QLabel>(QStringLiteral("accountFormHeading"));
    // The heading keeps the raw tags in its text, and literal() then checks that they are not
    // rendered.
    EXPECT_EQ(heading->text(), QStringLiteral("Edit account: <b>Ops</b>"));
    EXPECT_TRUE(literal(heading));
}

}  // namespace
}  // namespace tallivo
