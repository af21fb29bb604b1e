// The small behaviours a user feels at once, through the real main window: Escape and Enter in
// the forms, counts with thousands separators, the empty lines of a search and of a dashboard
// with only inactive accounts, a signature file that is no image, the full-screen key, and
// buttons that stay where the pointer is while messages come and go.

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "check_road_support.h"
#include "loan_payment_support.h"
#include "screen_fit.h"
#include "ui/pages/backup_page.h"
#include "ui/pages/loan_detail_page.h"
#include "ui/pages/transactions_page.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

using test::Screen;

// Clears the field by selecting all and pressing Backspace, then types the text key by key so the
// screen's edit handlers run as they would for a user. ASSERT_NE returns from this helper only, so
// the caller goes on after a missing field.
void typeInto(Screen& s, const char* field, const QString& text) {
    auto* e = s.find<QLineEdit>(QLatin1String(field));
    ASSERT_NE(e, nullptr);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    if (!text.isEmpty()) QTest::keyClicks(e, text);
    QApplication::processEvents();
}

/// Where a widget stands in the window.
QPoint at(Screen& s, const char* name) {
    // A missing widget gives (-1, -1), so the position checks fail instead of crashing.
    QWidget* w = s.find<QWidget>(QLatin1String(name));
    return w ? w->mapTo(s.window.get(), QPoint(0, 0)) : QPoint(-1, -1);
}

// The fixture's TestEnv is built before each test body and destroyed after it, so every TEST_F
// starts from its own environment.
class SmallThings : public ::testing::Test {
protected:
    test::TestEnv env;
};

TEST(Counts, HaveThousandsSeparators) {
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1500, "-1,500"}};
    for (const auto& c : cases) EXPECT_EQ(countText(c.n), QLatin1String(c.text)) << c.n;
    // Other register entries are the total entries less the checks: 12000 - 1234 gives 10,766.
    EXPECT_EQ(BackupPage::countsLine({2, 1234, 12000, 3, 4567, 1001}),
              QStringLiteral("2 bank accounts · 1,234 checks · 10,766 other register entries · "
                             "3 loans · 4,567 loan entries · 1,001 contacts"));
    EXPECT_EQ(TransactionsPage::deletedNotice({2500, {}}), QStringLiteral("Deleted 2,500 entries."));
}

TEST_F(SmallThings, EscapeClosesTheBillFormAndTakesItsMessageAlong) {
    const qint64 loan = test::makeLoan({.escrowMonthly = 10000});
    Screen s(QStringLiteral("/loans/") + QString::number(loan) + QStringLiteral("?tab=escrow"));
    s.click(QStringLiteral("addBill"));
    QApplication::processEvents();
    QWidget* form = s.find<QWidget>(QStringLiteral("billForm"));
    ASSERT_TRUE(form->isVisible());
    // Saving the empty form fills the escrow error, which Escape must then clear along with the
    // form.
    s.click(QStringLiteral("saveBill"));
    auto* error = s.find<MessageArea>(QStringLiteral("escrowError"));
    EXPECT_EQ(error->text(), QStringLiteral("Description is required"));
    auto* description = s.find<QLineEdit>(QStringLiteral("billDescription"));
    description->setFocus();
    QTest::keyClick(description, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(error->text(), QString());
    // Focus goes back to the button that opened the form.
    EXPECT_TRUE(s.find<QWidget>(QStringLiteral("addBill"))->hasFocus());
}

TEST_F(SmallThings, EnterInEitherBackupPassphraseFieldMakesTheBackup) {
    const QString pass = QStringLiteral("correct horse battery");
    for (const char* field : {"backupPassphrase", "backupPassphraseAgain"}) {
        SCOPED_TRACE(field);
        Screen s(QStringLiteral("/backup"));
        s.click(QStringLiteral("backupNow"));
        typeInto(s, "backupPassphrase", pass);
        typeInto(s, "backupPassphraseAgain", pass);
        // Only the dialogs asked during this Enter count, and the queued empty answer is what the
        // save dialog receives.
        env.dialogs.asked.clear();
        env.dialogs.saveAnswers.push_back(std::nullopt);
        auto* e = s.find<QLineEdit>(QLatin1String(field));
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Return);
        auto* page = s.page<BackupPage>();
        // The backup runs until the page stops being busy, allowing up to 60 seconds.
        ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }, 60000));
        EXPECT_EQ(env.dialogs.asked.value(0), QStringLiteral("Save backup"));
    }
}

