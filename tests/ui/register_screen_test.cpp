// The Register screen through the real main window: balances over the listed rows, the entry
// form, row buttons by status, the void and delete dialogs and the notices, the reprint.

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <cmath>

#include "check_road_support.h"
#include "screen_fit.h"
#include "support/pdf_text.h"
#include "table_support.h"
#include "ui/error_guard.h"
#include "ui/models/register_model.h"
#include "ui/pages/transactions_page.h"
#include "ui/style.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

using test::addCheck;
using test::makeAccount;

// Each test stores its data, then open() builds the main window on the /transactions route. The
// page reads its rows off the window's thread, so every helper that acts on the screen ends with
// screen->settle(), and only then are the model, labels and dialog read.
class RegisterScreen : public ::testing::Test {
protected:
    void open() {
        screen = std::make_unique<test::Screen>(QStringLiteral("/transactions"));
        ASSERT_NE(page(), nullptr);
    }
    TransactionsPage* page() const { return screen->page<TransactionsPage>(); }
    // model() is the page's own RegisterModel; cell() reads a cell's display text by row and one
    // of its Col constants.
    RegisterModel* model() const { return page()->model(); }
    QString cell(int row, int col) const { return model()->index(row, col).data().toString(); }
    QString balance() const {
        return screen->find<QLabel>(QStringLiteral("currentBalance"))->text();
    }
    QString error() const {
        return screen->find<MessageArea>(QStringLiteral("registerError"))->text();
    }
    QString notice() const {
        return screen->find<MessageArea>(QStringLiteral("registerNotice"))->text();
    }
    // Rows are listed newest first and shift as entries come and go, so tests find a check's row
    // by its number; -1 when no row has it.
    int rowOfNumber(qint64 n) const {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->entry(r).check_number == n) return r;
        return -1;
    }
    /// Opens the row's menu with its button and clicks the action, where the user would.
    void clickRow(int row, const QString& label) {
        // An empty rect means the row offers no such action, so the test stops here with the label
        // rather than clicking nothing.
        ASSERT_FALSE(page()->actionRect(row, label).isEmpty()) << label.toStdString();
        test::chooseRowAction(page()->table(), row, label);
        screen->settle();
    }
    /// Clicks a button and waits for the rows it asks for.
    void click(const QString& name) {
        screen->click(name);
        screen->settle();
    }
    // The first ConfirmDialog under the window, or null before any was opened.
    ConfirmDialog* dialog() const { return screen->window->findChild<ConfirmDialog*>(); }
    QStringList dialogParagraphs() const {
        QStringList out;
        auto* body = screen->window->findChild<QWidget*>(QStringLiteral("confirmBody"));
        // One entry per QLabel under the dialog's confirmBody, in findChildren order, which the
        // tests compare as the dialog's paragraphs.
        for (QLabel* l : body->findChildren<QLabel*>()) out << l->text();
        return out;
    }
    void confirm(const QString& reason = QString()) {
        ASSERT_NE(dialog(), nullptr);
        ASSERT_TRUE(dialog()->isOpen());
        // An empty reason leaves the field untouched, which is how the void-without-reason test
        // confirms with a blank reason.
        if (!reason.isEmpty())
            QTest::keyClicks(screen->find<QLineEdit>(QStringLiteral("confirmReason")), reason);
        screen->click(QStringLiteral("confirmButton"));
        // Processing events lets the confirmation take effect before settle() waits for the rows
        // it asks for.
        QApplication::processEvents();
        screen->settle();
    }
    void typeInto(const char* name, const QString& text) {
        auto* e = screen->find<QLineEdit>(QLatin1String(name));
        // Clearing first makes each call replace the field's text rather than append to it.
        e->clear();
        QTest::keyClicks(e, text);
        screen->settle();
    }

    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

