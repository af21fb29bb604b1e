// The Paper Config screen through the real main window: every field into the record, number
// reading, Save, and the VOID test print with the real renderer.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>

#include "check_road_support.h"
#include "checks/paper_config.h"
#include "support/pdf_text.h"
#include "ui/pages/paper_config_page.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

// Exercises the Paper Config page through the real main window, starting each test with a fresh
// screen on its route and a test environment whose file opener records the files the page opens.
// Number fields are typed into like a user would. Each keystroke updates the page's record, which
// Save writes to the store, and loadPaperConfig reads it back. Test print and the alignment dialog
// render PDFs that are checked through their extracted text. Tests that print create a bank
// account first, since printing needs one.
class PaperConfigScreen : public ::testing::Test {
protected:
    void open() {
        screen = std::make_unique<test::Screen>(QStringLiteral("/paper-config"));
        ASSERT_NE(page(), nullptr);
    }
    PaperConfigPage* page() const { return screen->page<PaperConfigPage>(); }
    NumberField* field(const char* name) const {
        return screen->find<NumberField>(QLatin1String(name));
    }
    // Select-all then type replaces the field's whole text. For empty text, Backspace deletes the
    // selection, because typing an empty string would leave the old value in place.
    void type(const char* name, const QString& text) {
        NumberField* f = field(name);
        f->setFocus();
        f->selectAll();
        if (text.isEmpty())
            QTest::keyClick(f, Qt::Key_Backspace);
        else
            QTest::keyClicks(f, text);
    }
    QString error() const {
        return screen->find<MessageArea>(QStringLiteral("paperError"))->text();
    }
    QString notice() const {
        return screen->find<MessageArea>(QStringLiteral("paperNotice"))->text();
    }

