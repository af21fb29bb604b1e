// The Write Check screen through the real main window: the on-screen check, the save checks,
// Add to queue and Print now with the real renderer, document output and recording opener.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include "check_road_support.h"
#include "checks/paper_config.h"
#include "contacts/contacts.h"
#include "core/banking/amount_words.h"
#include "support/pdf_text.h"
#include "ui/pages/write_check_page.h"
#include "ui/widgets/check_preview.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

using test::makeAccount;

// Tests make their accounts, contacts, paper settings and env paths before calling open(), because
// the screen reads them when it is built; the background test resets and reopens the screen for
// each paper setting.
class WriteCheckScreen : public ::testing::Test {
protected:
    // A fatal assertion inside a void helper only leaves open() itself, so a test that calls
    // open() keeps running after this check fails.
    void open() {
        screen = std::make_unique<test::Screen>(QStringLiteral("/write-check"));
        ASSERT_NE(page(), nullptr);
    }
    WriteCheckPage* page() const { return screen->page<WriteCheckPage>(); }
    // On the screen shown without an active account this is null (see
    // WithoutAnActiveAccountOnlyTheLinkShows), so type() and fill() must not be used there.
    CheckPreview* preview() const { return page()->preview(); }
    // An empty string means the message area shows nothing, which is how the tests tell a refusal
    // from a success.
    QString error() const {
        return screen->find<MessageArea>(QStringLiteral("writeCheckError"))->text();
    }
    QString notice() const {
        return screen->find<MessageArea>(QStringLiteral("writeCheckNotice"))->text();
    }
    // selectAll() makes the typed keys replace the old text rather than add to it; empty text is
    // sent as one Backspace, which deletes the selection, so for example a date field holding
    // 2025-03-01 ends empty.
    void type(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, text);
    }
    // The memo is typed only when one is given, so an omitted memo leaves whatever the field
    // already holds.
    void fill(const QString& payee, const QString& amount, const QString& memo = QString()) {
        type(preview()->payeeField(), payee);
        type(preview()->amountField(), amount);
        if (!memo.isEmpty()) type(preview()->memoField(), memo);
    }
    // The save finishes after the click returns, so this polls isBusy() until it clears; if it
    // never clears, the fatal assertion ends only this helper.
    void clickAndWait(const QString& button) {
        screen->click(button);
        ASSERT_TRUE(test::waitUntil([&] { return !page()->isBusy(); }));
    }

    // Holds the test clock, paths and the recording file opener; tests change env.paths before
    // open() to point the screen at missing resources or an unwritable temp path.
    test::TestEnv env;
    // Held by pointer so a test can reset() it to close the window and open a fresh one.
    std::unique_ptr<test::Screen> screen;
};

