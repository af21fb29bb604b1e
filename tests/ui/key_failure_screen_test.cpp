// The screens that need account numbers when the key cannot be had: each says why in its own
// message area, and Print now / Print all refuse before anything is written.

#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "accounts/key_status.h"
#include "check_road_support.h"
#include "core/crypto/master_key.h"
#include "ui/pages/accounts_page.h"
#include "ui/pages/queue_page.h"
#include "ui/pages/write_check_page.h"
#include "ui/widgets/check_preview.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

const QString kMaster = QString::fromLatin1(kMasterKeyAccount);

struct Failure {
    const char* name;
    std::function<void(InMemoryCredentialStore&)> breakIt;
    QString message;
};

const QString kUntilItCan =
    QStringLiteral(". Account numbers cannot be shown or printed until it can.");

std::vector<Failure> failures() {
    return {
        {"no-bus",
         [](InMemoryCredentialStore& s) {
             s.failWith = QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY");
         },
         QStringLiteral("Tallivo could not read its key from the system keychain: Cannot "
                        "autolaunch D-Bus without X11 $DISPLAY") +
             kUntilItCan},
        {"malformed",
         [](InMemoryCredentialStore& s) { s.items[kMaster] = QStringLiteral("garbage"); },
         QStringLiteral("Tallivo could not read its key from the system keychain: the key stored "
                        "there is not a valid key") +
             kUntilItCan},
        {"wrong-key",
         [](InMemoryCredentialStore& s) { s.items[kMaster] = QString(64, QLatin1Char('7')); },
         QStringLiteral("The account number of \"Operating\" cannot be read with the key in the "
                        "system keychain. Enter it again on the Accounts screen, or restore a "
                        "backup that holds its key.")},
        {"missing", [](InMemoryCredentialStore& s) { s.items.erase(kMaster); },
         QStringLiteral("Tallivo's key is missing from the system keychain, so the account "
                        "numbers saved here cannot be read. Restoring a backup brings the key "
                        "back. Account numbers cannot be shown or printed until then.")},
    };
}

struct KeyFailureScreens : ::testing::Test {
    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;

    QString text(const QString& area) const { return screen->find<MessageArea>(area)->text(); }
    qint64 count(const QString& table) const {
        return dbSelect(QStringLiteral("SELECT count(*) AS n FROM ") + table)
            .first()
            .integer(QStringLiteral("n"));
    }
};

TEST_F(KeyFailureScreens, WriteCheckSaysWhyAndPrintNowWritesNothing) {
    for (const Failure& f : failures()) {
        SCOPED_TRACE(f.name);
        test::TestEnv fresh;  // each case on its own data
        const qint64 acc = test::makeAccount({.isDefault = true});
        f.breakIt(fresh.credentials);
        reloadMasterKey();

        screen = std::make_unique<test::Screen>(QStringLiteral("/write-check"));
        auto* page = screen->page<WriteCheckPage>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(text(QStringLiteral("writeCheckError")), f.message);
        EXPECT_FALSE(page->preview()->micrText().contains(QStringLiteral("123456789")));
        test::saveScreenshot(screen->window.get(),
                             QStringLiteral("write-check-key-") + QString::fromLatin1(f.name));

        QTest::keyClicks(page->preview()->payeeField(), QStringLiteral("Acme"));
        QTest::keyClicks(page->preview()->amountField(), QStringLiteral("10.00"));
        screen->click(QStringLiteral("printNow"));
        ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }));
        EXPECT_EQ(text(QStringLiteral("writeCheckError")), f.message);
        EXPECT_EQ(count(QStringLiteral("transactions")), 0);
        EXPECT_EQ(count(QStringLiteral("contacts")), 0);
        EXPECT_EQ(getAccount(acc)->next_check_number, 1001);
        EXPECT_TRUE(fresh.opener.files.isEmpty());
        screen.reset();
    }
}

