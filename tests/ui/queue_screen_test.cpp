// The Print Queue screen through the real main window: order, Remove, Print all with one real
// document per account, and the failure rules of a run.

#include "check_road_support.h"
#include "table_support.h"
#include "support/pdf_text.h"
#include "ui/pages/queue_page.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace tallivo {
namespace {

using test::addCheck;
using test::makeAccount;

// Each test stores its accounts and checks first, then calls open(), which builds the main window
// on the /queue route; the helpers reach the table, the two message areas and the Print all button
// by object name.
class QueueScreen : public ::testing::Test {
protected:
    void open() {
        screen = std::make_unique<test::Screen>(QStringLiteral("/queue"));
        ASSERT_NE(page(), nullptr);
    }
    QueuePage* page() const { return screen->page<QueuePage>(); }
    DataTable* table() const { return screen->find<DataTable>(QStringLiteral("queueTable")); }
    // Reads the display text of a cell of the table's model; row 0 is the first check in queue
    // order.
    QString cell(int row, int col) const { return table()->model()->index(row, col).data().toString(); }
    QString error() const { return screen->find<MessageArea>(QStringLiteral("queueError"))->text(); }
    QString notice() const { return screen->find<MessageArea>(QStringLiteral("queueNotice"))->text(); }
    QPushButton* printAll() const { return screen->find<QPushButton>(QStringLiteral("printAll")); }
    // Print all runs in the background: the click only starts it, so this waits until the page
    // reports isPrinting() false before any result is read.
    void printAllAndWait() {
        screen->click(QStringLiteral("printAll"));
        ASSERT_TRUE(test::waitUntil([&] { return !page()->isPrinting(); }));
    }