TEST_F(RegisterScreen, RunningBalancesAndVoidKeepsStruckRowWithItsAmount) {
    const qint64 acc = makeAccount({.isDefault = true, .opening = 5000});
    open();
    EXPECT_EQ(balance(), QStringLiteral("$50.00"));  // no entries: the opening balance
    EXPECT_TRUE(page()->table()->showsEmptyText());
    EXPECT_EQ(page()->table()->emptyText(), QStringLiteral("No transactions yet"));

    // A deposit through the entry form, then a check written elsewhere.
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("entryType"))->currentText(),
              QStringLiteral("Deposit"));
    // The form starts on Deposit, so this adds a 100.00 deposit.
    typeInto("entryDescription", QStringLiteral("Paycheck"));
    typeInto("entryAmount", QStringLiteral("100.00"));
    click(QStringLiteral("entryAdd"));
    EXPECT_EQ(error(), QString());
    // A successful Add empties the description and amount and keeps the chosen type.
    EXPECT_EQ(screen->find<QLineEdit>(QStringLiteral("entryDescription"))->text(), QString());
    EXPECT_EQ(screen->find<QLineEdit>(QStringLiteral("entryAmount"))->text(), QString());
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("entryType"))->currentText(),
              QStringLiteral("Deposit"));
    // The check, 30.00 with memo rent, is added outside the screen, so going to the route again
    // reloads the rows.
    addCheck(acc, QStringLiteral("Acme"), 3000, QStringLiteral("2025-03-02"),
             QStringLiteral("rent"));
    screen->go(QStringLiteral("/transactions"));

    ASSERT_EQ(model()->rowCount(), 2);
    // 50.00 opening, plus the 100.00 deposit, less the 30.00 check, gives 120.00.
    EXPECT_EQ(balance(), QStringLiteral("$120.00"));
    // Newest first: the check, then the deposit.
    EXPECT_EQ(cell(0, RegisterModel::ColNumber), QStringLiteral("1001"));
    EXPECT_EQ(cell(0, RegisterModel::ColType), QStringLiteral("Check"));
    EXPECT_EQ(cell(0, RegisterModel::ColPayment), QStringLiteral("30.00"));
    EXPECT_EQ(cell(0, RegisterModel::ColDeposit), QString());
    // The balance column is the balance after each row: 120.00 after the check, 150.00 after the
    // older deposit.
    EXPECT_EQ(cell(0, RegisterModel::ColBalance), QStringLiteral("120.00"));
    EXPECT_EQ(cell(0, RegisterModel::ColStatus), QStringLiteral("Queued"));
    // The memo is read through MemoRole on the description cell.
    EXPECT_EQ(model()->index(0, RegisterModel::ColDescription).data(RegisterModel::MemoRole),
              QStringLiteral("rent"));
    EXPECT_EQ(cell(1, RegisterModel::ColDeposit), QStringLiteral("100.00"));
    EXPECT_EQ(cell(1, RegisterModel::ColBalance), QStringLiteral("150.00"));
    EXPECT_EQ(cell(1, RegisterModel::ColStatus), QStringLiteral("Pending"));

    // Void opens a confirmation marked as dangerous that asks for a reason; its body names the
    // check, payee and amount.
    clickRow(0, QStringLiteral("Void"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->options().title, QStringLiteral("Void this entry?"));
    EXPECT_EQ(dialog()->options().confirmLabel, QStringLiteral("Void"));
    EXPECT_TRUE(dialog()->options().danger);
    EXPECT_TRUE(dialog()->options().askReason);
    EXPECT_EQ(
        dialogParagraphs(),
        (QStringList{QStringLiteral("Check #1001 to Acme for $30.00."),
                     QStringLiteral("It stays in the register as voided and no longer "
                                    "affects the balance. A check number is never reused.")}));
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-void-dialog"));
    confirm(QStringLiteral("lost in mail"));

    // Once voided, the check no longer counts: the balance is back to 50.00 plus 100.00, while the
    // row stays listed with its 30.00 struck out and only Delete left.
    EXPECT_EQ(balance(), QStringLiteral("$150.00"));
    ASSERT_EQ(model()->rowCount(), 2);
    EXPECT_EQ(cell(0, RegisterModel::ColStatus), QStringLiteral("Voided"));
    EXPECT_EQ(cell(0, RegisterModel::ColPayment), QStringLiteral("30.00"));
    EXPECT_TRUE(
        model()->index(0, RegisterModel::ColPayment).data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_EQ(model()->index(0, 0).data(RegisterModel::ActionsRole).toStringList(),
              QStringList{QStringLiteral("Delete")});
    const std::optional<Transaction> voided = getTransaction(model()->entry(0).id);
    ASSERT_TRUE(voided);
    // The typed reason is stored with the entry.
    EXPECT_EQ(voided->void_reason.value_or(QString()), QStringLiteral("lost in mail"));
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-voided"));
}

TEST_F(RegisterScreen, VoidWithoutReasonStoresVoided) {
    const qint64 acc = makeAccount({.isDefault = true});
    // Positional fields: account, type, date, payee (empty here), two more empty texts, and 2500
    // cents.
    EntryInput in{acc,
                  EntryType::Withdrawal,
                  QStringLiteral("2025-03-01"),
                  QString(),
                  QString(),
                  QString(),
                  2500};
    addEntry(in);
    open();
    clickRow(0, QStringLiteral("Void"));
    // An empty payee is shown as (no payee).
    EXPECT_EQ(dialogParagraphs().value(0), QStringLiteral("Withdrawal to (no payee) for $25.00."));
    confirm();
    // With no reason typed, Voided is stored as the reason.
    EXPECT_EQ(getTransaction(model()->entry(0).id)->void_reason.value_or(QString()),
              QStringLiteral("Voided"));
}

TEST_F(RegisterScreen, DeletingTheLatestUnprintedCheckGivesItsNumberBack) {
    const qint64 acc = makeAccount({.isDefault = true});
    // The checks get 1001 and 1002.
    addCheck(acc, QStringLiteral("One"), 100);
    addCheck(acc, QStringLiteral("Two"), 200);
    open();
    const int row = rowOfNumber(1002);
    ASSERT_GE(row, 0);
    // 1002 is unprinted and the latest issued, so the dialog says it will be freed.
    clickRow(row, QStringLiteral("Delete"));
    EXPECT_EQ(dialog()->options().title, QStringLiteral("Delete 1 entry?"));
    EXPECT_EQ(dialog()->options().confirmLabel, QStringLiteral("Delete"));
    EXPECT_EQ(dialogParagraphs(),
              (QStringList{QStringLiteral("This permanently removes it from the register and "
                                          "changes the balance. A copy is kept in the audit log."),
                           QStringLiteral("Unprinted check number 1002 will be freed for reuse if "
                                          "it is the latest issued.")}));
    confirm();
    EXPECT_EQ(notice(), QStringLiteral("Deleted 1. Check number 1002 can be used again."));
    // The account's next number goes back to 1002.
    EXPECT_EQ(getAccount(acc)->next_check_number, 1002);
    EXPECT_EQ(model()->rowCount(), 1);
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-deleted-notice"));

    // 1001 is no longer the latest once 1002 exists again.
    addCheck(acc, QStringLiteral("Two again"), 200);
    screen->go(QStringLiteral("/transactions"));
    clickRow(rowOfNumber(1001), QStringLiteral("Delete"));
    confirm();
    // 1001 was not the latest, so the notice says nothing of a number and the next number stays
    // 1003.
    EXPECT_EQ(notice(), QStringLiteral("Deleted 1 entry."));
    EXPECT_EQ(getAccount(acc)->next_check_number, 1003);
}

TEST_F(RegisterScreen, DeleteSelectedNamesPrintedAndUnprintedChecks) {
    const qint64 acc = makeAccount({.isDefault = true});
    // 1001 is printed; 1002 and 1003 stay queued.
    const EntryResult printed = addCheck(acc, QStringLiteral("Printed Co"), 100);
    addCheck(acc, QStringLiteral("Queued Co"), 200);
    addCheck(acc, QStringLiteral("Also queued"), 300);
    markPrinted({printed.id});
    open();
    EXPECT_FALSE(screen->find<QWidget>(QStringLiteral("selectionBar"))->isVisible());

    // The header box ticks every listed row, then unticks them all.
    auto* all = screen->find<QCheckBox>(QStringLiteral("selectAll"));
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(all->width() / 2, all->height() / 2));
    EXPECT_EQ(model()->tickedCount(), 3);
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(screen->find<QLabel>(QStringLiteral("selectedCount"))->text(),
              QStringLiteral("3 selected"));
    EXPECT_TRUE(screen->find<QWidget>(QStringLiteral("selectionBar"))->isVisible());
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-selection"));
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(all->width() / 2, all->height() / 2));
    EXPECT_EQ(model()->tickedCount(), 0);

    // Tick two rows by their tick cells: the printed 1001 and the queued 1003.
    for (qint64 n : {1001, 1003}) {
        // Clicking the centre of a row's first cell toggles that row's tick.
        const QRect r = page()->table()->visualRect(model()->index(rowOfNumber(n), 0));
        QTest::mouseClick(page()->table()->viewport(), Qt::LeftButton, {}, r.center());
    }
    ASSERT_EQ(model()->tickedCount(), 2);
    // With two of three ticked, the header box is not checked.
    EXPECT_FALSE(all->isChecked());
    click(QStringLiteral("deleteSelected"));
    EXPECT_EQ(dialog()->options().title, QStringLiteral("Delete 2 entries?"));
    const QStringList paras = dialogParagraphs();
    // Three paragraphs: the general warning in the plural, one for the printed 1001, and one
    // freeing the unprinted 1003, the latest issued.
    ASSERT_EQ(paras.size(), 3);
    EXPECT_EQ(paras[0], QStringLiteral("This permanently removes them from the register and "
                                       "changes the balance. A copy is kept in the audit log."));
    EXPECT_EQ(paras[1], QStringLiteral("Check #1001 already printed. A printed check may still be "
                                       "cashed, so <b>Void</b> is usually safer than Delete, and "
                                       "those numbers will not be reused."));
    EXPECT_EQ(paras[2], QStringLiteral("Unprinted check number 1003 will be freed for reuse if it "
                                       "is the latest issued."));
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-delete-dialog"));
    confirm();
    // Only 1002 is left, the ticks are gone and so is the selection bar.
    EXPECT_EQ(notice(), QStringLiteral("Deleted 2. Check number 1003 can be used again."));
    EXPECT_EQ(model()->tickedCount(), 0);
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->entry(0).check_number, 1002);
    EXPECT_FALSE(screen->find<QWidget>(QStringLiteral("selectionBar"))->isVisible());
}

