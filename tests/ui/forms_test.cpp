// Typed work through the real main window: every form says when it holds unsaved work and the
// shell asks before dropping it (leaving, switching account, quitting); the lender box stays
// open while it is typed; forms open with their heading and first field in view and are walked
// by Tab in reading order; confirmations cover the whole window; the focus never lands on the
// sidebar.

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "contacts/contacts.h"
#include "loan_screens_support.h"
#include "loans/escrow.h"
#include "loans/lender.h"
#include "ui/page.h"
#include "ui/pages/accounts_page.h"
#include "ui/pages/contacts_page.h"
#include "ui/sidebar.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/lender_box.h"

namespace tallivo {
namespace {

using test::Screen;

const QSize kSizes[] = {QSize(1200, 800), QSize(960, 640)};

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ConfirmDialog* openDialog(MainWindow* w) {
    for (ConfirmDialog* d : w->findChildren<ConfirmDialog*>())
        if (d->isOpen()) return d;
    return nullptr;
}

/// What the next confirmation asked, if one opened.
struct Asked {
    bool seen = false;
    QString title;
};

/// Answers the next confirmation of the window (Cancel, or its confirm button) once the event
/// loop runs; a test that expects no question finds `seen` false.
void answerNext(MainWindow* w, bool confirm, Asked* asked) {
    QTimer::singleShot(0, w, [w, confirm, asked] {
        ConfirmDialog* d = openDialog(w);
        if (!d) return;
        asked->seen = true;
        asked->title = d->options().title;
        QTest::mouseClick(d->findChild<QPushButton*>(confirm ? QStringLiteral("confirmButton")
                                                             : QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
    });
}

void clickSidebar(MainWindow* w, const QString& path) {
    QPushButton* entry = w->sidebar()->entryButton(path);
    ASSERT_NE(entry, nullptr) << path.toStdString();
    QTest::mouseClick(entry, Qt::LeftButton);
    settle();
}

/// Types into the field as a user does: focus, select what is there, keys.
void typeInto(QLineEdit* e, const QString& text) {
    ASSERT_NE(e, nullptr);
    e->setFocus(Qt::MouseFocusReason);
    e->selectAll();
    QTest::keyClicks(e, text);
}

bool inSidebar(MainWindow* w, QWidget* focus) { return focus && w->sidebar()->isAncestorOf(focus); }

/// True when the whole widget lies inside the main area's visible part.
bool inView(MainWindow* w, QWidget* widget) {
    QWidget* viewport = w->mainArea()->viewport();
    const QRect r(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    return widget->isVisible() && viewport->rect().contains(r);
}

qint64 escrowLoan() {
    Loan l = test::sampleLoan();
    l.principal_cents = 10'000'000;
    l.term_months = 360;
    l.payment_cents = 59'955;
    l.origination_date = QStringLiteral("2024-12-15");
    l.first_payment_date = QStringLiteral("2025-01-15");
    const qint64 id = saveLoan(l);
    EscrowSettingsChange on;
    on.enabled = true;
    saveEscrowSettings(id, on);
    return id;
}

/// One screen with a form: how to get there (storing what it needs first), how to start the
/// form, and the field typed into.
struct WorkCase {
    const char* name;
    std::function<QString()> seed;  // stores what the screen needs; gives the route
    std::function<void(Screen&)> start;
    const char* field;
    const char* typed;
};

QString account() {
    test::makeAccount({.isDefault = true});
    return {};
}

const QList<WorkCase>& workCases() {
    static const QList<WorkCase> cases = {
        {"accounts-new", [] { return QStringLiteral("/accounts"); },
         [](Screen& s) { s.click(QStringLiteral("addAccount")); }, "accountName", "Reserve"},
        {"accounts-edit",
         [] {
             account();
             return QStringLiteral("/accounts");
         },
         [](Screen& s) {
             Q_EMIT s.page<AccountsPage>()->table()->rowActionTriggered(
                 0, int(AccountsPage::RowActionKind::Edit));
         },
         "accountName", "Household"},
        {"contacts", [] { return QStringLiteral("/contacts"); },
         [](Screen& s) { s.click(QStringLiteral("newContact")); }, "contactName", "Rosa Diaz"},
        {"write-check",
         [] {
             account();
             return QStringLiteral("/write-check");
         },
         [](Screen&) {}, "checkPayee", "Acme Plumbing"},
        {"register-entry",
         [] {
             account();
             return QStringLiteral("/transactions");
         },
         [](Screen&) {}, "entryDescription", "Paycheck"},
        {"new-loan", [] { return QStringLiteral("/loans/new"); }, [](Screen&) {}, "principal",
         "5000"},
        {"accept-payment",
         [] {
             return QStringLiteral("/loans/payment?loan=") +
                    QString::number(saveLoan(test::sampleLoan()));
         },
         [](Screen&) {}, "paymentAmount", "100"},
        {"lender-box", [] { return QStringLiteral("/loans/statements"); }, [](Screen&) {},
         "lenderName", "Pat Lender"},
        {"escrow-bill",
         [] {
             return QStringLiteral("/loans/") + QString::number(escrowLoan()) +
                    QStringLiteral("?tab=escrow");
         },
         [](Screen& s) { s.click(QStringLiteral("addBill")); }, "billDescription", "County tax"},
        {"escrow-record",
         [] {
             return QStringLiteral("/loans/") + QString::number(escrowLoan()) +
                    QStringLiteral("?tab=escrow");
         },
         [](Screen&) {}, "recordAmount", "50"},
        {"paper-config", [] { return QStringLiteral("/paper-config"); }, [](Screen&) {},
         "offsetX", "0.35"},
    };
    return cases;
}

// Screens as opened (and forms as started) hold nothing: leaving asks nothing. Typed work asks
// "Leave without saving?"; Cancel keeps the screen, the work and the focus in the field; Leave
// goes.
TEST(Forms, TypedWorkOnEveryScreenAsksBeforeASidebarClickDropsIt) {
    for (const WorkCase& c : workCases()) {
        SCOPED_TRACE(c.name);
        test::TestEnv env;
        const QString route = c.seed();
        Screen screen(route);
        QApplication::setActiveWindow(screen.window.get());
        MainWindow* w = screen.window.get();
        c.start(screen);
        settle();
        ASSERT_FALSE(screen.page<Page>()->hasUnsavedChanges());
        Asked untouched;
        answerNext(w, false, &untouched);
        clickSidebar(w, QStringLiteral("/queue"));
        EXPECT_FALSE(untouched.seen) << "asked before leaving a form nobody typed into";
        EXPECT_EQ(w->currentRoute(), QStringLiteral("/queue"));

        screen.go(route);
        c.start(screen);
        settle();
        auto* field = screen.find<QLineEdit>(QString::fromLatin1(c.field));
        typeInto(field, QString::fromLatin1(c.typed));
        EXPECT_TRUE(screen.page<Page>()->hasUnsavedChanges());

        Asked stay;
        answerNext(w, false, &stay);
        clickSidebar(w, QStringLiteral("/queue"));
        EXPECT_TRUE(stay.seen);
        EXPECT_EQ(stay.title, QStringLiteral("Leave without saving?"));
        EXPECT_EQ(w->currentRoute(), route);
        field = screen.find<QLineEdit>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text().remove(QLatin1Char(',')),
                  QString::fromLatin1(c.typed).remove(QLatin1Char(',')));
        EXPECT_EQ(QApplication::focusWidget(), field) << "the focus went back to the typing";

        Asked leave;
        answerNext(w, true, &leave);
        clickSidebar(w, QStringLiteral("/queue"));
        EXPECT_TRUE(leave.seen);
        EXPECT_EQ(w->currentRoute(), QStringLiteral("/queue"));
        test::saveScreenshot(w, QStringLiteral("forms-left-") + QString::fromLatin1(c.name));
    }
}

TEST(Forms, SavedWorkLeavesWithoutAQuestion) {
    test::TestEnv env;
    Screen screen(QStringLiteral("/contacts"));
    QApplication::setActiveWindow(screen.window.get());
    screen.click(QStringLiteral("newContact"));
    typeInto(screen.find<QLineEdit>(QStringLiteral("contactName")), QStringLiteral("Rosa Diaz"));
    screen.click(QStringLiteral("contactSave"));
    settle();
    EXPECT_FALSE(screen.page<Page>()->hasUnsavedChanges());
    EXPECT_EQ(listContacts().size(), 1);
    Asked asked;
    answerNext(screen.window.get(), false, &asked);
    clickSidebar(screen.window.get(), QStringLiteral("/queue"));
    EXPECT_FALSE(asked.seen);
    EXPECT_EQ(screen.window->currentRoute(), QStringLiteral("/queue"));
}

// A recorded escrow entry or payment leaves the form holding what the next one starts from (its
// type and date), nothing of the one recorded, and no unsaved work.
TEST(Forms, RecordedLoanWorkKeepsTypeAndDateAndLeavesWithoutAQuestion) {
    const struct {
        const char* name;
        std::function<QString()> seed;
        const char* type;
        const char* typeLabel;
        const char* date;
        const char* amount;
        const char* memo;
        const char* record;
    } cases[] = {
        {"escrow-record",
         [] {
             return QStringLiteral("/loans/") + QString::number(escrowLoan()) +
                    QStringLiteral("?tab=escrow");
         },
         "recordType", "Opening / shortage deposit", "recordDate", "recordAmount", "recordMemo",
         "recordEscrow"},
        {"accept-payment",
         [] {
             return QStringLiteral("/loans/payment?loan=") +
                    QString::number(saveLoan(test::sampleLoan()));
         },
         "paymentType", "Extra principal", "paymentDate", "paymentAmount", "paymentMemo",
         "recordPayment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnv env;
        Screen screen(c.seed());
        QApplication::setActiveWindow(screen.window.get());
        auto* type = screen.find<QComboBox>(QString::fromLatin1(c.type));
        ASSERT_NE(type, nullptr);
        type->setCurrentIndex(type->findText(QString::fromLatin1(c.typeLabel)));
        auto* date = screen.find<QLineEdit>(QString::fromLatin1(c.date));
        auto* amount = screen.find<QLineEdit>(QString::fromLatin1(c.amount));
        auto* memo = screen.find<QLineEdit>(QString::fromLatin1(c.memo));
        typeInto(date, QStringLiteral("2024-12-20"));
        typeInto(amount, QStringLiteral("100"));
        typeInto(memo, QStringLiteral("Check 1042"));
        ASSERT_TRUE(screen.page<Page>()->hasUnsavedChanges());
        screen.click(QString::fromLatin1(c.record));
        settle();

        EXPECT_EQ(type->currentText(), QString::fromLatin1(c.typeLabel));
        EXPECT_EQ(date->text(), QStringLiteral("2024-12-20"));
        EXPECT_EQ(amount->text(), QString());
        EXPECT_EQ(memo->text(), QString());
        EXPECT_FALSE(screen.page<Page>()->hasUnsavedChanges());
        Asked asked;
        answerNext(screen.window.get(), false, &asked);
        clickSidebar(screen.window.get(), QStringLiteral("/queue"));
        EXPECT_FALSE(asked.seen);
        EXPECT_EQ(screen.window->currentRoute(), QStringLiteral("/queue"));
    }
}

// Another account on the Register or Write Check: the typed entry or check would be dropped
// (or land on the other account), so the choice asks; Cancel keeps both the account and the
// work, Switch empties the form and takes the other account.
TEST(Forms, SwitchingAccountWithTypedWorkAsksFirst) {
    const struct {
        const char* route;
        const char* picker;
        const char* field;
    } cases[] = {{"/transactions", "registerAccount", "entryDescription"},
                 {"/write-check", "checkAccount", "checkPayee"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        test::TestEnv env;
        test::makeAccount({.isDefault = true});
        test::makeAccount({.name = QStringLiteral("Savings"), .number = QStringLiteral("99887766"),
                           .routing = test::kRoutingB});
        Screen screen(QString::fromLatin1(c.route));
        MainWindow* w = screen.window.get();
        QApplication::setActiveWindow(w);
        auto* picker = screen.find<QComboBox>(QString::fromLatin1(c.picker));
        auto* field = screen.find<QLineEdit>(QString::fromLatin1(c.field));
        ASSERT_TRUE(picker && field);
        ASSERT_EQ(picker->count(), 2);

        typeInto(field, QStringLiteral("Half typed"));
        Asked stay;
        answerNext(w, false, &stay);
        picker->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(picker, Qt::Key_Down);
        settle();
        EXPECT_TRUE(stay.seen);
        EXPECT_EQ(stay.title, QStringLiteral("Switch account without saving?"));
        EXPECT_EQ(picker->currentIndex(), 0);
        EXPECT_EQ(field->text(), QStringLiteral("Half typed"));

        Asked go;
        answerNext(w, true, &go);
        picker->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(picker, Qt::Key_Down);
        settle();
        EXPECT_TRUE(go.seen);
        EXPECT_EQ(picker->currentIndex(), 1);
        EXPECT_TRUE(field->text().isEmpty());

        // Nothing typed: the account changes without a word.
        Asked none;
        answerNext(w, false, &none);
        QTest::keyClick(picker, Qt::Key_Up);
        settle();
        EXPECT_FALSE(none.seen);
        EXPECT_EQ(picker->currentIndex(), 0);
    }
}

TEST(Forms, ClosingTheWindowOrQuittingWithTypedWorkAsks) {
    test::TestEnv env;
    Screen screen(QStringLiteral("/accounts"));
    MainWindow* w = screen.window.get();
    QApplication::setActiveWindow(w);
    screen.click(QStringLiteral("addAccount"));
    typeInto(screen.find<QLineEdit>(QStringLiteral("accountName")), QStringLiteral("Reserve"));

    Asked closing;
    answerNext(w, false, &closing);
    EXPECT_FALSE(w->close());
    settle();
    EXPECT_TRUE(closing.seen);
    EXPECT_TRUE(w->isVisible());

    QSignalSpy quit(w, &MainWindow::quitRequested);
    Asked quitting;
    answerNext(w, false, &quitting);
    w->findChild<QAction*>(QStringLiteral("actionQuit"))->trigger();
    settle();
    EXPECT_TRUE(quitting.seen);
    EXPECT_EQ(quit.count(), 0);
    EXPECT_TRUE(w->isVisible());

    answerNext(w, true, &quitting);
    w->findChild<QAction*>(QStringLiteral("actionQuit"))->trigger();
    settle();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(w->isVisible());
}

// The "From" box on the three screens that print loan documents: typed letter by letter, the
// form stays open and the name keeps the focus (the first letter used to close it and hand the
// keys to the sidebar); Tab runs in reading order; Enter in any field saves and closes it.
TEST(Forms, LenderBoxStaysOpenWhileTheNameIsTypedAndSavesOnEnter) {
    for (const char* route : {"/loans/payment", "/loans/statements", "/loans/receipts"}) {
        SCOPED_TRACE(route);
        test::TestEnv env;
        Screen screen(QString::fromLatin1(route));
        MainWindow* w = screen.window.get();
        QApplication::setActiveWindow(w);
        auto* box = screen.find<LenderBox>(QStringLiteral("lenderBox"));
        auto* form = screen.find<QWidget>(QStringLiteral("lenderForm"));
        auto* name = screen.find<QLineEdit>(QStringLiteral("lenderName"));
        ASSERT_TRUE(box && form && name);
        ASSERT_TRUE(form->isVisible());
        name->setFocus(Qt::MouseFocusReason);
        for (const QChar ch : QStringLiteral("Pat Lender")) {
            // Each key goes wherever the focus is, as the user's would.
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
            settle();
            EXPECT_TRUE(form->isVisible()) << "after '" << QString(ch).toStdString() << "'";
            EXPECT_EQ(QApplication::focusWidget(), name)
                << "after '" << QString(ch).toStdString() << "'";
        }
        EXPECT_EQ(name->text(), QStringLiteral("Pat Lender"));
        EXPECT_EQ(w->currentRoute(), QString::fromLatin1(route));
        EXPECT_TRUE(screen.page<Page>()->hasUnsavedChanges());

        QStringList walked{name->objectName()};
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        EXPECT_EQ(walked, (QStringList{"lenderName", "lenderPhone", "lenderAddress1",
                                       "lenderAddress2", "lenderCity", "lenderState", "lenderZip",
                                       "lenderMessage", "lenderSave", "lenderCancel"}));

        auto* city = screen.find<QLineEdit>(QStringLiteral("lenderCity"));
        typeInto(city, QStringLiteral("Springfield"));
        QTest::keyClick(city, Qt::Key_Return);
        settle();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(loadLender().name, QStringLiteral("Pat Lender"));
        EXPECT_EQ(loadLender().city, QStringLiteral("Springfield"));
        EXPECT_FALSE(inSidebar(w, QApplication::focusWidget()));
        EXPECT_EQ(QApplication::focusWidget(), screen.find<QWidget>(QStringLiteral("lenderToggle")));
        EXPECT_FALSE(screen.page<Page>()->hasUnsavedChanges());
    }
}

TEST(Forms, LenderBoxCancelPutsTheSavedProfileBack) {
    test::TestEnv env;
    LenderProfile saved;
    saved.name = QStringLiteral("Pat Lender");
    saveLender(saved);
    Screen screen(QStringLiteral("/loans/statements"));
    QApplication::setActiveWindow(screen.window.get());
    auto* form = screen.find<QWidget>(QStringLiteral("lenderForm"));
    EXPECT_FALSE(form->isVisible());
    screen.click(QStringLiteral("lenderToggle"));
    EXPECT_TRUE(form->isVisible());
    auto* name = screen.find<QLineEdit>(QStringLiteral("lenderName"));
    typeInto(name, QStringLiteral("Someone Else"));
    EXPECT_TRUE(screen.page<Page>()->hasUnsavedChanges());
    screen.click(QStringLiteral("lenderCancel"));
    settle();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Pat Lender"));
    EXPECT_FALSE(screen.page<Page>()->hasUnsavedChanges());
    EXPECT_FALSE(inSidebar(screen.window.get(), QApplication::focusWidget()));
}

QStringList tabWalk(QWidget* from, int steps) {
    from->setFocus(Qt::MouseFocusReason);
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QStringLiteral("(none)"));
    }
    return walked;
}

TEST(Forms, AccountsFormIsWalkedByTabInReadingOrderWithSaveAndCancelLast) {
    test::TestEnv env;
    Screen screen(QStringLiteral("/accounts"));
    QApplication::setActiveWindow(screen.window.get());
    screen.click(QStringLiteral("addAccount"));
    const QStringList expected{
        "accountName",      "accountType",       "holderName",       "addCoHolder",
        "holderAddress1",   "holderAddress2",    "holderCity",       "holderState",
        "holderZip",        "holderPhone",       "bankName",         "bankWebsite",
        "printBankAddress", "printBankWebsite",  "bankAddress1",     "bankCity",
        "bankState",        "bankZip",           "routingNumber",    "fractionalRouting",
        "accountNumber",    "confirmAccountNumber", "nextCheckNumber", "openingBalance",
        "chooseSignature",  "isDefault",         "accountSave",      "accountCancel"};
    EXPECT_EQ(tabWalk(screen.find<QWidget>(QStringLiteral("accountName")), expected.size() - 1),
              expected);

    // A co-holder row takes its place between the names; Tab never leaves the form from it.
    screen.click(QStringLiteral("addCoHolder"));
    settle();
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("coHolderName_1"));
    EXPECT_EQ(tabWalk(screen.find<QWidget>(QStringLiteral("holderName")), 5),
              (QStringList{"holderName", "coHolderJoiner_1", "coHolderName_1",
                           "coHolderRemove_1", "addCoHolder", "holderAddress1"}));
}

TEST(Forms, NewLoanFormIsWalkedByTabInReadingOrder) {
    test::TestEnv env;
    Screen screen(QStringLiteral("/loans/new"));
    QApplication::setActiveWindow(screen.window.get());
    // Complete terms, so Calculate is offered and takes its place in the walk.
    typeInto(screen.find<QLineEdit>(QStringLiteral("principal")), QStringLiteral("1000"));
    typeInto(screen.find<QLineEdit>(QStringLiteral("rate")), QStringLiteral("5"));
    const QStringList expected{"borrowerName", "address1",       "address2",     "city",
                               "state",        "zip",            "phone",        "email",
                               "principal",    "rate",           "termMonths",   "dayCount",
                               "loanDate",     "firstPayment",   "monthlyPayment",
                               "calculatePayment", "loanNotes",  "createLoan",   "printSchedule"};
    EXPECT_EQ(tabWalk(screen.find<QWidget>(QStringLiteral("borrowerName")), expected.size() - 1),
              expected);
}

// The Accounts form is taller than the window: it opens with its heading and the nickname in
// view (it used to open centred on its middle), new and edit, at both sizes.
TEST(Forms, AccountsFormOpensWithItsHeadingAndFirstFieldInView) {
    for (const QSize& size : kSizes) {
        for (const bool editing : {false, true}) {
            SCOPED_TRACE(QString::number(size.width()).toStdString() + (editing ? " edit" : " new"));
            test::TestEnv env;
            for (int i = 0; i < 12; ++i)
                test::makeAccount({.name = QStringLiteral("Account %1").arg(i),
                                   .number = QString::number(10000000 + i)});
            Screen screen(QStringLiteral("/accounts"));
            MainWindow* w = screen.window.get();
            w->resize(size);
            settle();
            // From the foot of the list, where an edit of the last row starts.
            w->mainArea()->verticalScrollBar()->setValue(w->mainArea()->verticalScrollBar()->maximum());
            if (editing)
                Q_EMIT screen.page<AccountsPage>()->table()->rowActionTriggered(
                    11, int(AccountsPage::RowActionKind::Edit));
            else
                screen.click(QStringLiteral("addAccount"));
            settle();
            auto* name = screen.find<QWidget>(QStringLiteral("accountName"));
            EXPECT_TRUE(inView(w, screen.find<QWidget>(QStringLiteral("accountFormHeading"))));
            EXPECT_TRUE(inView(w, name));
            EXPECT_EQ(QApplication::focusWidget(), name);
            test::saveScreenshot(w, QStringLiteral("forms-accounts-%1-%2")
                                        .arg(editing ? QStringLiteral("edit")
                                                     : QStringLiteral("new"))
                                        .arg(size.width()));
        }
    }
}

// A confirmation covers the whole window: the sidebar and the menu bar take no click while it
// is open. The Backup screen builds its restore question with the screen, before the shell
// puts the screen in the window (it used to dim only the screen); the Contacts screen asks
// with the screen shown.
void expectCoversWindow(MainWindow* w, ConfirmDialog* d, const QString& route) {
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->isOpen());
    EXPECT_EQ(d->parentWidget(), w);
    EXPECT_EQ(d->geometry(), w->rect());
    EXPECT_FALSE(w->sidebar()->isEnabled());
    EXPECT_FALSE(w->menuBar()->isEnabled());
    QTest::mouseClick(w->sidebar()->entryButton(QStringLiteral("/queue")), Qt::LeftButton);
    settle();
    EXPECT_EQ(w->currentRoute(), route);
    EXPECT_TRUE(d->isOpen());
}

TEST(Forms, ConfirmationCoversTheWholeWindowAndBlocksTheSidebarAndMenus) {
    test::TestEnv env;
    Contact c = newContact();
    c.name = QStringLiteral("Rosa Diaz");
    saveContact(c);
    Screen screen(QStringLiteral("/backup"));
    MainWindow* w = screen.window.get();
    QApplication::setActiveWindow(w);
    QPointer<ConfirmDialog> restore = screen.page<Page>()->findChild<ConfirmDialog*>();
    ASSERT_FALSE(restore.isNull());
    restore->setOpen(true);
    settle();
    test::saveScreenshot(w, QStringLiteral("forms-confirm-covers-window"));
    expectCoversWindow(w, restore, QStringLiteral("/backup"));
    restore->setOpen(false);
    settle();
    EXPECT_TRUE(w->sidebar()->isEnabled());
    EXPECT_TRUE(w->menuBar()->isEnabled());
    EXPECT_FALSE(inSidebar(w, QApplication::focusWidget()));
    // Moved onto the window, the question still goes with its screen.
    screen.go(QStringLiteral("/contacts"));
    settle();
    EXPECT_TRUE(restore.isNull());

    auto* table = screen.find<DataTable>(QStringLiteral("contactsTable"));
    Q_EMIT table->rowActionTriggered(0, int(ContactsPage::RowActionKind::Delete));
    settle();
    const QPointer<ConfirmDialog> remove = openDialog(w);
    expectCoversWindow(w, remove, QStringLiteral("/contacts"));
    QTest::mouseClick(remove->findChild<QPushButton*>(QStringLiteral("confirmCancel")),
                      Qt::LeftButton);
    settle();
    EXPECT_TRUE(remove.isNull() || !remove->isOpen());
    EXPECT_TRUE(w->sidebar()->isEnabled());
    EXPECT_FALSE(inSidebar(w, QApplication::focusWidget()));
}

// After a navigation the keys go to the new screen, never to the sidebar entry that was
// clicked (where a Space typed next would open another screen).
TEST(Forms, NavigationGivesTheNewScreenTheFocus) {
    test::TestEnv env;
    test::makeAccount({.isDefault = true});
    Screen screen(QStringLiteral("/"));
    MainWindow* w = screen.window.get();
    QApplication::setActiveWindow(w);
    for (const NavEntry& e : navEntries()) {
        SCOPED_TRACE(e.path.toStdString());
        clickSidebar(w, e.path);
        screen.settle();
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QWidget* shown = w->currentScreen();
        EXPECT_TRUE(focus == shown || shown->isAncestorOf(focus)) << focus->objectName().toStdString();
        EXPECT_FALSE(inSidebar(w, focus));
    }
}

// A focused primary button shows a ring: drawn focused, it looks different from unfocused.
TEST(Forms, FocusedPrimaryButtonIsVisiblyDifferent) {
    test::TestEnv env;
    Screen screen(QStringLiteral("/accounts"));
    QApplication::setActiveWindow(screen.window.get());
    screen.click(QStringLiteral("addAccount"));
    auto* save = screen.find<QPushButton>(QStringLiteral("accountSave"));
    screen.find<QWidget>(QStringLiteral("accountName"))->setFocus();
    settle();
    const QImage plain = save->grab().toImage();
    save->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(save->hasFocus());
    const QImage focused = save->grab().toImage();
    ASSERT_EQ(plain.size(), focused.size());
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != focused.pixel(x, y)) ++differing;
    // A ring around the button, not a pixel or two.
    EXPECT_GT(differing, plain.width() + plain.height());
}

}  // namespace
}  // namespace tallivo