    // env.opener.files lists, in order, each document path the run asked to open; tests read those
    // files back as PDF text.
    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

TEST_F(QueueScreen, ListsByNumberAcrossAccountsAndPrintsOneDocumentPerAccount) {
    // Alpha's next number is 1002 and Beta's 1001, so the first check in number order belongs to
    // the second account created.
    const qint64 a = makeAccount({.name = QStringLiteral("Alpha"), .isDefault = true, .nextCheck = 1002});
    const qint64 b = makeAccount({.name = QStringLiteral("Beta Household"), .number = QStringLiteral("987654321"),
                                  .routing = test::kRoutingB, .nextCheck = 1001});
    // The third argument is the amount in cents, as 1001 shows as $10.01 below; each trailing
    // comment is the check number the account hands out.
    addCheck(a, QStringLiteral("Payee Ten-O-Two"), 1002);   // 1002
    addCheck(a, QStringLiteral("Payee Ten-O-Three"), 1003); // 1003
    addCheck(b, QStringLiteral("Payee Ten-O-One"), 1001, QStringLiteral("2025-03-01"),
             QStringLiteral("for B"));                      // 1001
    open();
    // Three rows in check number order across both accounts: 1001 from Beta, then Alpha's 1002 and
    // 1003.
    ASSERT_EQ(table()->model()->rowCount(), 3);
    EXPECT_EQ(cell(0, 0), QStringLiteral("1001"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Beta Household"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Payee Ten-O-One"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("for B"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("$10.01"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("1002"));
    EXPECT_EQ(cell(2, 0), QStringLiteral("1003"));
    EXPECT_TRUE(printAll()->isEnabled());
    EXPECT_EQ(printAll()->text(), QStringLiteral("Print all"));
    test::saveScreenshot(screen->window.get(), QStringLiteral("queue-three-checks"));

    screen->click(QStringLiteral("printAll"));
    // While the run is going, the button reads Printing… and cannot be pressed again.
    EXPECT_EQ(printAll()->text(), QStringLiteral("Printing…"));
    EXPECT_FALSE(printAll()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !page()->isPrinting(); }));

    // No error; the notice wording differs by platform, naming Preview on macOS and a PDF viewer
    // elsewhere.
    EXPECT_EQ(error(), QString());
#ifdef Q_OS_MACOS
    EXPECT_EQ(notice(), QStringLiteral("Opened in Preview. Print from there; checks are now marked "
                                       "printed (reprint from the Register)."));
#else
    EXPECT_EQ(notice(), QStringLiteral("Opened in your PDF viewer. Print from there; checks are "
                                       "now marked printed (reprint from the Register)."));
#endif
    // One document per account, in the order of each account's first check.
    ASSERT_EQ(env.opener.files.size(), 2);
    // Account B's document first: its check 1001 heads the list.
    EXPECT_TRUE(QFileInfo(env.opener.files[0]).fileName().startsWith("checks-Beta_Household-"));
    EXPECT_TRUE(QFileInfo(env.opener.files[1]).fileName().startsWith("checks-Alpha-"));
    const test::PdfText alpha = test::extractPdfText(test::fileBytes(env.opener.files[1]));
    ASSERT_EQ(alpha.pages.size(), 1);  // three per page: both of Alpha's checks on one sheet
    const test::PdfWord n1002 = alpha.one(QStringLiteral("1002"));
    const test::PdfWord n1003 = alpha.one(QStringLiteral("1003"));
    // Alpha's two checks take the first two of the three places on the sheet: 1002 starts above
    // 3.5 on the page's vertical scale, 1003 between 3.5 and 7.0.
    EXPECT_LT(n1002.yMin, 3.5);
    EXPECT_GT(n1003.yMin, 3.5);
    EXPECT_LT(n1003.yMin, 7.0);
    const test::PdfText beta = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    EXPECT_TRUE(beta.pageText(0).contains(QStringLiteral("Payee Ten-O-One")));
    // Beta's document holds only its own check, not Alpha's.
    EXPECT_FALSE(beta.pageText(0).contains(QStringLiteral("Ten-O-Two")));

    // Every check of the run is marked Printed, with one check_printed audit entry each.
    for (const Transaction& t : listTransactions())
        EXPECT_EQ(t.status, EntryStatus::Printed) << t.check_number.value_or(0);
    EXPECT_EQ(test::auditCount(QStringLiteral("check_printed")), 3);
    // Reloaded after the complete run.
    EXPECT_TRUE(screen->find<QLabel>(QStringLiteral("queueEmpty"))->isVisible());
    EXPECT_FALSE(table()->isVisible());
    EXPECT_FALSE(printAll()->isEnabled());
    EXPECT_EQ(printAll()->text(), QStringLiteral("Print all"));
}

TEST_F(QueueScreen, AnUnreadableAccountStopsTheRunBeforeAnythingIsPrinted) {
    const qint64 a = makeAccount({.name = QStringLiteral("Good"), .isDefault = true});
    const qint64 b = makeAccount({.name = QStringLiteral("Broken"), .number = QStringLiteral("555"),
                                  .routing = test::kRoutingB, .nextCheck = 2001});
    const qint64 c = makeAccount({.name = QStringLiteral("Later"), .number = QStringLiteral("777"),
                                  .nextCheck = 3001});
    // The third arguments are amounts; the check numbers come from each account's next number, as
    // the trailing comments give.
    addCheck(a, QStringLiteral("First"), 100);   // 1001
    addCheck(b, QStringLiteral("Second"), 200);  // 2001
    addCheck(c, QStringLiteral("Third"), 300);   // 3001
    // Account B's stored number cannot be decrypted any more.
    dbExecute(QStringLiteral("UPDATE accounts SET account_number_enc='garbage' WHERE id=$1"), {b});
    open();
    printAllAndWait();
    // Refused before the first document: no account's checks are printed or marked.
    EXPECT_EQ(error(), QStringLiteral("The account number of \"Broken\" cannot be read with the "
                                      "key in the system keychain. Enter it again on the Accounts "
                                      "screen, or restore a backup that holds its key."));
    EXPECT_EQ(notice(), QString());
    EXPECT_TRUE(env.opener.files.isEmpty());
    // Nothing is left in the temporary directory either, hidden files included.
    EXPECT_TRUE(QDir(env.paths.temp).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Each account has one check, so the first row listed under that account's filter is its
    // check.
    auto statusOf = [](qint64 account) {
        return listTransactions({account, {}, {}}).first().status;
    };
    EXPECT_EQ(statusOf(a), EntryStatus::Queued);
    EXPECT_EQ(statusOf(b), EntryStatus::Queued);
    EXPECT_EQ(statusOf(c), EntryStatus::Queued);
    // Not reloaded: the list still shows the checks as they were before the click.
    EXPECT_EQ(table()->model()->rowCount(), 3);
    EXPECT_TRUE(printAll()->isEnabled());
    test::saveScreenshot(screen->window.get(), QStringLiteral("queue-failed-run"));
}

// The screen and tallivo-cli run the same print run: marking the second account's checks fails
// (as on a full disk), so its document is removed and the first account's stays printed.
TEST_F(QueueScreen, AFailedMarkOnTheSecondAccountLeavesNoDocumentOfUnmarkedChecks) {
    const qint64 a = makeAccount({.name = QStringLiteral("Alpha"), .isDefault = true});
    const qint64 b = makeAccount({.name = QStringLiteral("Beta"), .number = QStringLiteral("555"),
                                  .routing = test::kRoutingB, .nextCheck = 2001});
    const EntryResult first = addCheck(a, QStringLiteral("First"), 100);   // 1001
    const EntryResult second = addCheck(b, QStringLiteral("Second"), 200); // 2001
    // The trigger aborts a status change only for Beta's check, so Alpha's marking succeeds and
    // Beta's fails partway through the run.
    dbExecute(QStringLiteral("CREATE TRIGGER refuse_b BEFORE UPDATE OF status ON transactions "
                             "WHEN NEW.id=%1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                  .arg(second.id));
    open();
    printAllAndWait();
    // The error is a plain sentence; the detail of the failure goes to the log.
    EXPECT_EQ(error(), QStringLiteral("Couldn't print the checks: the data file could not be read "
                                      "or written. The details were written to the log."));
    ASSERT_EQ(env.opener.files.size(), 1);
    EXPECT_TRUE(QFileInfo(env.opener.files[0]).fileName().startsWith("checks-Alpha-"));
    // Only Alpha's document is left among the matching files, hidden ones included; Beta's has
    // been removed.
    const QStringList left =
        QDir(env.paths.temp).entryList({QStringLiteral("*checks-*")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QFileInfo(env.opener.files[0]).fileName()});
    // Alpha's check stays Printed; Beta's is still Queued, matching the absence of its document.
    EXPECT_EQ(getTransaction(first.id)->status, EntryStatus::Printed);
    EXPECT_EQ(getTransaction(second.id)->status, EntryStatus::Queued);
}

TEST_F(QueueScreen, RemoveMakesTheCheckPendingWithItsNumber) {
    const qint64 a = makeAccount({.isDefault = true});
    const EntryResult first = addCheck(a, QStringLiteral("Keep"), 100);
    const EntryResult second = addCheck(a, QStringLiteral("Remove me"), 200);
    open();
    // Remove takes the second check off the queue; it goes back to Pending with its number 1002
    // kept, and the other check stays listed and Queued.
    test::chooseRowAction(table(), 1, QStringLiteral("Remove"));
    ASSERT_EQ(table()->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("1001"));
    const std::optional<Transaction> removed = getTransaction(second.id);
    EXPECT_EQ(removed->status, EntryStatus::Pending);
    EXPECT_EQ(removed->check_number, 1002);
    EXPECT_EQ(getTransaction(first.id)->status, EntryStatus::Queued);
    // Re-queue in the register brings it back.
    requeueCheck(second.id);
    // Going to the route again reloads the list, which now holds both checks.
    screen->go(QStringLiteral("/queue"));
    EXPECT_EQ(table()->model()->rowCount(), 2);
}

TEST_F(QueueScreen, EqualNumbersOfTwoAccountsListTheMoreRecentlyDatedFirst) {
    const qint64 a = makeAccount({.name = QStringLiteral("A"), .isDefault = true});
    const qint64 b = makeAccount({.name = QStringLiteral("B"), .number = QStringLiteral("999"),
                                  .routing = test::kRoutingB});
    // Both checks get number 1001 from their own account, so the tie is settled by date, with
    // February before January.
    addCheck(a, QStringLiteral("Older"), 100, QStringLiteral("2025-01-01"));
    addCheck(b, QStringLiteral("Newer"), 100, QStringLiteral("2025-02-01"));
    open();
    ASSERT_EQ(table()->model()->rowCount(), 2);
    EXPECT_EQ(cell(0, 2), QStringLiteral("Newer"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("Older"));
}

TEST_F(QueueScreen, FiveChecksAtThreePerPageMakeTwoSheets) {
    const qint64 a = makeAccount({.isDefault = true});
    // The checks get numbers 1001 to 1005 with amounts 100 to 104 cents.
    for (int i = 0; i < 5; ++i) addCheck(a, QStringLiteral("P%1").arg(i), 100 + i);
    open();
    printAllAndWait();
    ASSERT_EQ(env.opener.files.size(), 1);
    const test::PdfText text = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    // Five checks at three per sheet: 1001 to 1003 on the first page, 1004 and 1005 on the second,
    // page index 1.
    EXPECT_EQ(text.pages.size(), 2);
    EXPECT_TRUE(text.find(QStringLiteral("1004"), 1).has_value());
    EXPECT_TRUE(text.find(QStringLiteral("1005"), 1).has_value());
}

TEST_F(QueueScreen, CheckOfAMissingAccountShowsUnknownAndStopsTheRun) {
    const qint64 a = makeAccount({.isDefault = true});
    addCheck(a, QStringLiteral("Orphan"), 100);
    // Foreign keys are off only for the delete, so the account row goes while its check stays.
    dbExecute(QStringLiteral("PRAGMA foreign_keys=OFF"));
    dbExecute(QStringLiteral("DELETE FROM accounts WHERE id=$1"), {a});
    dbExecute(QStringLiteral("PRAGMA foreign_keys=ON"));
    open();
    EXPECT_EQ(cell(0, 1), QStringLiteral("Unknown"));
    printAllAndWait();
    // The run stops on the missing account and names it by id; no document is opened and the check
    // stays Queued.
    EXPECT_EQ(error(), QStringLiteral("Account missing for account ") + QString::number(a));
    EXPECT_TRUE(env.opener.files.isEmpty());
    EXPECT_EQ(listTransactions().first().status, EntryStatus::Queued);
}

TEST_F(QueueScreen, EmptyQueue) {
    makeAccount({.isDefault = true});
    open();
    // With no checks the empty label replaces the table and Print all is disabled.
    EXPECT_TRUE(screen->find<QLabel>(QStringLiteral("queueEmpty"))->isVisible());
    EXPECT_EQ(screen->find<QLabel>(QStringLiteral("queueEmpty"))->text(), QStringLiteral("Queue is empty"));
    EXPECT_FALSE(table()->isVisible());
    EXPECT_FALSE(printAll()->isEnabled());
    test::saveScreenshot(screen->window.get(), QStringLiteral("queue-empty"));
}

// queueOrder sorts by check number with no-number entries first and keeps register order among
// equal numbers.
TEST(QueueOrder, NumberThenRegisterOrder) {
    auto t = [](qint64 id, std::optional<qint64> n, qint64 account) {
        Transaction x;
        x.id = id;
        x.check_number = n;
        x.account_id = account;
        return x;
    };
    // Register order: newest first.
    const QList<Transaction> reg{t(6, 1003, 1), t(5, 1001, 2), t(4, std::nullopt, 1), t(3, 1001, 1),
                                 t(2, 1002, 1)};
    QList<qint64> ids;
    for (const Transaction& x : QueuePage::queueOrder(reg)) ids << x.id;
    // Traced: id 4 has no number and leads; ids 5 and 3 share 1001 and keep register order, 5
    // before 3; then 2 with 1002 and 6 with 1003.
    EXPECT_EQ(ids, (QList<qint64>{4, 5, 3, 2, 6}));
    // accountsInOrder lists each account once, where it first appears in that order: id 4's
    // account 1, then id 5's account 2.
    EXPECT_EQ(QueuePage::accountsInOrder(QueuePage::queueOrder(reg)), (QList<qint64>{1, 2}));
}

}  // namespace
}  // namespace tallivo