TEST_F(RegisterScreen, CancelledDeleteChangesNothing) {
    const qint64 acc = makeAccount({.isDefault = true});
    addCheck(acc, QStringLiteral("Keep"), 100);
    open();
    clickRow(0, QStringLiteral("Delete"));
    // Cancel closes the dialog with no row deleted and no entry_deleted audit record.
    screen->click(QStringLiteral("confirmCancel"));
    EXPECT_FALSE(dialog()->isOpen());
    EXPECT_EQ(listTransactions().size(), 1);
    EXPECT_EQ(test::auditCount(QStringLiteral("entry_deleted")), 0);
}

TEST_F(RegisterScreen, EntryFormRefusals) {
    makeAccount({.isDefault = true});
    open();
    auto* type = screen->find<QComboBox>(QStringLiteral("entryType"));
    QStringList labels;
    for (int i = 0; i < type->count(); ++i) labels << type->itemText(i);
    // All seven types are listed, Check included, but its item is disabled so it cannot be picked
    // from the list.
    EXPECT_EQ(labels, (QStringList{"Check", "Deposit", "Withdrawal", "Epay/ACH", "Transfer",
                                   "Interest", "Adjustment"}));
    auto* typeModel = qobject_cast<QStandardItemModel*>(type->model());
    ASSERT_NE(typeModel, nullptr);
    EXPECT_FALSE(typeModel->item(0)->isEnabled());  // shown, not selectable

    struct Case {
        QString amount, date, message;
    };
    // Each case types an amount and a date and clicks Add: an empty, zero or non-numeric amount,
    // or an empty or impossible date such as February 30, gives its own message.
    for (const Case& c :
         {Case{"", "2025-03-01", "Enter a valid amount"},
          Case{"0.00", "2025-03-01", "Enter a valid amount"},
          Case{"abc", "2025-03-01", "Enter a valid amount"}, Case{"5.00", "", "Enter a valid date"},
          Case{"5.00", "2025-02-30", "Enter a valid date"}}) {
        typeInto("entryAmount", c.amount);
        typeInto("entryDate", c.date);
        click(QStringLiteral("entryAdd"));
        EXPECT_EQ(error(), c.message) << c.amount.toStdString() << " " << c.date.toStdString();
    }
    // The choice cannot be made with the mouse, but the rule still holds if it were.
    type->setCurrentIndex(0);
    typeInto("entryAmount", QStringLiteral("5.00"));
    typeInto("entryDate", QStringLiteral("2025-03-01"));
    click(QStringLiteral("entryAdd"));
    // Choosing Check in code still fails, with a pointer to Write Check, and nothing is stored.
    EXPECT_EQ(error(), QStringLiteral("Use Write Check to create checks"));
    EXPECT_TRUE(listTransactions().isEmpty());
}