// A fresh default account starts at check 1001; after Add to queue the saved row keeps 1001, the
// screen moves to 1002, the fields clear and the typed date stays.
TEST_F(WriteCheckScreen, AddToQueueShowsTheNextNumberAndKeepsTheDate) {
    // Kept to list only this account's queued rows below.
    const qint64 acc = makeAccount({.isDefault = true});
    open();
    EXPECT_EQ(preview()->numberText(), QStringLiteral("1001"));
    EXPECT_EQ(preview()->dateField()->isoDate(), QStringLiteral("2025-03-01"));
    // The check number 1001 appears zero-padded to six digits, 001001, at the start of the
    // expected MICR text.
    EXPECT_EQ(preview()->micrText(), QStringLiteral("⑈001001⑈ ⑆021000021⑆ 123456789⑈"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("checkAccount"))->currentText(),
              QStringLiteral("Operating ···6789"));
    EXPECT_TRUE(screen->find<QCheckBox>(QStringLiteral("savePayees"))->isChecked());

    // Replaces the default date so the test can tell the kept date from the default one after
    // saving.
    type(preview()->dateField(), QStringLiteral("2025-03-15"));
    // The payee has spaces on both sides to show they are trimmed; 12.5 is 1250 cents, and the
    // words line reads twelve dollars and 50/100.
    fill(QStringLiteral("  Acme Supply  "), QStringLiteral("12.5"), QStringLiteral("Invoice 7"));
    // Whole dollars in words, cents as a two-digit fraction of 100, then 60 asterisks of padding.
    EXPECT_EQ(preview()->wordsText(),
              QStringLiteral("Twelve and 50/100 ") + QString(60, QLatin1Char('*')));
    test::saveScreenshot(screen->window.get(), QStringLiteral("write-check-blue"));

    // The notice and the cleared fields are read only after the save has ended.
    clickAndWait(QStringLiteral("addToQueue"));
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(notice(), QStringLiteral("Added to print queue."));
    EXPECT_EQ(preview()->numberText(), QStringLiteral("1002"));
    EXPECT_EQ(preview()->payeeField()->value(), QString());
    EXPECT_EQ(preview()->amountField()->text(), QString());
    EXPECT_EQ(preview()->memoField()->text(), QString());
    EXPECT_EQ(preview()->dateField()->isoDate(), QStringLiteral("2025-03-15"));
    EXPECT_EQ(preview()->wordsText(), QString());

    // Only queued rows of this account are listed.
    const QList<Transaction> queued = listTransactions({acc, EntryStatus::Queued, {}});
    ASSERT_EQ(queued.size(), 1);
    const Transaction& t = queued[0];
    EXPECT_EQ(t.check_number, 1001);
    EXPECT_EQ(t.payee, QStringLiteral("Acme Supply"));  // trimmed
    EXPECT_EQ(t.memo, QStringLiteral("Invoice 7"));
    EXPECT_EQ(t.date, QStringLiteral("2025-03-15"));
    // 12.5 typed gives 1250 cents: dollars times 100 plus the 50 cents.
    EXPECT_EQ(t.amount_cents, 1250);
    EXPECT_EQ(t.category, QString());
    // The tick box was on: the payee became a contact and the check points at it.
    const QList<Contact> contacts = listContacts();
    // The save created exactly one contact, named like the trimmed payee.
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].name, QStringLiteral("Acme Supply"));
    EXPECT_EQ(t.contact_id, contacts[0].id);
    // One check_created audit entry and no document opened: Add to queue writes no file.
    EXPECT_EQ(test::auditCount(QStringLiteral("check_created")), 1);
    EXPECT_TRUE(env.opener.files.isEmpty());
}

// The cases share one screen: fill() retypes payee and amount each time, and the error read after
// each click must be that case's message.
TEST_F(WriteCheckScreen, SaveChecksRefuseWithTheirMessagesAndWriteNothing) {
    makeAccount({.isDefault = true});
    open();
    struct Case {
        QString payee, amount, message;
    };
    const QString noAmount = QStringLiteral("Enter an amount greater than zero");
    // Blank or missing payee, then empty, zero, negative and three-decimal amounts, then
    // 1,000,000,000.00, one dollar above the largest accepted 999,999,999.99.
    for (const Case& c :
         {Case{"   ", "10.00", "Payee is required"}, Case{"", "10.00", "Payee is required"},
          Case{"Acme", "", noAmount}, Case{"Acme", "0", noAmount}, Case{"Acme", "0.00", noAmount},
          Case{"Acme", "-5", noAmount}, Case{"Acme", "1.234", noAmount},
          Case{"Acme", "1,000,000,000.00", "Amount too large for a check"}}) {
        fill(c.payee, c.amount);
        // A plain click, not clickAndWait: a refusal must show its message before the click
        // returns.
        screen->click(QStringLiteral("addToQueue"));
        EXPECT_EQ(error(), c.message) << c.payee.toStdString() << "|" << c.amount.toStdString();
        // What was typed stays.
        EXPECT_EQ(preview()->amountField()->text(), c.amount);
    }
    // The words line stays empty for an amount the check cannot carry.
    EXPECT_EQ(preview()->wordsText(), QString());
    // No row saved and the account's next number is still 1001, so a refused save uses up no check
    // number.
    EXPECT_TRUE(listTransactions().isEmpty());
    EXPECT_EQ(getAccount(listAccounts().first().id)->next_check_number, 1001);
}

// An empty date, a calendar date that does not exist (30 February) and text that is no date are
// each refused by Print now with one shared message.
TEST_F(WriteCheckScreen, EmptyOrImpossibleDateIsRefused) {
    makeAccount({.isDefault = true});
    open();
    for (const QString& date : {QString(), QStringLiteral("2025-02-30"), QStringLiteral("soon")}) {
        // An empty date is typed as one Backspace over the selected default date.
        type(preview()->dateField(), date);
        fill(QStringLiteral("Acme"), QStringLiteral("10.00"));
        screen->click(QStringLiteral("printNow"));
        EXPECT_EQ(error(), QStringLiteral("Enter a valid date for the check"))
            << date.toStdString();
    }
    EXPECT_TRUE(listTransactions().isEmpty());
}