TEST_F(SmallThings, EnterInTheFirstPassphraseFieldGoesOnWhileTheSecondIsEmpty) {
    Screen s(QStringLiteral("/backup"));
    s.click(QStringLiteral("backupNow"));
    typeInto(s, "backupPassphrase", QStringLiteral("correct horse battery"));
    // With the second field empty, Enter only moves on: focus passes to that field and no dialog
    // is asked.
    QTest::keyClick(s.find<QLineEdit>(QStringLiteral("backupPassphrase")), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(s.find<QLineEdit>(QStringLiteral("backupPassphraseAgain"))->hasFocus());
    EXPECT_TRUE(env.dialogs.asked.isEmpty());
}

TEST_F(SmallThings, BackupButtonsStayPutWhileMessagesAndTheRuleComeAndGo) {
    // The window is tried at its default size and at its minimum size.
    for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
        SCOPED_TRACE(size.width());
        Screen s(QStringLiteral("/backup"));
        s.window->resize(size);
        s.click(QStringLiteral("backupNow"));
        QApplication::processEvents();
        const char* buttons[] = {"backupSave", "backupCancel", "chooseBackupFile"};
        QList<QPoint> before;
        for (const char* b : buttons) before << at(s, b);
        // Compares each button's position in the window with the one taken after the form opened.
        // Two event passes let the layouts settle first.
        const auto expectStill = [&](const char* after) {
            QApplication::processEvents();
            QApplication::processEvents();
            for (int i = 0; i < 3; ++i) EXPECT_EQ(at(s, buttons[i]), before[i]) << buttons[i] << " after " << after;
        };
        // The live rule under the first field: a short passphrase shows it, a good one hides it.
        typeInto(s, "backupPassphrase", QStringLiteral("short"));
        // The rule's text belongs to the FormField that holds the line edit.
        auto* rule = qobject_cast<FormField*>(
            s.find<QLineEdit>(QStringLiteral("backupPassphrase"))->parentWidget());
        ASSERT_NE(rule, nullptr);
        EXPECT_FALSE(rule->problem().isEmpty());
        expectStill("the rule appeared");
        typeInto(s, "backupPassphrase", QStringLiteral("correct horse battery"));
        expectStill("the rule went");
        typeInto(s, "backupPassphraseAgain", QStringLiteral("something else entirely"));
        // Saving with passphrases that differ puts the mismatch message in backupError.
        s.click(QStringLiteral("backupSave"));
        EXPECT_EQ(s.find<MessageArea>(QStringLiteral("backupError"))->text(),
                  QStringLiteral("The two passphrases do not match"));
        expectStill("an error appeared");
        test::saveScreenshot(s.window.get(),
                             QStringLiteral("backup-message-%1").arg(size.width()));
        // Making the second field match again clears the error without another click.
        typeInto(s, "backupPassphraseAgain", QStringLiteral("correct horse battery"));
        EXPECT_EQ(s.find<MessageArea>(QStringLiteral("backupError"))->text(), QString());
        expectStill("the error went");
    }
}

TEST_F(SmallThings, ARegisterSearchWithoutMatchesSaysSo) {
    const qint64 a = test::makeAccount({.isDefault = true});
    Screen s(QStringLiteral("/transactions"));
    auto* table = s.page<TransactionsPage>()->table();
    s.settle();
    // With no entries at all, the empty line says there are none yet.
    EXPECT_EQ(table->emptyText(), QStringLiteral("No transactions yet"));
    test::addCheck(a, QStringLiteral("Acme"), 1500);
    // go rebuilds the register so the new check is listed. The page and its table are new, so the
    // table is fetched again after the search.
    s.go(QStringLiteral("/transactions"));
    typeInto(s, "registerSearch", QStringLiteral("zzzz"));
    s.settle();
    table = s.page<TransactionsPage>()->table();
    EXPECT_EQ(table->model()->rowCount(), 0);
    EXPECT_TRUE(table->showsEmptyText());
    // A search that hides every row gets its own empty line.
    EXPECT_EQ(table->emptyText(), QStringLiteral("No matching transactions"));
    typeInto(s, "registerSearch", QString());
    s.settle();
    EXPECT_EQ(table->model()->rowCount(), 1);
}