TEST_F(RegisterScreen, AdjustmentLowersAndSearchBalancesOverListedRowsOnly) {
    const qint64 acc = makeAccount({.isDefault = true, .opening = 1000});
    auto add = [&](EntryType type, const QString& payee, Cents c, const QString& date) {
        addEntry({acc, type, date, payee, QString(), QString(), c});
    };
    // The amounts are in cents: a 500.00 deposit, a 10.00 adjustment and a 200.00 ACH payment.
    add(EntryType::Deposit, QStringLiteral("Rent received"), 50000, "2025-01-01");
    add(EntryType::Adjustment, QStringLiteral("Bank fee"), 1000, "2025-01-02");
    add(EntryType::Ach, QStringLiteral("PARENT co"), 20000, "2025-01-03");
    open();
    EXPECT_EQ(balance(), QStringLiteral("$300.00"));  // 10 + 500 - 10 - 200
    // The search matches Rent received and PARENT co regardless of case, but not Bank fee.
    typeInto("registerSearch", QStringLiteral("rent"));
    ASSERT_EQ(model()->rowCount(), 2);  // Rent received and PARENT co
    // Balances run over the listed rows only: 10 + 500 - 200 = 310.00, with the hidden adjustment
    // left out, and the label at the top shows the same.
    EXPECT_EQ(cell(0, RegisterModel::ColBalance), QStringLiteral("310.00"));
    EXPECT_EQ(balance(), QStringLiteral("$310.00"));
}

TEST_F(RegisterScreen, NegativeBalanceIsRed) {
    const qint64 acc = makeAccount({.isDefault = true});
    addCheck(acc, QStringLiteral("Big"), 2500);
    open();
    auto* b = screen->find<QLabel>(QStringLiteral("currentBalance"));
    // A 25.00 check with no opening balance gives a negative balance, written $-25.00 and styled
    // in the danger colour.
    EXPECT_EQ(b->text(), QStringLiteral("$-25.00"));
    EXPECT_TRUE(b->styleSheet().contains(style::css(style::color::danger)));
}

TEST_F(RegisterScreen, ClearUnclearAndRequeueFollowTheStatus) {
    const qint64 acc = makeAccount({.isDefault = true});
    const EntryResult c = addCheck(acc, QStringLiteral("Acme"), 100);
    markPrinted({c.id});
    open();
    // A printed check offers Reprint and Re-queue besides Clear, Void and Delete.
    EXPECT_EQ(model()->index(0, 0).data(RegisterModel::ActionsRole).toStringList(),
              (QStringList{"Reprint", "Re-queue", "Clear", "Void", "Delete"}));
    clickRow(0, QStringLiteral("Clear"));
    EXPECT_EQ(cell(0, RegisterModel::ColStatus), QStringLiteral("Cleared"));
    // Clear and Uncleared toggle the status; uncleared, the check is Pending, not Printed.
    clickRow(0, QStringLiteral("Uncleared"));
    EXPECT_EQ(cell(0, RegisterModel::ColStatus), QStringLiteral("Pending"));
    // Pending now, with printed_at still set: no Reprint, no Re-queue.
    EXPECT_EQ(model()->index(0, 0).data(RegisterModel::ActionsRole).toStringList(),
              (QStringList{"Clear", "Void", "Delete"}));
    // actionRect also finds no Reprint for this row.
    EXPECT_TRUE(page()->actionRect(0, QStringLiteral("Reprint")).isEmpty());

    // A second printed check, 1002, is put back in the queue with Re-queue.
    const EntryResult d = addCheck(acc, QStringLiteral("Other"), 100);
    markPrinted({d.id});
    screen->go(QStringLiteral("/transactions"));
    clickRow(rowOfNumber(1002), QStringLiteral("Re-queue"));
    EXPECT_EQ(getTransaction(d.id)->status, EntryStatus::Queued);
}

TEST_F(RegisterScreen, ReprintOpensTheReprintDocumentAndMarksIt) {
    const qint64 acc = makeAccount({.isDefault = true});
    const EntryResult c = addCheck(acc, QStringLiteral("Reprinted Payee"), 4321);
    markPrinted({c.id});
    open();
    clickRow(0, QStringLiteral("Reprint"));
    // Reprint runs in the background, so the test waits for its check_reprinted audit record
    // before reading the opened file.
    ASSERT_TRUE(test::waitUntil([&] { return test::auditCount("check_reprinted") == 1; }));
    ASSERT_EQ(env.opener.files.size(), 1);
    // The reprint document is named after the check number and holds the payee; the check stays
    // Printed.
    EXPECT_TRUE(QFileInfo(env.opener.files[0]).fileName().startsWith("check-1001-reprint-"));
    const test::PdfText text = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    EXPECT_TRUE(text.pageText(0).contains(QStringLiteral("Reprinted Payee")));
    EXPECT_EQ(getTransaction(c.id)->status, EntryStatus::Printed);
}

TEST_F(RegisterScreen, ReprintWithTheAccountGoneSaysSo) {
    // The account row is removed behind the screen's back (foreign keys off for the moment).
    const qint64 acc = makeAccount({.isDefault = true});
    const EntryResult c = addCheck(acc, QStringLiteral("Orphan"), 100);
    markPrinted({c.id});
    open();
    dbExecute(QStringLiteral("PRAGMA foreign_keys=OFF"));
    dbExecute(QStringLiteral("DELETE FROM accounts WHERE id=$1"), {acc});
    dbExecute(QStringLiteral("PRAGMA foreign_keys=ON"));
    // The screen names the missing account and no document is opened.
    clickRow(0, QStringLiteral("Reprint"));
    EXPECT_EQ(error(), QStringLiteral("Account not found. Cannot reprint this check."));
    EXPECT_TRUE(env.opener.files.isEmpty());
}

TEST_F(RegisterScreen, DatabaseFailureShowsAPlainMessageNotSqliteText) {
    makeAccount({.isDefault = true});
    open();
    // The database refuses every new entry, in words no user should read.
    dbExecute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON transactions BEGIN "
                       "SELECT RAISE(ABORT, 'sqlite internals: trigger refuse'); END"));
    typeInto("entryDescription", QStringLiteral("Paycheck"));
    typeInto("entryAmount", QStringLiteral("5.00"));
    typeInto("entryDate", QStringLiteral("2025-03-01"));
    click(QStringLiteral("entryAdd"));
    // The screen shows a plain sentence without the database's words, while the developer log
    // keeps the full message.
    EXPECT_TRUE(error().startsWith(QStringLiteral("Couldn't add the entry")))
        << error().toStdString();
    EXPECT_FALSE(error().contains(QStringLiteral("sqlite"), Qt::CaseInsensitive));
    EXPECT_FALSE(error().contains(QStringLiteral("trigger")));
    // The details are kept for the developer.
    QFile log(developerLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("sqlite internals: trigger refuse"));
    EXPECT_TRUE(listTransactions().isEmpty());
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-database-failure"));
}