// 999,999,999.99 is 99,999,999,999 cents; wordsLine refuses 100,000,000,000 cents, one cent more,
// so this is the largest amount that saves.
TEST_F(WriteCheckScreen, LargestAmountSavesWithItsWords) {
    makeAccount({.isDefault = true});
    open();
    fill(QStringLiteral("Big Deal"), QStringLiteral("999,999,999.99"));
    // amountInWords takes cents, and the words line starts with its text for that amount.
    EXPECT_TRUE(preview()->wordsText().startsWith(amountInWords(99'999'999'999)));
    clickAndWait(QStringLiteral("addToQueue"));
    EXPECT_EQ(error(), QString());
    ASSERT_EQ(listTransactions().size(), 1);
    EXPECT_EQ(listTransactions().first().amount_cents, 99'999'999'999);
}

// Each case lists the characters the check cannot print, separated by spaces, or refuses a payee
// of 40 W or a memo of 60 M as too long to fit.
TEST_F(WriteCheckScreen, TextThatWouldMisprintIsRefusedBeforeSaving) {
    makeAccount({.isDefault = true});
    open();
    struct Case {
        QString payee, memo, message;
    };
    for (const Case& c :
         {Case{QStringLiteral("山田 Taro"), QString(),
               QStringLiteral("The payee has characters that cannot be printed: 山 田")},
          Case{QStringLiteral("Acme"), QStringLiteral("Rent 東"),
               QStringLiteral("The memo has characters that cannot be printed: 東")},
          Case{QString(40, u'W'), QString(),
               QStringLiteral("The payee is too long to fit on the check")},
          Case{QStringLiteral("Acme"), QString(60, u'M'),
               QStringLiteral("The memo is too long to fit on the check")}}) {
        // Set rather than typed: the test keyboard has only ASCII keys.
        preview()->payeeField()->setValue(c.payee);
        // An empty memo for the payee cases clears the memo left by the case before.
        preview()->memoField()->setText(c.memo);
        type(preview()->amountField(), QStringLiteral("10.00"));
        screen->click(QStringLiteral("addToQueue"));
        EXPECT_EQ(error(), c.message);
        // The payee field keeps what was set, refused or not.
        EXPECT_EQ(preview()->payeeField()->value(), c.payee);  // kept as typed
    }
    // The screen is left showing the last refusal, the memo that is too long.
    test::saveScreenshot(screen->window.get(), QStringLiteral("write-check-memo-too-long"));
    EXPECT_TRUE(listTransactions().isEmpty());

    // Names from other scripts that the check can print go through and print as typed.
    preview()->payeeField()->setValue(QStringLiteral("Łukasz Đặng"));
    // Clears the 60-character memo from the last case so it cannot block this print.
    preview()->memoField()->setText(QString());
    clickAndWait(QStringLiteral("printNow"));
    EXPECT_EQ(error(), QString());
    ASSERT_EQ(env.opener.files.size(), 1);
    // The payee must come out in the document's text as set, accents and all.
    const test::PdfText text = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    EXPECT_TRUE(text.pageText(0).contains(QStringLiteral("Łukasz Đặng")));
}

// Print now makes the screen busy at once; a second click while busy finds the buttons disabled,
// so exactly one check and one document come of it.
TEST_F(WriteCheckScreen, PrintNowOpensTheCheckAndMarksItPrinted) {
    makeAccount({.isDefault = true});
    open();
    fill(QStringLiteral("Printed Payee"), QStringLiteral("1,234.56"), QStringLiteral("March"));
    screen->click(QStringLiteral("printNow"));
    // Busy from the click until the save ends: one click makes one check.
    EXPECT_TRUE(page()->isBusy());
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("printNow"))->isEnabled());
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("addToQueue"))->isEnabled());
    // This click lands on a disabled button; the single row and single file below show it made
    // nothing.
    screen->click(QStringLiteral("printNow"));
    ASSERT_TRUE(test::waitUntil([&] { return !page()->isBusy(); }));
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("printNow"))->isEnabled());

    EXPECT_EQ(error(), QString());
    EXPECT_EQ(notice(), QStringLiteral("Check #1001 printed."));
    ASSERT_EQ(env.opener.files.size(), 1);
    // The file is named check-<number>-<test clock in milliseconds>.pdf and is written to the env
    // temp directory.
    EXPECT_EQ(QFileInfo(env.opener.files[0]).fileName(),
              QStringLiteral("check-1001-") + QString::number(env.clock.now.toMSecsSinceEpoch()) +
                  QStringLiteral(".pdf"));
    EXPECT_EQ(QFileInfo(env.opener.files[0]).absolutePath(), QDir(env.paths.temp).absolutePath());
    const QList<Transaction> all = listTransactions();
    ASSERT_EQ(all.size(), 1);
    // A successful print marks the row Printed with a printed time and one check_printed audit
    // entry.
    EXPECT_EQ(all[0].status, EntryStatus::Printed);
    EXPECT_TRUE(all[0].printed_at.has_value());
    EXPECT_EQ(test::auditCount(QStringLiteral("check_printed")), 1);
    // The screen has moved on to the next number.
    EXPECT_EQ(preview()->numberText(), QStringLiteral("1002"));

    const QByteArray pdf = test::fileBytes(env.opener.files[0]);
    const test::PdfText text = test::extractPdfText(pdf);
    const QString page0 = text.pageText(0);
    EXPECT_TRUE(page0.contains(QStringLiteral("Printed Payee")));
    // The amount is printed with its thousands separator between two asterisks on each side.
    EXPECT_TRUE(page0.contains(QStringLiteral("**1,234.56**")));
    // The default date 2025-03-01 is printed as 03/01/2025.
    EXPECT_TRUE(page0.contains(QStringLiteral("03/01/2025")));
    // At least one TrueType font in the document must be embedded.
    bool embedded = false;
    for (const auto& f : test::pdfFonts(pdf))
        if (f.type.contains(QStringLiteral("TrueType")) && f.embedded) embedded = true;
    EXPECT_TRUE(embedded);
}