    // The environment is declared before the screen, so it is built first and destroyed after the
    // screen.
    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

TEST_F(PaperConfigScreen, ShowsDefaultsAndReadsNumbersOnEachKeystroke) {
    open();
    // Defaults as first shown; the position combo is hidden because the default is three checks
    // per sheet.
    EXPECT_EQ(field("marginLeft")->text(), QStringLiteral("0.5"));
    EXPECT_EQ(field("marginTop")->text(), QStringLiteral("0.25"));
    EXPECT_EQ(field("micrFontSize")->text(), QStringLiteral("12"));
    EXPECT_EQ(field("offsetX")->text(), QStringLiteral("0"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("checksPerPage"))->currentText(),
              QStringLiteral("3 (three-per-page stock)"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("dateFormat"))->currentText(),
              QStringLiteral("MM/dd/yyyy"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("background"))->currentText(),
              QStringLiteral("Blue"));
    EXPECT_TRUE(screen->find<QCheckBox>(QStringLiteral("showFractional"))->isChecked());
    EXPECT_FALSE(screen->find<QComboBox>(QStringLiteral("checkPosition"))->isVisible());
    // The note's numbers check out: 0.85 x 12 pt = 10.2 pt, about 0.142 in, and 0.33 - 0.142 is
    // about 0.188 in, which is 3/16 in.
    EXPECT_EQ(screen->find<QLabel>(QStringLiteral("paperNote"))->text(),
              QStringLiteral("Always test on plain paper first and hold it up to a real check "
                             "against a light. Printed MICR must use MICR toner to be accepted by "
                             "a bank. MICR from bottom measures from the check's bottom edge up to "
                             "the top of the MICR type; the characters stand 0.85 x the type size "
                             "below that, so 0.33 at 12 pt puts their baseline 3/16 in above the "
                             "edge, where banks read it."));
    EXPECT_EQ(field("micrBottomMargin")->text(), QStringLiteral("0.33"));
    auto* grid = screen->find<QComboBox>(QStringLiteral("micrGrid"));
    EXPECT_EQ(grid->currentText(), QStringLiteral("Standard (bank spec)"));
    EXPECT_EQ(grid->itemText(1), QStringLiteral("From the check edge"));
    EXPECT_EQ(grid->accessibleName(), QStringLiteral("MICR grid"));
    test::saveScreenshot(screen->window.get(), QStringLiteral("paper-config-defaults"));

    struct Case {
        const char* field;
        QString typed;
        double PaperConfig::*member;
        double expected;
    };
    // Each case types into one field and reads the member it feeds straight from the page's
    // record. Unreadable text, empty text and "nan" all read as 0, and negative offsets are kept.
    for (const Case& c :
         {Case{"marginLeft", "abc", &PaperConfig::marginLeft, 0},
          Case{"marginRight", "0.75", &PaperConfig::marginRight, 0.75},
          Case{"marginTop", "", &PaperConfig::marginTop, 0},
          Case{"micrBottomMargin", "0.4375", &PaperConfig::micrBottomMargin, 0.4375},
          Case{"offsetX", "-0.1", &PaperConfig::offsetX, -0.1},
          Case{"offsetY", "nan", &PaperConfig::offsetY, 0},
          Case{"micrFontSize", "", &PaperConfig::micrFontSize, 0}}) {
        type(c.field, c.typed);
        EXPECT_DOUBLE_EQ(page()->record().*c.member, c.expected) << c.field;
    }
    // Up steps by the field's step.
    type("marginRight", QStringLiteral("0.5"));
    // The up arrow steps by 0.01, so 0.5 becomes 0.51 in both the text and the record.
    QTest::keyClick(field("marginRight"), Qt::Key_Up);
    EXPECT_EQ(field("marginRight")->text(), QStringLiteral("0.51"));
    EXPECT_DOUBLE_EQ(page()->record().marginRight, 0.51);

    // Save stores the record as it stands, including the zeros read from "abc" and the cleared
    // font size.
    screen->click(QStringLiteral("paperSave"));
    EXPECT_EQ(notice(), QStringLiteral("Saved"));
    const PaperConfig stored = loadPaperConfig();
    EXPECT_DOUBLE_EQ(stored.marginLeft, 0);
    EXPECT_DOUBLE_EQ(stored.micrFontSize, 0);
    EXPECT_DOUBLE_EQ(stored.offsetX, -0.1);
    EXPECT_DOUBLE_EQ(stored.marginRight, 0.51);
}

TEST_F(PaperConfigScreen, PositionShowsOnlyAtOnePerPageAndIsKeptWhenHidden) {
    open();
    auto* perPage = screen->find<QComboBox>(QStringLiteral("checksPerPage"));
    auto* position = screen->find<QComboBox>(QStringLiteral("checkPosition"));
    // Index 1 is one check per sheet, the only setting that shows the position combo.
    perPage->setCurrentIndex(1);
    EXPECT_TRUE(position->isVisible());
    EXPECT_EQ(page()->record().checksPerPage, 1);
    position->setCurrentText(QStringLiteral("middle"));
    // Back to three per sheet hides the combo, but the record keeps "middle", and it is still
    // selected when one per sheet returns.
    perPage->setCurrentIndex(0);
    EXPECT_FALSE(position->isVisible());
    EXPECT_EQ(page()->record().position, QStringLiteral("middle"));
    perPage->setCurrentIndex(1);
    EXPECT_EQ(position->currentText(), QStringLiteral("middle"));
    screen->find<QComboBox>(QStringLiteral("background"))->setCurrentIndex(1);
    screen->find<QComboBox>(QStringLiteral("dateFormat"))
        ->setCurrentText(QStringLiteral("MMM d, yyyy"));
    screen->find<QCheckBox>(QStringLiteral("showFractional"))->setChecked(false);
    // Index 1 of the grid combo is "From the check edge", which the record holds as "edge".
    screen->find<QComboBox>(QStringLiteral("micrGrid"))->setCurrentIndex(1);
    EXPECT_EQ(page()->record().micrGrid, QStringLiteral("edge"));
    test::saveScreenshot(screen->window.get(), QStringLiteral("paper-config-one-per-page"));
    screen->click(QStringLiteral("paperSave"));

    // Going to the route again builds a new page from the store, so every value below must have
    // been saved, not just kept in widgets.
    screen->go(QStringLiteral("/paper-config"));  // a fresh screen shows what is stored
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("checksPerPage"))->currentText(),
              QStringLiteral("1 per page"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("checkPosition"))->currentText(),
              QStringLiteral("middle"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("background"))->currentText(),
              QStringLiteral("Green"));
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("dateFormat"))->currentText(),
              QStringLiteral("MMM d, yyyy"));
    EXPECT_FALSE(screen->find<QCheckBox>(QStringLiteral("showFractional"))->isChecked());
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("micrGrid"))->currentText(),
              QStringLiteral("From the check edge"));
}