TEST_F(RegisterScreen, FailedReprintSaysSoOnTheScreen) {
    const qint64 acc = makeAccount({.isDefault = true});
    const EntryResult c = addCheck(acc, QStringLiteral("Payee"), 100);
    markPrinted({c.id});
    open();
    // Marking the reprint fails after the document was drawn.
    dbExecute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON audit_log BEGIN "
                       "SELECT RAISE(ABORT, 'sqlite internals: audit refused'); END"));
    clickRow(0, QStringLiteral("Reprint"));
    // The reprint works in the background, so the test waits for the error to appear.
    ASSERT_TRUE(test::waitUntil([&] { return !error().isEmpty(); }));
    EXPECT_TRUE(error().startsWith(QStringLiteral("Couldn't reprint the check")))
        << error().toStdString();
    EXPECT_FALSE(error().contains(QStringLiteral("sqlite"), Qt::CaseInsensitive));
}

// --- the rows are read off the window's thread ---

/// A main window on the Register that has not yet run its event loop: the rows asked for on
/// opening can only arrive through it, so what the test sees first is the screen before them.
struct Unsettled {
    // Started on /transactions without being shown; page is the screen it opened, or null if that
    // is not a TransactionsPage.
    MainWindow window;
    TransactionsPage* page = nullptr;
    explicit Unsettled(QSize size = {1200, 800}) {
        window.resize(size);
        window.start(QStringLiteral("/transactions"));
        page = qobject_cast<TransactionsPage*>(window.currentScreen());
    }
    // Runs events until the page stops loading; false when test::waitUntil gives up first.
    bool settle() {
        return test::waitUntil([&] { return !page->loading(); });
    }
    template <class T>
    T* find(const char* name) const {
        return window.findChild<T*>(QLatin1String(name));
    }
};

TEST_F(RegisterScreen, PaintsItsFrameBeforeTheRowsArriveThenShowsThem) {
    const qint64 acc = makeAccount({.isDefault = true, .opening = 1000});
    // Five checks of 1.00 each against a 10.00 opening balance.
    for (int i = 0; i < 5; ++i) addCheck(acc, QStringLiteral("Payee %1").arg(i), 100);
    Unsettled s;
    ASSERT_NE(s.page, nullptr);
    QSignalSpy shown(s.page, &TransactionsPage::rowsShown);
    // The first paint: heading, filters, the entry form and an empty table saying it is loading.
    EXPECT_TRUE(s.page->loading());
    // The window is grabbed before any event is processed, so this is what the first paint shows.
    const QImage first = s.window.grab().toImage();
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(s.page->model()->rowCount(), 0);
    EXPECT_TRUE(s.page->table()->showsEmptyText());
    EXPECT_EQ(s.page->table()->emptyText(), QStringLiteral("Loading…"));
    EXPECT_TRUE(s.find<QWidget>("entryAdd")->isEnabled());
    EXPECT_EQ(shown.count(), 0);
    // The picture is the first paint, not the window once the rows are in.
    first.save(test::saveScreenshot(&s.window, QStringLiteral("register-loading")));
    s.window.show();

    // Once loaded: one rowsShown, five rows, current balance 10 - 5 = 5.00, and the oldest row,
    // index 4, at 10 - 1 = 9.00.
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(s.page->model()->rowCount(), 5);
    EXPECT_EQ(s.find<QLabel>("currentBalance")->text(), QStringLiteral("$5.00"));
    EXPECT_EQ(s.page->model()->index(4, RegisterModel::ColBalance).data().toString(),
              QStringLiteral("9.00"));
}

TEST_F(RegisterScreen, AFilterChangedWhileRowsAreReadShowsOnlyTheNewestFiltersRows) {
    const qint64 a = makeAccount({.isDefault = true});
    const qint64 b = makeAccount({.name = QStringLiteral("Savings"),
                                  .number = QStringLiteral("99887766"),
                                  .routing = test::kRoutingB});
    // Thirty checks in the default account, two in Savings of 2.00 and 3.00.
    for (int i = 0; i < 30; ++i) addCheck(a, QStringLiteral("Operating payee %1").arg(i), 100);
    addCheck(b, QStringLiteral("Alpha Savings"), 200);
    addCheck(b, QStringLiteral("Beta Savings"), 300);
    Unsettled s;
    QSignalSpy shown(s.page, &TransactionsPage::rowsShown);
    // The default account's rows are being read when the other account is chosen.
    auto* account = s.find<QComboBox>("registerAccount");
    // The account changes while the first read is under way; only the read for Savings reaches the
    // table.
    account->setCurrentIndex(account->findData(b));
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(shown.count(), 1);  // the first account's rows never showed
    ASSERT_EQ(s.page->model()->rowCount(), 2);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(s.page->model()->entry(r).account_id, b);
    // Savings has no opening balance: -2.00 - 3.00 = -5.00.
    EXPECT_EQ(s.find<QLabel>("currentBalance")->text(), QStringLiteral("$-5.00"));

    // Typing runs one read when it pauses, for the text as it stands then.
    auto* search = s.find<QLineEdit>("registerSearch");
    QTest::keyClicks(search, QStringLiteral("Alpha"));
    // The page is loading after the typing; replacing the text with Beta before it settles leaves
    // one more rowsShown, for Beta only.
    EXPECT_TRUE(s.page->loading());
    search->setText(QStringLiteral("Beta"));
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(shown.count(), 2);
    ASSERT_EQ(s.page->model()->rowCount(), 1);
    EXPECT_EQ(s.page->model()->entry(0).payee, QStringLiteral("Beta Savings"));
}