TEST_F(WriteCheckScreen, PrintNowWithTheMicrFontMissingSaysFallbackUsed) {
    makeAccount({.isDefault = true});
    // Resources point at a path under the test root that the test never creates, so the MICR font
    // cannot be loaded.
    env.paths.resources = env.root.filePath(QStringLiteral("no-resources"));
    open();
    fill(QStringLiteral("Fallback"), QStringLiteral("10.00"));
    clickAndWait(QStringLiteral("printNow"));
    // The print still succeeds and the notice adds a note that a fallback font was used.
    EXPECT_EQ(notice(), QStringLiteral("Check #1001 printed. (MICR font missing - fallback used)"));
    EXPECT_EQ(listTransactions().first().status, EntryStatus::Printed);
}

// The row is saved as queued before the document is written; when writing fails it stays queued
// with no check_printed entry, and the fields keep what was typed.
TEST_F(WriteCheckScreen, FailedOutputLeavesTheCheckQueuedAndTheFieldsAsTyped) {
    makeAccount({.isDefault = true});
    // A temporary "directory" that is a file: the document cannot be written.
    const QString blocker = env.root.filePath(QStringLiteral("not-a-dir"));
    // Creates an empty file where the temp directory should be, so nothing can be written inside
    // it.
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    env.paths.temp = blocker;
    open();
    fill(QStringLiteral("Stays Queued"), QStringLiteral("10.00"), QStringLiteral("m"));
    clickAndWait(QStringLiteral("printNow"));
    EXPECT_FALSE(error().isEmpty());
    EXPECT_EQ(notice(), QString());
    EXPECT_EQ(preview()->payeeField()->value(), QStringLiteral("Stays Queued"));
    EXPECT_EQ(preview()->amountField()->text(), QStringLiteral("10.00"));
    const QList<Transaction> all = listTransactions();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].status, EntryStatus::Queued);
    EXPECT_EQ(test::auditCount(QStringLiteral("check_printed")), 0);
    // The number shown is the one the next attempt takes.
    EXPECT_EQ(preview()->numberText(), QStringLiteral("1002"));
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("printNow"))->isEnabled());
}

// Picking a suggestion sets the chosen contact; typing more onto the payee clears it, and with
// savePayees off no contact is made or linked.
TEST_F(WriteCheckScreen, ChosenContactIsForgottenWhenThePayeeIsEdited) {
    makeAccount({.isDefault = true});
    Contact c = newContact();
    c.name = QStringLiteral("Zed Contractor");
    const qint64 contact = saveContact(c);
    open();
    ContactPicker* payee = preview()->payeeField();
    payee->setFocus();
    QTest::keyClicks(payee, QStringLiteral("Zed"));
    // The suggestions fill in later, so the test polls until exactly one match is listed.
    ASSERT_TRUE(test::waitUntil([&] { return payee->suggestions().size() == 1; }));
    QTest::keyClick(payee, Qt::Key_Down);
    QTest::keyClick(payee, Qt::Key_Return);
    EXPECT_EQ(payee->value(), QStringLiteral("Zed Contractor"));
    EXPECT_EQ(page()->chosenContactId(), contact);

    // keyClicks adds at the cursor, so the payee becomes "Zed Contractor Jr".
    QTest::keyClicks(payee, QStringLiteral(" Jr"));
    EXPECT_FALSE(page()->chosenContactId().has_value());
    // With the tick box off and no contact chosen, the check has no contact.
    screen->find<QCheckBox>(QStringLiteral("savePayees"))->setChecked(false);
    type(preview()->amountField(), QStringLiteral("5"));
    clickAndWait(QStringLiteral("addToQueue"));
    ASSERT_EQ(listTransactions().size(), 1);
    EXPECT_FALSE(listTransactions().first().contact_id.has_value());
    // Still the one contact made before the screen opened.
    EXPECT_EQ(listContacts().size(), 1);
}