// Each case needs a fresh environment, so a TestEnv is made inside the loop rather than by a
// fixture.
TEST(Dashboard, WithOnlyInactiveAccountsDoesNotSayThereAreNone) {
    const struct {
        bool inactive;
        const char* line;
    } cases[] = {{false, "No accounts yet. "}, {true, "No active accounts. "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        test::TestEnv env;
        // Making the one account inactive checks that the dashboard tells no active accounts apart
        // from no accounts at all.
        if (c.inactive) setAccountActive(test::makeAccount({}), false);
        Screen s(QStringLiteral("/"));
        EXPECT_EQ(s.find<QLabel>(QStringLiteral("noAccountsText"))->text(), QLatin1String(c.line));
    }
}

TEST_F(SmallThings, ASignatureFileThatIsNoImageIsRefused) {
    // A text file with a .png name, so the refusal must rest on the file's contents, not its
    // extension.
    const QString fake = env.root.filePath(QStringLiteral("signature.png"));
    {
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Dear bank, this is my signature.\n");
    }
    const QString real = env.root.filePath(QStringLiteral("real.png"));
    QImage img(120, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(real));

    Screen s(QStringLiteral("/accounts"));
    s.click(QStringLiteral("addAccount"));
    // Queued answers are what the open-file dialog returns on the next choose click.
    env.dialogs.openAnswers.push_back(fake);
    s.click(QStringLiteral("chooseSignature"));
    QApplication::processEvents();
    EXPECT_EQ(s.find<MessageArea>(QStringLiteral("accountError"))->text(),
              QStringLiteral("Signature must be an image"));
    EXPECT_EQ(s.find<QLabel>(QStringLiteral("signatureFile"))->text(),
              QStringLiteral("No image chosen"));
    // A refused file leaves the no-image line and no preview.
    EXPECT_FALSE(s.find<QLabel>(QStringLiteral("signaturePreview"))->isVisible());

    env.dialogs.openAnswers.push_back(real);
    s.click(QStringLiteral("chooseSignature"));
    QApplication::processEvents();
    EXPECT_EQ(s.find<MessageArea>(QStringLiteral("accountError"))->text(), QString());
    // Only the file name is shown, not its full path.
    EXPECT_EQ(s.find<QLabel>(QStringLiteral("signatureFile"))->text(), QStringLiteral("real.png"));
    EXPECT_TRUE(s.find<QLabel>(QStringLiteral("signaturePreview"))->isVisible());
}

TEST_F(SmallThings, TheLedgerWithEscrowShowsOneWholeFigureToACellAndItsCsvKeepsEveryColumn) {
    const qint64 loan = test::makeLoan({.escrowMonthly = 25000});
    Screen s(QStringLiteral("/loans/") + QString::number(loan));
    // The same screen is checked at the default and the minimum window size.
    for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
        SCOPED_TRACE(size.width());
        s.window->resize(size);
        test::settleLayout();
        auto* table = s.find<DataTable>(QStringLiteral("loanTable"));
        const QAbstractItemModel* m = table->model();
        QStringList shown;
        for (int c = 0; c < m->columnCount(); ++c) {
            if (table->isColumnHidden(c)) continue;
            const QString heading = m->headerData(c, Qt::Horizontal).toString();
            // With no multi-line headings and no StackedUnderRole columns, each visible cell shows
            // a single figure at both sizes.
            EXPECT_FALSE(heading.contains(QLatin1Char('\n'))) << heading.toStdString();
            EXPECT_FALSE(m->headerData(c, Qt::Horizontal, TextTableModel::StackedUnderRole).isValid())
                << heading.toStdString();
            shown << heading;
        }
        // What a payment did: always in view.
        for (const char* must : {"Date", "Description", "P&I paid", "Escrow", "Principal bal."})
            EXPECT_TRUE(shown.contains(QLatin1String(must))) << must;
        test::expectTablesFit(s.window.get(), QStringLiteral("ledger with escrow"));
        test::saveScreenshot(s.window.get(),
                             QStringLiteral("ledger-escrow-%1").arg(size.width()));
    }
    // The CSV's header line must name every ledger column, including any the table leaves out for
    // width, matched without regard to case.
    const QString csv = s.page<LoanDetailPage>()->csvText();
    for (const char* heading : {"Interest charged", "P&I payment", "Escrow", "Total paid",
                                "To interest", "To principal", "Principal balance",
                                "Interest balance"})
        EXPECT_TRUE(csv.section(QLatin1Char('\n'), 0, 0).contains(QLatin1String(heading),
                                                                  Qt::CaseInsensitive))
            << heading;
}

#ifndef Q_OS_MACOS
// The preprocessor guard leaves this test out on macOS. Elsewhere the menu action carries F11, and
// the key toggles full screen on and off.
TEST_F(SmallThings, FullScreenShowsF11InTheMenuAndAnswersIt) {
    Screen s(QStringLiteral("/"));
    auto* full = s.window->findChild<QAction*>(QStringLiteral("actionFullScreen"));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->shortcut(), QKeySequence(Qt::Key_F11));
    // The window is activated so the key presses reach its shortcut.
    s.window->activateWindow();
    QApplication::processEvents();
    QTest::keyClick(s.window.get(), Qt::Key_F11);
    QApplication::processEvents();
    EXPECT_TRUE(s.window->isFullScreen());
    QTest::keyClick(s.window.get(), Qt::Key_F11);
    QApplication::processEvents();
    EXPECT_FALSE(s.window->isFullScreen());
}
#endif

}  // namespace
}  // namespace tallivo