TEST_F(RegisterScreen, ASaveWhileRowsAreReadShowsTheBalanceWithIt) {
    const qint64 acc = makeAccount({.isDefault = true, .opening = 10000});
    // Six checks of 10.00 against a 100.00 opening leave 40.00.
    for (int i = 0; i < 6; ++i) addCheck(acc, QStringLiteral("Payee %1").arg(i), 1000);
    Unsettled s;
    QSignalSpy shown(s.page, &TransactionsPage::rowsShown);
    // The deposit is written while the rows from before it are still on their way.
    s.find<QLineEdit>("entryDescription")->setText(QStringLiteral("Paycheck"));
    s.find<QLineEdit>("entryAmount")->setText(QStringLiteral("25.00"));
    // Dated 2099, the deposit sorts first among rows listed newest first.
    s.find<QLineEdit>("entryDate")->setText(QStringLiteral("2099-01-01"));
    s.find<QPushButton>("entryAdd")->click();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(shown.count(), 1);  // the read from before the deposit was dropped
    ASSERT_EQ(s.page->model()->rowCount(), 7);
    EXPECT_EQ(s.page->model()->entry(0).payee, QStringLiteral("Paycheck"));
    // 40.00 plus the 25.00 deposit gives 65.00, both in the label and on the deposit's own row.
    EXPECT_EQ(s.find<QLabel>("currentBalance")->text(), QStringLiteral("$65.00"));
    EXPECT_EQ(s.page->model()->index(0, RegisterModel::ColBalance).data().toString(),
              QStringLiteral("65.00"));

    // A new entry moves the rows down by one; the ticks and the current row stay with their
    // entries, and the balances are those with the new entry.
    RegisterModel* m = s.page->model();
    const qint64 ticked = m->entry(2).id;
    const qint64 current = m->entry(4).id;
    // The ticked row and the current row are remembered by entry id, since the new entry will
    // shift their row numbers.
    m->setTicked(ticked, true);
    s.page->table()->setCurrentIndex(m->index(4, RegisterModel::ColDate));
    s.find<QLineEdit>("entryDescription")->setText(QStringLiteral("Refund"));
    s.find<QLineEdit>("entryAmount")->setText(QStringLiteral("1.00"));
    s.find<QPushButton>("entryAdd")->click();
    ASSERT_TRUE(s.settle());
    ASSERT_EQ(m->rowCount(), 8);
    // After the 1.00 refund the tick and the current row are found on the same entries, and the
    // balance is 66.00.
    EXPECT_EQ(m->tickedIds(), QList<qint64>{ticked});
    const QModelIndex now = s.page->table()->currentIndex();
    ASSERT_TRUE(now.isValid());
    EXPECT_EQ(m->entry(now.row()).id, current);
    EXPECT_EQ(s.find<QLabel>("currentBalance")->text(), QStringLiteral("$66.00"));
}

// Export Positive Pay asks what to send and where, through the save dialog, and shows the
// operation's own result or refusal.
TEST_F(RegisterScreen, ExportPositivePaySavesWhereTheDialogSaysAndSaysWhatWasSent) {
    const qint64 acc = makeAccount({.isDefault = true});
    // 12345 cents to a payee with a comma, and 500 cents, both printed so they count as issued.
    const qint64 first = addCheck(acc, QStringLiteral("Acme, Inc."), 12345,
                                  QStringLiteral("2025-02-20")).id;
    const qint64 second = addCheck(acc, QStringLiteral("Bob"), 500,
                                   QStringLiteral("2025-02-21")).id;
    markPrinted({first, second});
    open();
    auto* card = screen->find<QWidget>(QStringLiteral("positivePayCard"));
    EXPECT_FALSE(card->isVisible());
    click(QStringLiteral("exportPositivePay"));
    ASSERT_TRUE(card->isVisible());
    auto* layout = screen->find<QComboBox>(QStringLiteral("positivePayLayout"));
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemText(0), QStringLiteral("Plain CSV"));

    // Cancelled: nothing written, the card stays.
    env.dialogs.saveAnswers.push_back(std::nullopt);
    click(QStringLiteral("positivePaySave"));
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(test::auditCount(QStringLiteral("positive_pay_exported")), 0);
    // The dialog was asked with its title and a suggested file name of account name and date.
    EXPECT_EQ(env.dialogs.asked.mid(0, 2),
              (QStringList{QStringLiteral("Save Positive Pay file"),
                           QStringLiteral("positive-pay-Operating-2025-03-01.csv")}));

    const QString path = QDir(env.root.path()).filePath(QStringLiteral("pp.csv"));
    env.dialogs.saveAnswers.push_back(path);
    click(QStringLiteral("positivePaySave"));
    EXPECT_EQ(error(), QString());
    // The CSV uses CRLF line ends, MM/DD/YYYY dates and amounts from cents with two decimals, and
    // quotes the payee that holds a comma.
    EXPECT_EQ(test::fileBytes(path),
              QByteArray("Account Number,Check Number,Issue Date,Amount,Payee,Issue/Void\r\n"
                         "123456789,1001,02/20/2025,123.45,\"Acme, Inc.\",I\r\n"
                         "123456789,1002,02/21/2025,5.00,Bob,I\r\n"));
    // The notice totals 123.45 + 5.00 = 128.45 and counts both as issued.
    EXPECT_EQ(notice(), QStringLiteral("Positive Pay file saved to ") + path +
                            QStringLiteral(": 2 issued, 0 voided, $128.45 in all."));
    EXPECT_FALSE(card->isVisible());
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-positive-pay-saved"));

    // Nothing new since: the operation's refusal in the red area, no file.
    click(QStringLiteral("exportPositivePay"));
    const QString again = QDir(env.root.path()).filePath(QStringLiteral("again.csv"));
    env.dialogs.saveAnswers.push_back(again);
    click(QStringLiteral("positivePaySave"));
    // Both checks went out in the previous export, so the operation refuses and no file is made.
    EXPECT_EQ(error(), QStringLiteral("Nothing to send for Operating: no check was issued or "
                                      "voided since the last export"));
    EXPECT_FALSE(QFile::exists(again));

    // A range of check dates, in the fixed-width layout.
    auto* range = screen->find<QComboBox>(QStringLiteral("positivePayRange"));
    // Index 1 of the range choice switches to a span of check dates and enables the date fields;
    // 2025-02-21 to 2025-02-28 takes in only check 1002.
    range->setCurrentIndex(1);
    auto* from = screen->find<DateField>(QStringLiteral("positivePayFrom"));
    auto* to = screen->find<DateField>(QStringLiteral("positivePayTo"));
    ASSERT_TRUE(from->isEnabled());
    from->setIsoDate(QStringLiteral("2025-02-21"));
    to->setIsoDate(QStringLiteral("2025-02-28"));
    // Index 1 of the layout is the fixed-width one; the file starts with one fixed-width record
    // and CRLF.
    layout->setCurrentIndex(1);
    test::saveScreenshot(screen->window.get(), QStringLiteral("register-positive-pay-card"));
    const QString fixed = QDir(env.root.path()).filePath(QStringLiteral("pp.txt"));
    env.dialogs.saveAnswers.push_back(fixed);
    click(QStringLiteral("positivePaySave"));
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(test::fileBytes(fixed).startsWith(
        "000000123456789000000100200000000050002212025I\r\n"));
}