TEST_F(PaperConfigScreen, TestPrintWithoutAnActiveAccountSavesButWritesNoFile) {
    open();
    type("offsetX", QStringLiteral("0.05"));
    // Test print saves first, so the typed offset is stored even though the print is refused for
    // lack of an account.
    screen->click(QStringLiteral("paperTestPrint"));
    EXPECT_EQ(error(), QStringLiteral("Add a bank account before printing a test check."));
    EXPECT_EQ(notice(), QString());
    EXPECT_TRUE(env.opener.files.isEmpty());
    EXPECT_DOUBLE_EQ(loadPaperConfig().offsetX, 0.05);
    test::saveScreenshot(screen->window.get(), QStringLiteral("paper-config-test-no-account"));
}

TEST_F(PaperConfigScreen, TestPrintMakesThreeVoidChecksOnOneSheet) {
    // A default account lets the print go through; a file is opened and a notice replaces any
    // error.
    test::makeAccount({.isDefault = true});
    open();
    screen->click(QStringLiteral("paperTestPrint"));
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(notice(), QStringLiteral("Test page opened. Print at 100% / actual size."));
    ASSERT_EQ(env.opener.files.size(), 1);
    EXPECT_TRUE(QFileInfo(env.opener.files[0]).fileName().startsWith("test-check-"));
    const test::PdfText text = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    ASSERT_EQ(text.pages.size(), 1);
    // Three per sheet by default, so the texts 1001, 1002 and 1003 are each expected somewhere on
    // the single page.
    for (const char* n : {"1001", "1002", "1003"})
        EXPECT_TRUE(text.find(QLatin1String(n)).has_value()) << n;
}

TEST_F(PaperConfigScreen, TestPrintWithTheFontMissingSaysSo) {
    test::makeAccount({.isDefault = true});
    // The resources path is pointed at a name under the test root, set before the screen is
    // opened, so the font lookup finds nothing.
    env.paths.resources = env.root.filePath(QStringLiteral("nothing-here"));
    open();
    // One check per sheet, so only 1001 prints and 1002 must be absent.
    screen->find<QComboBox>(QStringLiteral("checksPerPage"))->setCurrentIndex(1);
    screen->click(QStringLiteral("paperTestPrint"));
    EXPECT_EQ(notice(), QStringLiteral("MICR font missing - fallback font used."));
    // value(0) gives an empty path instead of reading past the end if no file was opened.
    const test::PdfText text = test::extractPdfText(test::fileBytes(env.opener.files.value(0)));
    EXPECT_EQ(text.pages.size(), 1);
    EXPECT_FALSE(text.find(QStringLiteral("1002")).has_value());
}

TEST(NumberFieldRead, DecimalTextOrZero) {
    struct Case {
        QString text;
        double value;
    };
    // Only plain decimal text reads: surrounding spaces are ignored, but a comma decimal and "inf"
    // read as 0.
    for (const Case& c : {Case{"-0.1", -0.1}, Case{"0.25", 0.25}, Case{"", 0}, Case{"abc", 0},
                          Case{" 3 ", 3}, Case{"1,5", 0}, Case{"inf", 0}, Case{"12", 12}})
        EXPECT_DOUBLE_EQ(NumberField::read(c.text), c.value) << c.text.toStdString();
}

