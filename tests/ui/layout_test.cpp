// Every screen at the default window and at the smallest one: nothing needs sideways scrolling,
// no figure is cut, messages land in view, Enter submits, focus returns to where the user types
// next, rows stay put under the pointer, and the menu bar's keys work.

#include "check_road_support.h"
#include "screen_fit.h"
#include "table_support.h"
#include "contacts/contacts.h"
#include "ui/models/register_model.h"
#include "ui/pages/accounts_page.h"
#include "ui/pages/transactions_page.h"
#include "ui/pages/write_check_page.h"
#include "ui/sidebar.h"
#include "ui/style.h"
#include "ui/widgets/check_preview.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QMessageBox>
#include <QSignalSpy>

namespace tallivo {
namespace {

using test::addCheck;
using test::makeAccount;

const QSize kSizes[] = {QSize(1200, 800), QSize(960, 640)};

QString sizeName(const QSize& s) { return QString::number(s.width()); }

// Three passes of processEvents, because events handled in one pass, such as layout or focus
// changes, can post more events that only a later pass handles.
void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

using test::expectNoSidewaysScroll;
using test::expectWholeFigures;

/// True when the whole widget lies inside the main area's visible part.
bool inView(MainWindow* w, QWidget* widget) {
    // Maps the widget's top-left corner into the viewport's coordinates and requires the whole
    // rectangle to fit inside. For example, in a viewport 600 tall, a widget at y=580 that is 30
    // tall ends at 610, so the check is false. A hidden widget is false too, wherever it sits.
    QWidget* viewport = w->mainArea()->viewport();
    const QRect r(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return widget->isVisible() && viewport->rect().contains(r);
}

// Fills the register with long payee and memo text, wide amounts and 20 small checks on one date.
// This makes the register both wider-worded and longer than either window size.
void seedRegister(qint64 acc) {
    addEntry({acc, QStringLiteral("deposit"), QStringLiteral("2025-01-02"),
              QStringLiteral("Opening transfer from savings"), QString(), QString(), 25000000});
    addCheck(acc, QStringLiteral("Acme Plumbing and Heating Incorporated"), 9999999,
             QStringLiteral("2025-02-03"), QStringLiteral("invoice 4471, kitchen and both baths"));
    addCheck(acc, QStringLiteral("County Tax Collector"), 18000000, QStringLiteral("2025-02-04"));
    for (int i = 0; i < 20; ++i)
        addCheck(acc, QStringLiteral("Payee %1").arg(i), 1234 + i, QStringLiteral("2025-02-10"));
}

// Each TEST_F builds its own fixture, so every test runs against a fresh TestEnv that lasts for
// that test only.
class Layout : public ::testing::Test {
protected:
    test::TestEnv env;
};

// Visits every route at each size with one Screen. The window is resized once per size, and every
// route is then laid out at that size.
TEST_F(Layout, EveryScreenFitsBothWindowSizesWithoutSidewaysScrolling) {
    const qint64 acc = makeAccount({.isDefault = true, .opening = 0});
    makeAccount({.name = QStringLiteral("A rather long nickname for savings"),
                 .number = QStringLiteral("99887766"), .routing = test::kRoutingB});
    seedRegister(acc);
    // Forty contacts with long names, addresses and emails, so the contacts table is long and has
    // wide text at both sizes.
    for (int i = 0; i < 40; ++i) {
        Contact c = newContact();
        c.name = QStringLiteral("Contact number %1 with a long name").arg(i);
        c.address1 = QStringLiteral("%1 Long Avenue North").arg(100 + i);
        c.city = QStringLiteral("Springfield");
        c.state = QStringLiteral("IL");
        c.zip = QStringLiteral("62701");
        c.phone = QStringLiteral("(217) 555-%1").arg(1000 + i);
        c.email = QStringLiteral("contact.number.%1@example-mail.com").arg(i);
        saveContact(c);
    }
    const struct {
        const char* route;
        const char* name;
    } screens[] = {
        {"/write-check", "write-check"}, {"/queue", "queue"},
        {"/transactions", "register"},   {"/contacts", "contacts"},
        {"/accounts", "accounts"},       {"/paper-config", "paper-config"},
        {"/loans", "loans"},
        {"/loans/statements", "statements"}, {"/loans/receipts", "receipts"},
    };
    test::Screen screen(QStringLiteral("/"));
    for (const QSize& size : kSizes) {
        screen.window->resize(size);
        for (const auto& s : screens) {
            screen.go(QString::fromLatin1(s.route));
            // Labels failures and screenshots as the screen name, '@' and the window width. For
            // example, "register@960".
            const QString what = QString::fromLatin1(s.name) + QLatin1Char('@') + sizeName(size);
            expectNoSidewaysScroll(screen.window.get(), what);
            // The figure-column check runs only when the current page is the register page.
            if (auto* reg = screen.page<TransactionsPage>()) {
                expectWholeFigures(reg->table(),
                                   {RegisterModel::ColDate, RegisterModel::ColNumber,
                                    RegisterModel::ColPayment, RegisterModel::ColDeposit,
                                    RegisterModel::ColBalance},
                                   what);
            }
            // Looks up the contacts table by object name anywhere in the window, so it is checked
            // whenever it exists. Column 2 is the only column checked for whole figures.
            if (auto* contacts = screen.window->findChild<DataTable*>(QStringLiteral("contactsTable")))
                expectWholeFigures(contacts, {2}, what);
            test::saveScreenshot(screen.window.get(),
                                 QString::fromLatin1(s.name) + QStringLiteral("-") + sizeName(size));
        }
    }
}

TEST_F(Layout, AccountsSaveErrorIsInViewAndEnterSubmitsTheForm) {
    test::Screen screen(QStringLiteral("/accounts"));
    // The window is shrunk before the form opens, so the account form is taller than the window
    // and Save starts out of view.
    screen.window->resize(960, 640);
    settle();
    screen.click(QStringLiteral("addAccount"));
    settle();
    // Save at the bottom of a form taller than the window: the refusal must be where Save is.
    auto* save = screen.find<QPushButton>(QStringLiteral("accountSave"));
    // A synthetic mouse click does not scroll, so Save is scrolled into view first, as a user
    // would have to do.
    ensureVisibleInScrollAreas(save);
    settle();
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    auto* error = screen.find<MessageArea>(QStringLiteral("accountError"));
    EXPECT_EQ(error->text(), QStringLiteral("Name, account holder and bank name are required"));
    // The error and Save must both be visible at the same time, so the message cannot sit out of
    // sight above or below the button.
    EXPECT_TRUE(inView(screen.window.get(), error));
    EXPECT_TRUE(inView(screen.window.get(), save));
    test::saveScreenshot(screen.window.get(), QStringLiteral("accounts-form-error-960"));

    // Enter in a field submits the form.
    const auto type = [&](const char* name, const QString& text) {
        auto* e = screen.find<QLineEdit>(QLatin1String(name));
        e->setFocus();
        QTest::keyClicks(e, text);
    };
    type("accountName", QStringLiteral("Operating"));
    type("holderName", QStringLiteral("John Smith"));
    type("bankName", QStringLiteral("First Bank"));
    type("routingNumber", test::kRoutingA);
    type("accountNumber", QStringLiteral("12345678"));
    type("confirmAccountNumber", QStringLiteral("12345678"));
    // The form is submitted only by Return in the last field; Save is never clicked on this pass.
    QTest::keyClick(screen.find<QLineEdit>(QStringLiteral("confirmAccountNumber")), Qt::Key_Return);
    settle();
    EXPECT_EQ(error->text(), QString());
    // Exactly one account exists, which shows the earlier refused save stored nothing.
    ASSERT_EQ(listAccounts(true).size(), 1);
    EXPECT_FALSE(screen.page<AccountsPage>()->formOpen());
    // The focus stays on the screen, ready for the next account, not in the sidebar.
    EXPECT_EQ(QApplication::focusWidget(), screen.find<QPushButton>(QStringLiteral("addAccount")));
}

TEST_F(Layout, TickingThreeRowsInARowTicksExactlyThose) {
    const qint64 acc = makeAccount({.isDefault = true});
    for (int i = 0; i < 8; ++i) addCheck(acc, QStringLiteral("Payee %1").arg(i), 100 + i);
    test::Screen screen(QStringLiteral("/transactions"));
    auto* page = screen.page<TransactionsPage>();
    DataTable* table = page->table();
    // Where the user aims: three tick cells measured before the first click.
    QList<QPoint> targets;
    for (int row : {1, 3, 4})
        targets << table->visualRect(page->model()->index(row, RegisterModel::ColTick)).center();
    for (const QPoint& p : targets) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, p);
        settle();
    }
    QList<qint64> expected;
    for (int row : {1, 3, 4}) expected << page->model()->entry(row).id;
    // tickedIds is compared as an ordered list, so it must hold rows 1, 3 and 4 in that order.
    EXPECT_EQ(page->model()->tickedIds(), expected);
    EXPECT_TRUE(screen.find<QWidget>(QStringLiteral("selectionBar"))->isVisible());
    test::saveScreenshot(screen.window.get(), QStringLiteral("register-three-ticked"));