TEST_F(RegisterScreen, AMessageNeverMovesTheRows) {
    const qint64 acc = makeAccount({.isDefault = true});
    // Twelve checks, numbered 1001 to 1012.
    for (int i = 0; i < 12; ++i) addCheck(acc, QStringLiteral("Payee %1").arg(i), 100 + i);
    // Both window sizes go through the same steps, each traced by its width.
    for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
        SCOPED_TRACE(size.width());
        // Each size builds a fresh screen over the same data, so what one pass deletes the next
        // pass no longer has.
        open();
        screen->window->resize(size);
        screen->settle();
        QApplication::processEvents();
        DataTable* table = page()->table();
        // The first row's date cell in window coordinates, taken after pending events, so a move
        // of the table inside the window counts too.
        const auto firstRow = [&] {
            QApplication::processEvents();
            const QRect r = table->visualRect(model()->index(0, RegisterModel::ColDate));
            return QRect(table->viewport()->mapTo(screen->window.get(), r.topLeft()), r.size());
        };
        const QRect before = firstRow();
        auto* add = screen->find<QPushButton>(QStringLiteral("entryAdd"));
        const QPoint addAt = add->mapTo(screen->window.get(), QPoint(0, 0));

        // A refusal after Add: in view, and neither Add nor the rows have moved.
        click(QStringLiteral("entryAdd"));
        // Add with an empty amount gives the refusal; the error area must lie wholly inside the
        // window.
        EXPECT_EQ(error(), QStringLiteral("Enter a valid amount"));
        auto* errorArea = screen->find<MessageArea>(QStringLiteral("registerError"));
        EXPECT_TRUE(errorArea->isVisible());
        EXPECT_TRUE(screen->window->rect().contains(
            QRect(errorArea->mapTo(screen->window.get(), QPoint(0, 0)), errorArea->size())));
        EXPECT_EQ(firstRow(), before);
        EXPECT_EQ(add->mapTo(screen->window.get(), QPoint(0, 0)), addAt);
        test::saveScreenshot(screen->window.get(),
                             QStringLiteral("register-error-%1").arg(size.width()));

        // A notice after a deletion takes the error's place; the rows still stand still.
        clickRow(0, QStringLiteral("Delete"));
        confirm();
        // Row 0 is the newest check, the latest issued: 1012 in the first pass, 1011 in the second
        // after the first pass deleted 1012.
        EXPECT_EQ(notice(), QStringLiteral("Deleted 1. Check number %1 can be used again.")
                                .arg(size.width() == 1200 ? 1012 : 1011));
        EXPECT_FALSE(errorArea->isVisible());
        EXPECT_EQ(firstRow(), before);
        test::saveScreenshot(screen->window.get(),
                             QStringLiteral("register-notice-%1").arg(size.width()));
    }
}

/// WCAG contrast ratio of two colours: 1 when alike, 21 for black on white.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is linearised, then weighted into a relative luminance between 0 for black and
    // 1 for white.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Adding 0.05 to both keeps the ratio finite: black on white gives 1.05 / 0.05 = 21, and two
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(RegisterScreen, ManyRowsScrollInTheTableWithAHandleThatStandsOut) {
    const qint64 acc = makeAccount({.isDefault = true});
    // Sixty checks are more than either window size shows, so the table must scroll.
    for (int i = 0; i < 60; ++i) addCheck(acc, QStringLiteral("Payee %1").arg(i), 100 + i);
    for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
        SCOPED_TRACE(size.width());
        open();
        screen->window->resize(size);
        screen->settle();
        QApplication::processEvents();
        ASSERT_EQ(model()->rowCount(), 60);
        QScrollBar* bar = page()->table()->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        ASSERT_GT(bar->maximum(), 0);
        // The window must not scroll sideways at this size.
        test::expectNoSidewaysScroll(screen->window.get(),
                                     QStringLiteral("register-many-rows-%1").arg(size.width()));
        test::saveScreenshot(screen->window.get(),
                             QStringLiteral("register-many-rows-%1").arg(size.width()));

        // The pointer comes and goes as the window system reports it: the bar is marked under
        // it and told where it hovers (a real pointer is shared by every test of the run).
        const QPoint onHandle(bar->width() / 2, bar->height() / 20 + 4);
        const auto hover = [&](bool over) {
            // The bar learns of the pointer from the attribute and the hover event alone; leaving
            // sends HoverLeave at (-1, -1).
            bar->setAttribute(Qt::WA_UnderMouse, over);
            const QPoint at = over ? onHandle : QPoint(-1, -1);
            QHoverEvent e(over ? QEvent::HoverMove : QEvent::HoverLeave, at, bar->mapToGlobal(at),
                          onHandle);
            QApplication::sendEvent(bar, &e);
            QApplication::processEvents();
        };
        // At the top the handle fills the bar's upper end and the track shows below it.
        const auto colours = [&] {
            // Samples the bar's own picture in its middle column: at the handle point and 4 pixels
            // above the bottom, on the track.
            const QImage shot = bar->grab().toImage();
            const int x = shot.width() / 2;
            return std::pair{shot.pixelColor(x, onHandle.y()),
                             shot.pixelColor(x, shot.height() - 4)};
        };
        hover(false);
        const auto [handle, track] = colours();
        // Handle and track must differ by a contrast of at least 2.
        EXPECT_GE(contrast(handle, track), 2.0)
            << handle.name().toStdString() << " on " << track.name().toStdString();

        // Under the pointer the handle darkens.
        hover(true);
        const QColor hovered = colours().first;
        // Hovered, the handle's lightness must drop below its idle value.
        EXPECT_LT(hovered.lightness(), handle.lightness()) << hovered.name().toStdString();
        if (size.width() == 1200)
            test::saveScreenshot(screen->window.get(), QStringLiteral("register-many-rows-hover"));
    }
}