// A chosen contact is linked to the check, and with savePayees on (its default) no second contact
// is created for the same name.
TEST_F(WriteCheckScreen, ChosenContactIsLinked) {
    makeAccount({.isDefault = true});
    Contact c = newContact();
    c.name = QStringLiteral("Zed Contractor");
    const qint64 contact = saveContact(c);
    open();
    ContactPicker* payee = preview()->payeeField();
    payee->setFocus();
    QTest::keyClicks(payee, QStringLiteral("Zed"));
    ASSERT_TRUE(test::waitUntil([&] { return payee->suggestions().size() == 1; }));
    QTest::keyClick(payee, Qt::Key_Down);
    QTest::keyClick(payee, Qt::Key_Return);
    type(preview()->amountField(), QStringLiteral("5"));
    clickAndWait(QStringLiteral("addToQueue"));
    EXPECT_EQ(listTransactions().first().contact_id, contact);
    EXPECT_EQ(listContacts().size(), 1);
}

TEST_F(WriteCheckScreen, AccountChoiceRedrawsTheCheck) {
    makeAccount({.isDefault = true});
    makeAccount({.name = QStringLiteral("Savings"),
                 .number = QStringLiteral("55-12"),
                 .routing = test::kRoutingB,
                 .nextCheck = 5001});
    open();
    auto* choice = screen->find<QComboBox>(QStringLiteral("checkAccount"));
    ASSERT_EQ(choice->count(), 2);
    // Each entry shows the account name, three dots and the account's last four digits.
    EXPECT_EQ(choice->itemText(1),
              QStringLiteral("Savings ···") + listAccounts().last().account_last4);
    // Choosing the second account redraws the number from its nextCheck, 5001, and its MICR line.
    choice->setCurrentIndex(1);
    EXPECT_EQ(preview()->numberText(), QStringLiteral("5001"));
    // A hyphen in the account number shows as the dash symbol.
    EXPECT_TRUE(preview()->micrText().contains(QStringLiteral("55⑉12")));
    // The second account's routing number sits between its pair of routing symbols.
    EXPECT_TRUE(preview()->micrText().contains(QStringLiteral("⑆011000015⑆")));
}