    // Space on the selected row ticks it too; Delete opens the delete dialog for that row.
    table->setFocus();
    table->selectRow(6);
    // The current index is set on the date column, not the tick column, so the Space and Delete
    // keys act on the whole row.
    table->setCurrentIndex(page->model()->index(6, RegisterModel::ColDate));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_TRUE(page->model()->isTicked(page->model()->entry(6).id));
    QTest::keyClick(table, Qt::Key_Delete);
    auto* dialog = screen.window->findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isOpen());
    // Rows 1, 3, 4 and 6 are ticked by now, yet the title counts one entry. This shows Delete acts
    // on the current row, not on the ticked set.
    EXPECT_EQ(dialog->options().title, QStringLiteral("Delete 1 entry?"));
    // Escape closes the dialog without deleting anything.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isOpen());
}

TEST_F(Layout, RowMenuListsTheRowsActionsWithTheirKeys) {
    const qint64 acc = makeAccount({.isDefault = true});
    const EntryResult c = addCheck(acc, QStringLiteral("Acme"), 100);
    // The check is marked printed before the menu opens. The expected labels are the actions
    // offered for a printed check.
    markPrinted({c.id});
    test::Screen screen(QStringLiteral("/transactions"));
    auto* page = screen.page<TransactionsPage>();
    QMenu* menu = test::openRowMenu(page->table(), 0);
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Reprint", "Re-queue", "Clear", "Void", "Delete"}));
    test::saveScreenshot(screen.window.get(), QStringLiteral("register-row-menu"));
    menu->close();
    // The same menu on a right click.
    const QRect cell = page->table()->visualRect(page->model()->index(0, RegisterModel::ColDate));
    // The event carries the cell's centre twice: in viewport coordinates for the view, and in
    // screen coordinates where the menu should appear. It is sent to the viewport, which is the
    // widget that receives the table's context-menu events.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, cell.center(),
                         page->table()->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(page->table()->viewport(), &ev);
    ASSERT_NE(page->table()->rowMenu(), nullptr);
    // Five actions, the same count as the menu opened from the row button.
    EXPECT_EQ(page->table()->rowMenu()->actions().size(), 5);
    page->table()->rowMenu()->close();
    // And the shortcut on the selected row: Ctrl+L clears it.
    page->table()->setFocus();
    page->table()->setCurrentIndex(page->model()->index(0, RegisterModel::ColDate));
    // Ctrl+L acts on the current row, row 0, and its stored status becomes cleared.
    QTest::keyClick(page->table(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(getTransaction(c.id)->status, QStringLiteral("cleared"));
}

TEST_F(Layout, FocusIsOnThePayeeAfterAddToQueue) {
    makeAccount({.isDefault = true});
    test::Screen screen(QStringLiteral("/write-check"));
    auto* page = screen.page<WriteCheckPage>();
    ContactPicker* payee = page->preview()->payeeField();
    payee->setFocus();
    QTest::keyClicks(payee, QStringLiteral("Acme"));
    QTest::keyClick(payee, Qt::Key_Escape);  // close the suggestion list
    // Focus is moved to the amount field explicitly; Escape only closed the suggestion list and
    // left focus in the payee field.
    page->preview()->amountField()->setFocus();
    QTest::keyClicks(page->preview()->amountField(), QStringLiteral("12.50"));
    screen.click(QStringLiteral("addToQueue"));
    settle();
    EXPECT_EQ(screen.find<MessageArea>(QStringLiteral("writeCheckNotice"))->text(),
              QStringLiteral("Added to print queue."));
    // After the add, focus goes back to the payee, which is the first thing the next check needs.
    EXPECT_EQ(QApplication::focusWidget(), payee);
    EXPECT_TRUE(inView(screen.window.get(), screen.find<MessageArea>(QStringLiteral("writeCheckNotice"))));

    // Enter in the memo queues the next check; a refusal then replaces the old notice.
    page->preview()->memoField()->setFocus();
    // The add left the payee empty, so Return here is refused with the payee error.
    QTest::keyClick(page->preview()->memoField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(screen.find<MessageArea>(QStringLiteral("writeCheckError"))->text(),
              QStringLiteral("Payee is required"));
    // The new error hides the earlier notice, so the two messages never show at once.
    EXPECT_FALSE(screen.find<MessageArea>(QStringLiteral("writeCheckNotice"))->isVisible());
    test::saveScreenshot(screen.window.get(), QStringLiteral("write-check-refused-after-notice"));
}

TEST_F(Layout, CtrlQQuitsAndTheMenusHoldTheStandardItems) {
    test::Screen screen(QStringLiteral("/"));
    MainWindow* w = screen.window.get();
    QStringList menus;
    // Removes the '&' mnemonic markers, so "&File" compares as "File".
    for (QAction* a : w->menuBar()->actions()) menus << a->text().remove(QLatin1Char('&'));
    EXPECT_EQ(menus, (QStringList{"File", "Edit", "View", "Window", "Help"}));
    // Looks up each standard action by object name. The streamed name shows which one is missing.
    for (const char* name : {"actionQuit", "actionCut", "actionCopy", "actionPaste",
                             "actionSelectAll", "actionFullScreen", "actionMinimize",
                             "actionAbout"})
        EXPECT_NE(w->findChild<QAction*>(QLatin1String(name)), nullptr) << name;

    // About names the version.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    // The application version and the window's running version are set to the same value. The
    // About text is expected to read "Tallivo 1.2.3".
    w->setRunningVersion(QStringLiteral("1.2.3"));
    w->findChild<QAction*>(QStringLiteral("actionAbout"))->trigger();
    settle();
    auto* about = w->findChild<QMessageBox*>(QStringLiteral("aboutBox"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("Tallivo 1.2.3"));
    about->close();

    // Select All acts on the focused field.
    makeAccount({.isDefault = true});
    screen.go(QStringLiteral("/transactions"));
    auto* search = screen.find<QLineEdit>(QStringLiteral("registerSearch"));
    // QApplication reports a focus widget only for the active window, and Select All acts on that
    // widget, so the window is made active first.
    QApplication::setActiveWindow(w);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("rent"));
    // Clears any selection left by typing, so the selection checked afterwards comes only from the
    // action.
    search->deselect();
    w->findChild<QAction*>(QStringLiteral("actionSelectAll"))->trigger();
    EXPECT_EQ(search->selectedText(), QStringLiteral("rent"));

    // Counts quitRequested while Ctrl+Q goes to a focused line edit. This shows the shortcut works
    // even while typing, and after it the window is hidden.
    QSignalSpy quit(w, &MainWindow::quitRequested);
    QTest::keyClick(search, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Layout, PaperConfigAsksBeforeLeavingWithUnsavedChanges) {
    test::Screen screen(QStringLiteral("/paper-config"));
    auto* left = screen.find<QLineEdit>(QStringLiteral("marginLeft"));
    left->setFocus();
    // Selects the existing margin so the typed "0.6" replaces it instead of being appended.
    left->selectAll();
    QTest::keyClicks(left, QStringLiteral("0.6"));
    // Cancel: the screen stays, with what was typed.
    QTimer::singleShot(0, [&] {
        auto* d = screen.window->findChild<ConfirmDialog*>();
        // An ASSERT inside the lambda only returns from the lambda. It does not return from the
        // test.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->options().title, QStringLiteral("Leave without saving?"));
        test::saveScreenshot(screen.window.get(), QStringLiteral("paper-config-leave-ask"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
    });
    screen.go(QStringLiteral("/queue"));
    EXPECT_EQ(screen.window->currentRoute(), QStringLiteral("/paper-config"));
    EXPECT_EQ(screen.find<QLineEdit>(QStringLiteral("marginLeft"))->text(), QStringLiteral("0.6"));
    // The sidebar must still highlight paper-config, so it does not show /queue after the
    // cancelled move.
    EXPECT_EQ(screen.window->sidebar()->highlightedPath(), QStringLiteral("/paper-config"));
    // Saved: leaving asks nothing.
    screen.click(QStringLiteral("paperSave"));
    screen.go(QStringLiteral("/queue"));
    EXPECT_EQ(screen.window->currentRoute(), QStringLiteral("/queue"));
    // Changed again and left anyway.
    screen.go(QStringLiteral("/paper-config"));
    QTest::keyClicks(screen.find<QLineEdit>(QStringLiteral("offsetX")), QStringLiteral("1"));
    // Same queued answer, this time Confirm, so the edited offset is dropped and the move to
    // /queue goes ahead.
    QTimer::singleShot(0, [&] {
        auto* d = screen.window->findChild<ConfirmDialog*>();
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("confirmButton")),
                          Qt::LeftButton);
    });
    screen.go(QStringLiteral("/queue"));
    EXPECT_EQ(screen.window->currentRoute(), QStringLiteral("/queue"));
}

TEST_F(Layout, DatePickerStartsWeeksOnSundayWithoutWeekNumbers) {
    // A standalone date field, shown so that its calendar popup has a window to open from.
    DateField field;
    field.setIsoDate(QStringLiteral("2025-03-01"));
    field.show();
    QAction* pick = field.findChild<QAction*>(QStringLiteral("dateCalendar"));
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    settle();
    auto* cal = field.findChild<QCalendarWidget*>(QStringLiteral("dateCalendarPopup"));
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(cal->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    // The screenshot takes the popup's top-level window, not the field.
    test::saveScreenshot(cal->window(), QStringLiteral("date-picker"));
}

}  // namespace
}  // namespace tallivo