TEST_F(KeyFailureScreens, PrintAllRefusesBeforeAnyCheckIsPrintedOrMarked) {
    for (const Failure& f : failures()) {
        SCOPED_TRACE(f.name);
        test::TestEnv fresh;
        // A second, readable account's checks come first in the run: they must not print either.
        const qint64 good = test::makeAccount(
            {.name = QStringLiteral("Aardvark"), .number = QStringLiteral("555000111")});
        const qint64 acc = test::makeAccount({.isDefault = true});
        test::addCheck(good, QStringLiteral("First"), 100);
        test::addCheck(acc, QStringLiteral("Second"), 200);
        f.breakIt(fresh.credentials);
        reloadMasterKey();
        if (QString::fromLatin1(f.name) == QLatin1String("wrong-key")) {
            // Only the Operating account's number is unreadable; the other was entered again.
            AccountFormInput edit = accountFormInputFrom(*getAccount(good));
            edit.accountNumber = edit.confirmAccountNumber = QStringLiteral("555000111");
            submitAccountForm(edit);
        }

        screen = std::make_unique<test::Screen>(QStringLiteral("/queue"));
        screen->click(QStringLiteral("printAll"));
        ASSERT_TRUE(test::waitUntil([&] {
            return screen->find<QPushButton>(QStringLiteral("printAll"))->text() == "Print all";
        }));
        EXPECT_EQ(text(QStringLiteral("queueError")), f.message);
        EXPECT_EQ(listTransactions({std::nullopt, EntryStatus::Queued, {}}).size(), 2);
        EXPECT_EQ(test::auditCount(QStringLiteral("check_printed")), 0);
        EXPECT_TRUE(fresh.opener.files.isEmpty());
        screen.reset();
    }
}

TEST_F(KeyFailureScreens, AMissingKeyIsReplacedOnlyAfterADangerConfirmationAndFlagsTheAccounts) {
    const qint64 acc = test::makeAccount({.isDefault = true});
    env.credentials.items.clear();
    reloadMasterKey();

    screen = std::make_unique<test::Screen>(QStringLiteral("/accounts"));
    EXPECT_EQ(text(QStringLiteral("accountsListError")), failures().back().message);
    auto* newKey = screen->find<QPushButton>(QStringLiteral("startNewKey"));
    ASSERT_TRUE(newKey->isVisible());
    test::saveScreenshot(screen->window.get(), QStringLiteral("accounts-key-missing"));

    // Cancelled: still no key.
    QTimer::singleShot(0, [&] {
        auto* dialog = screen->window->findChild<ConfirmDialog*>(QStringLiteral("confirmDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->options().danger);
        EXPECT_EQ(dialog->options().title, QStringLiteral("Start a new key?"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(newKey, Qt::LeftButton);
    EXPECT_EQ(env.credentials.items.count(kMaster), 0u);

    QTimer::singleShot(0, [&] {
        auto* dialog = screen->window->findChild<ConfirmDialog*>(QStringLiteral("confirmDialog"));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(newKey, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(env.credentials.items.count(kMaster), 1u);
    EXPECT_EQ(text(QStringLiteral("accountsListError")), QString());
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("startNewKey"))->isVisible());
    auto* table = screen->find<QTableView>(QStringLiteral("accountsTable"));
    EXPECT_TRUE(
        table->model()->index(0, 3).data().toString().contains(QStringLiteral("Enter again")));
    EXPECT_TRUE(accountNumberUnreadable(*getAccount(acc)));
    test::saveScreenshot(screen->window.get(), QStringLiteral("accounts-key-started"));
}

// A locked keychain still holds the key: the screen says so and never offers to replace it, and
// nothing is written to the store while it stays locked.
TEST_F(KeyFailureScreens, ALockedKeychainIsNotAMissingKeyAndOffersNoNewKey) {
    test::makeAccount({.isDefault = true});
    const QString before = env.credentials.items.at(kMaster);
    env.credentials.unavailableWith = QStringLiteral("the collection is locked");
    reloadMasterKey();

    screen = std::make_unique<test::Screen>(QStringLiteral("/accounts"));
    const QString shown = text(QStringLiteral("accountsListError"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The system keychain is locked or cannot be "
                                                "reached")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Your key is not lost."))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("missing"))) << shown.toStdString();
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("startNewKey"))->isVisible());
    test::saveScreenshot(screen->window.get(), QStringLiteral("accounts-key-locked"));

    env.credentials.unavailableWith.reset();
    EXPECT_EQ(env.credentials.items.at(kMaster), before);
}

}  // namespace
}  // namespace tallivo