// Without an active account the page shows only a line with a link, no check and no Print now
// button; activating the link changes the route.
TEST_F(WriteCheckScreen, WithoutAnActiveAccountOnlyTheLinkShows) {
    open();
    auto* line = screen->find<QLabel>(QStringLiteral("noAccountLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().contains(QStringLiteral("bank account")), true);
    EXPECT_EQ(page()->preview(), nullptr);
    EXPECT_EQ(screen->window->findChild<QPushButton*>(QStringLiteral("printNow")), nullptr);
    test::saveScreenshot(screen->window.get(), QStringLiteral("write-check-no-account"));
    Q_EMIT line->linkActivated(QStringLiteral("/accounts"));
    // Lets the route change be handled before it is read.
    QApplication::processEvents();
    EXPECT_EQ(screen->window->currentRoute(), QStringLiteral("/accounts"));
}

// The background: fill, waves and band outline per setting, plain below the band.
TEST_F(WriteCheckScreen, BackgroundPatternsFollowThePaperSetting) {
    // For each paper background the paper setting is saved before open(), the check is drawn, its
    // pixels are sampled, and the screen is closed before the next setting.
    makeAccount({.isDefault = true});
    for (const QString& bg :
         {QStringLiteral("blue"), QStringLiteral("green"), QStringLiteral("none")}) {
        PaperConfig p;
        p.background = bg;
        savePaperConfig(p);
        open();
        fill(QStringLiteral("Background ") + bg, QStringLiteral("42.00"),
             QStringLiteral("pattern"));
        ASSERT_EQ(preview()->background(), bg);
        test::saveScreenshot(screen->window.get(), QStringLiteral("write-check-") + bg);
        const QImage img = preview()->grab().toImage();
        // Pixels per inch for the 8.5 in check: an 850-pixel image gives 100, so the fill is
        // sampled at (30, 330), the waves in x 400 to 499 and y 30 to 99, and the outline at x 10.
        const double s = img.width() / 8.5;
        const CheckPreview::Palette pal = CheckPreview::palette(bg);
        // A palette with no fill draws a white background.
        const QColor fill = pal.fill.isValid() ? pal.fill : QColor(Qt::white);
        // Below the band (y 2.95 in, left of the MICR line) only the fill shows.
        EXPECT_EQ(img.pixelColor(int(0.3 * s), int(3.3 * s)).rgb(), fill.rgb()) << bg.toStdString();
        // Inside the band where nothing is written, the waves show (and only with a pattern).
        int marked = 0;
        // Counts pixels in the one-inch-wide area that differ from the fill colour.
        for (int y = int(0.3 * s); y < int(1.0 * s); ++y)
            for (int x = int(4.0 * s); x < int(5.0 * s); ++x)
                if (img.pixelColor(x, y).rgb() != fill.rgb()) ++marked;
        if (pal.wave.isValid()) {
            EXPECT_GT(marked, 200) << bg.toStdString();
        } else {
            EXPECT_EQ(marked, 0);
        }
        // The outline stands 0.1 in inside the left edge, two pixels wide.
        if (pal.border.isValid()) {
            // Rounded to the nearest pixel; a border-coloured pixel anywhere within two pixels
            // either side at y 1.9 in counts.
            const int bx = int(std::round(0.1 * s));
            int hits = 0;
            for (int dx = -2; dx <= 2; ++dx)
                if (img.pixelColor(bx + dx, int(1.9 * s)).rgb() == pal.border.rgb()) ++hits;
            EXPECT_GE(hits, 1) << bg.toStdString();
        }
        // Closes this window before the next setting opens a new one.
        screen.reset();
    }
}

TEST(CheckPreviewWaves, FollowTheAlgorithm) {
    const QList<QPolygonF>& lines = CheckPreview::wavePolylines();
    const QRectF band = CheckPreview::bandRect();
    ASSERT_FALSE(lines.isEmpty());
    int points = 0;
    for (const QPolygonF& l : lines) {
        ASSERT_GE(l.size(), 2);
        for (int i = 0; i < l.size(); ++i) {
            EXPECT_GE(l[i].y(), band.top() - 1e-9);
            EXPECT_LE(l[i].y(), band.bottom() + 1e-9);
            EXPECT_GE(l[i].x(), 0.1 - 1e-9);
            EXPECT_LE(l[i].x(), 8.4 + 1e-9);
            if (i > 0) {
                EXPECT_NEAR(l[i].x() - l[i - 1].x(), 0.02, 1e-9);
            }
        }
        points += int(l.size());
    }
    // 52 waves of 416 samples, less those cut by the band's edges: the middle base lines
    // (v = 1..24) stay within it, so most waves are whole.
    int whole = 0;
    for (const QPolygonF& l : lines)
        if (l.size() == 416) ++whole;
    // At least 44 of the 52 waves are whole, and the total stays below 52 × 416 = 21,632 points
    // because the rest are cut.
    EXPECT_GE(whole, 44);
    EXPECT_LT(points, 52 * 416);
    // The first wave (v = 0, s = +1) starts at the band's top-left corner.
    EXPECT_NEAR(lines.first().first().x(), 0.1, 1e-9);
    EXPECT_NEAR(lines.first().first().y(), 0.1, 1e-9);
}

// Zero and negative amounts give an empty line, as does 100,000,000,000 cents, one cent above the
// largest amount; 5 cents reads as zero dollars and 05/100 with the 60-asterisk padding.
TEST(CheckPreviewWords, EmptyForZeroAndBeyondTheLimit) {
    EXPECT_EQ(CheckPreview::wordsLine(0), QString());
    EXPECT_EQ(CheckPreview::wordsLine(-5), QString());
    EXPECT_EQ(CheckPreview::wordsLine(100'000'000'000), QString());
    EXPECT_EQ(CheckPreview::wordsLine(5), QStringLiteral("Zero and 05/100 ") + QString(60, '*'));
}

}  // namespace
}  // namespace tallivo