// Align…: the alignment page opens, two measures show the shifts before and after, Save stores
// them and leaves the keyboard on the test check; a misread measure is refused in the dialog.
TEST_F(PaperConfigScreen, TheAlignmentWizardTurnsTwoMeasuresIntoSavedShifts) {
    test::makeAccount({});
    open();
    screen->click(QStringLiteral("paperAlign"));
    auto* dialog = screen->find<QWidget>(QStringLiteral("alignDialog"));
    ASSERT_TRUE(dialog->isVisible());
    // Printing the alignment page opens one file and moves focus to the first measure, while Save
    // stays disabled until both measures are acceptable.
    screen->click(QStringLiteral("alignPrintPage"));
    ASSERT_EQ(env.opener.files.size(), 1);
    const QFileInfo pageFile(env.opener.files.first());
    EXPECT_TRUE(pageFile.fileName().startsWith(QStringLiteral("alignment-page")));
    auto* x = screen->find<QLineEdit>(QStringLiteral("alignCrossX"));
    auto* y = screen->find<QLineEdit>(QStringLiteral("alignCrossY"));
    EXPECT_TRUE(x->hasFocus()) << "after printing the page the first measure takes the keys";
    auto* save = screen->find<QPushButton>(QStringLiteral("alignSave"));
    EXPECT_FALSE(save->isEnabled());

    // 2.5 is refused in the dialog with the half-inch message, and Save stays disabled.
    QTest::keyClicks(x, QStringLiteral("2.5"));
    QTest::keyClicks(y, QStringLiteral("1.03"));
    EXPECT_TRUE(screen->find<MessageArea>(QStringLiteral("alignError"))
                    ->text()
                    .contains(QStringLiteral("more than half an inch")));
    EXPECT_FALSE(save->isEnabled());
    x->selectAll();
    // Select-all replaces the bad reading. From a starting shift of 0, the measures 1.06 and 1.03
    // are expected to give shifts of -0.060 and -0.030.
    QTest::keyClicks(x, QStringLiteral("1.06"));
    EXPECT_TRUE(screen->find<MessageArea>(QStringLiteral("alignError"))->text().isEmpty());
    const QString shown = screen->find<QLabel>(QStringLiteral("alignBeforeAfter"))->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Horizontal shift: 0.000 in \u2192 -0.060 in")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Vertical shift: 0.000 in \u2192 -0.030 in")))
        << shown.toStdString();
    test::saveScreenshot(screen->window.get(), QStringLiteral("paper-config-align"));
    // A second screenshot at the smaller size; the window is then put back to 1200x800 for the
    // rest of the test.
    screen->window->resize(960, 640);
    QApplication::processEvents();
    test::saveScreenshot(screen->window.get(), QStringLiteral("paper-config-align-960"));
    screen->window->resize(1200, 800);

    // Return in the last measure saves like the Save button, closes the dialog and writes both
    // shifts to the store.
    QTest::keyClick(y, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    const PaperConfig stored = loadPaperConfig();
    EXPECT_DOUBLE_EQ(stored.offsetX, -0.06);
    EXPECT_DOUBLE_EQ(stored.offsetY, -0.03);
    EXPECT_EQ(field("offsetX")->text(), QStringLiteral("-0.06"));
    EXPECT_TRUE(notice().startsWith(QStringLiteral("Alignment saved.")));
    // After saving, focus lands on Test print, ready for the next check.
    EXPECT_TRUE(screen->find<QPushButton>(QStringLiteral("paperTestPrint"))->hasFocus());
}

// A partly used sheet: the test check can start at any of the three positions.
TEST_F(PaperConfigScreen, TheTestCheckPrintsFromTheChosenPosition) {
    test::makeAccount({});
    open();
    // The start-position choice is shown under the default of three per sheet.
    auto* position = screen->find<QComboBox>(QStringLiteral("testStartPosition"));
    ASSERT_TRUE(position->isVisible());
    // Index 2 starts the test check at the third slot, so exactly one VOID check is drawn, lower
    // on the page.
    position->setCurrentIndex(2);
    screen->click(QStringLiteral("paperTestPrint"));
    ASSERT_EQ(env.opener.files.size(), 1);
    QFile f(env.opener.files.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const test::PdfText t = test::extractPdfText(f.readAll());
    EXPECT_EQ(t.pageText(0).count(QStringLiteral("VOID - TEST CHECK - VOID")), 1);
    EXPECT_GT(t.all(QStringLiteral("1001")).first().yMin, 7.0);  // the bottom slot
    // One per sheet has its own position; the choice goes away.
    screen->find<QComboBox>(QStringLiteral("checksPerPage"))->setCurrentIndex(1);
    // At one per sheet the start-position choice is hidden.
    EXPECT_FALSE(position->isVisible());
}

}  // namespace
}  // namespace tallivo