TEST(RegisterModelTest, RunningBalancesWalkFromTheOldest) {
    auto row = [](EntryType type, Cents c, EntryStatus status = EntryStatus::Pending) {
        Transaction t;
        t.type = type;
        t.amount_cents = c;
        t.status = status;
        return t;
    };
    // newest first
    const QList<Transaction> rows{row(EntryType::Check, 3000), row(EntryType::Deposit, 10000),
                                  row(EntryType::Withdrawal, 500, EntryStatus::Voided),
                                  row(EntryType::Interest, 7)};
    // Walked from the oldest: 5000 + 7 interest = 5007, the voided withdrawal adds nothing, +
    // 10000 deposit = 15007, - 3000 check = 12007; the list comes back in row order, newest first.
    EXPECT_EQ(RegisterModel::runningBalances(rows, 5000), (QList<Cents>{12007, 15007, 5007, 5007}));
    // No rows give no balances, whatever the opening.
    EXPECT_TRUE(RegisterModel::runningBalances({}, 5000).isEmpty());
}

TEST(RegisterModelTest, ButtonsByTypeAndStatus) {
    struct Case {
        EntryType type;
        EntryStatus status;
        QStringList buttons;
    };
    using T = EntryType;
    using S = EntryStatus;
    // The expected buttons by type and status: here only the printed check gets Reprint and
    // Re-queue, a queued check only Void and Delete, a cleared entry Uncleared in place of Clear,
    // and a voided one only Delete.
    for (const Case& c :
         {Case{T::Check, S::Printed, {"Reprint", "Re-queue", "Clear", "Void", "Delete"}},
          Case{T::Check, S::Pending, {"Clear", "Void", "Delete"}},
          Case{T::Deposit, S::Pending, {"Clear", "Void", "Delete"}},
          Case{T::Check, S::Queued, {"Void", "Delete"}},
          Case{T::Deposit, S::Cleared, {"Uncleared", "Void", "Delete"}},
          Case{T::Check, S::Voided, {"Delete"}}}) {
        Transaction t;
        t.type = c.type;
        t.status = c.status;
        EXPECT_EQ(RegisterModel::rowActions(t), c.buttons)
            << entryTypeText(c.type).toStdString() << " "
            << entryStatusText(c.status).toStdString();
    }
}

TEST(RegisterModelTest, BalancesBeingWorkedOutNeverShowTheOldFigure) {
    RegisterModel m;
    Transaction t;
    t.id = 1;
    t.type = EntryType::Deposit;
    t.status = EntryStatus::Pending;
    t.amount_cents = 2500;
    // A 2500-cent deposit over a 1000-cent opening shows 35.00 as its balance.
    m.setEntries({t}, 1000);
    const QModelIndex balance = m.index(0, RegisterModel::ColBalance);
    EXPECT_EQ(balance.data().toString(), QStringLiteral("35.00"));
    // While balances are pending the balance cell shows an ellipsis rather than the old 35.00; the
    // other cells are unaffected.
    m.setBalancesPending(true);
    EXPECT_EQ(balance.data().toString(), QStringLiteral("…"));
    EXPECT_EQ(m.index(0, RegisterModel::ColDeposit).data().toString(), QStringLiteral("25.00"));
    // The new rows bring their own balances.
    t.amount_cents = 500;
    // setRows takes rows whose balances are already worked out, clearing the pending state: 1000 +
    // 500 = 15.00, and the figures see 500 as the largest deposit.
    m.setRows(prepareRegisterRows({t}, 1000));
    EXPECT_FALSE(m.balancesPending());
    EXPECT_EQ(m.index(0, RegisterModel::ColBalance).data().toString(), QStringLiteral("15.00"));
    EXPECT_EQ(m.figures().maxDeposit, 500);
}

TEST(RegisterModelTest, PassesTheModelTesterAndDropsTicksOfRowsNoLongerListed) {
    RegisterModel m;
    // Fatal mode stops the test at the first model rule broken by any reset below.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<Transaction> rows;
    for (int i = 0; i < 5; ++i) {
        Transaction t;
        t.id = 10 + i;
        t.type = EntryType::Deposit;
        t.status = EntryStatus::Pending;
        t.amount_cents = 100;
        rows << t;
    }
    m.setEntries(rows, 0);
    m.toggleAll();
    // toggleAll ticks all five listed rows.
    EXPECT_TRUE(m.allTicked());
    // Listing only the first two rows drops the ticks of ids 12 to 14; both listed rows are still
    // ticked, so all are.
    m.setEntries(rows.mid(0, 2), 0);
    EXPECT_EQ(m.tickedIds(), (QList<qint64>{10, 11}));
    EXPECT_TRUE(m.allTicked());
    // With every listed row ticked, toggleAll unticks them all.
    m.toggleAll();
    EXPECT_EQ(m.tickedCount(), 0);
    m.setEntries({}, 0);
    EXPECT_FALSE(m.allTicked());  // nothing listed: the box is not ticked
}

}  // namespace
}  // namespace tallivo
