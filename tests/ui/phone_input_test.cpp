/*
 * Tests the PhoneInput widget, which keeps up to ten digits and shows them as (555) 123-4567
 * whether they are typed, pasted, inserted or set. Each test gets a fresh shown and focused widget
 * from the fixture and drives it with QTest key events, so the widget's own key handling runs. The
 * tests then read text(), cursorPosition(), value(), the value property and the valueChanged
 * signal. They check the formatting, where the caret lands once punctuation is added or removed,
 * and that only real changes are signalled.
 */
#include "ui/widgets/phone_input.h"

#include "support/test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tallivo {
namespace {

class PhoneInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        input.setObjectName(QStringLiteral("phone"));
        input.show();
        input.activateWindow();
        input.setFocus();
    }
    PhoneInput input;
};

TEST_F(PhoneInputTest, DefaultsPlaceholderHintsAndNoCompleter) {
    EXPECT_EQ(input.placeholderText(), QStringLiteral("(555) 555-5555"));
    // The three hints are joined and tested together, so this passes when any one of them is set.
    EXPECT_TRUE(input.inputMethodHints() &
                (Qt::ImhDigitsOnly | Qt::ImhDialableCharactersOnly | Qt::ImhFormattedNumbersOnly));
    EXPECT_TRUE(input.inputMethodHints() & Qt::ImhNoPredictiveText);
    EXPECT_EQ(input.completer(), nullptr);
    EXPECT_EQ(input.value(), QString());

    PhoneInput other(QStringLiteral("Borrower phone"));
    EXPECT_EQ(other.placeholderText(), QStringLiteral("Borrower phone"));
    test::saveScreenshot(&input, QStringLiteral("phone-input-empty"));
}

TEST_F(PhoneInputTest, TypingDigitsFormatsAsYouGo) {
    QSignalSpy spy(&input, &PhoneInput::valueChanged);
    // steps[i] is the text after digit i+1: the opening parenthesis comes with the first digit, ")
    // " with the fourth and "-" with the seventh.
    const char* steps[] = {"(5",          "(55",          "(555",          "(555) 1",
                           "(555) 12",    "(555) 123",    "(555) 123-4",   "(555) 123-45",
                           "(555) 123-456", "(555) 123-4567"};
    const QString digits = QStringLiteral("5551234567");
    for (int i = 0; i < digits.size(); ++i) {
        QTest::keyClicks(&input, digits.mid(i, 1));
        EXPECT_EQ(input.text(), QString::fromUtf8(steps[i])) << "after digit " << i + 1;
        EXPECT_EQ(input.cursorPosition(), input.text().size());
    }
    EXPECT_EQ(input.value(), QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(input.property("value").toString(), QStringLiteral("(555) 123-4567"));
    // One valueChanged per digit that changed the text: ten digits, ten signals.
    ASSERT_EQ(spy.size(), 10);
    EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("(555) 123-4567"));

    // An eleventh digit changes nothing, and no change is signalled.
    QTest::keyClicks(&input, QStringLiteral("8"));
    EXPECT_EQ(input.text(), QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(spy.size(), 10);
    test::saveScreenshot(&input, QStringLiteral("phone-input-typed"));
}

// Ten digits starting with 1 are kept as typed; the eleventh makes 15551234567, the leading 1 is
// dropped and the last ten are formatted.
TEST_F(PhoneInputTest, LeadingOneFallsAwayOnTheEleventhDigit) {
    QTest::keyClicks(&input, QStringLiteral("1555123456"));
    EXPECT_EQ(input.text(), QStringLiteral("(155) 512-3456"));
    QTest::keyClicks(&input, QStringLiteral("7"));
    EXPECT_EQ(input.text(), QStringLiteral("(555) 123-4567"));
}

TEST_F(PhoneInputTest, PunctuationAndLettersTypedAreDropped) {
    // Only the digits 5, 5, 5, 1, 2, 3 survive the letters, dash, space and dot.
    QTest::keyClicks(&input, QStringLiteral("555-abc 12.3"));
    EXPECT_EQ(input.text(), QStringLiteral("(555) 123"));
}

TEST_F(PhoneInputTest, BackspaceJustAfterTheDashRemovesTheDigitBeforeIt) {
    input.setValue(QStringLiteral("5551234567"));
    input.setCursorPosition(10);  // just after "-"
    // In "(555) 123-4567" the dash is at index 9; Backspace removes the digit before it, the 3,
    // and the remaining nine digits 555124567 are reformatted.
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("(555) 124-567"));
    EXPECT_EQ(input.cursorPosition(), 8);  // after the fifth digit, before "4"
    EXPECT_EQ(input.value(), QStringLiteral("(555) 124-567"));
}

TEST_F(PhoneInputTest, BackspaceAfterClosingParenthesisAndSpace) {
    input.setValue(QStringLiteral("5551234567"));
    input.setCursorPosition(6);  // after ") "
    // Position 6 sits after ") "; Backspace takes the third 5, giving 551234567, and the caret
    // lands at 3, after "(55".
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("(551) 234-567"));
    EXPECT_EQ(input.cursorPosition(), 3);
}

TEST_F(PhoneInputTest, BackspaceAfterOnlyTheParenthesisChangesNothing) {
    input.setValue(QStringLiteral("555"));
    input.setCursorPosition(1);
    // Only the "(" lies before the caret, so there is no digit to remove.
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("(555"));
    EXPECT_EQ(input.cursorPosition(), 1);
}

TEST_F(PhoneInputTest, BackspaceOverADigitInTheMiddleKeepsTheCaretAmongDigits) {
    input.setValue(QStringLiteral("5551234567"));
    input.setCursorPosition(8);  // after "2"
    // Removing the 2 leaves 555134567; the caret stays after the digit that was before it.
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("(555) 134-567"));
    EXPECT_EQ(input.cursorPosition(), 7);  // after the "1"
}

TEST_F(PhoneInputTest, BackspaceToEmptyGivesEmptyValue) {
    QTest::keyClicks(&input, QStringLiteral("55"));
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("(5"));
    // Removing the last digit also removes the lone "(", so the text becomes empty.
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QString());
    EXPECT_EQ(input.value(), QString());
}

TEST_F(PhoneInputTest, BackspaceWithSelectionActsNormally) {
    input.setValue(QStringLiteral("5551234567"));
    input.setSelection(9, 3);  // "-45"
    // With a selection, Backspace deletes the selected "-45" as a plain line edit would, and the
    // rest, 55512367, is reformatted with the caret at the selection's start.
    QTest::keyClick(&input, Qt::Key_Backspace);
    EXPECT_EQ(input.text(), QStringLiteral("(555) 123-67"));
    EXPECT_EQ(input.cursorPosition(), 9);
}

TEST_F(PhoneInputTest, TypingInTheMiddleKeepsTheCaretAfterTheNewDigit) {
    QTest::keyClicks(&input, QStringLiteral("555123"));
    input.setCursorPosition(4);  // after "(555"
    // The 9 enters as the fourth digit, 5559123 reformats to "(555) 912-3", and the caret skips
    // past ") " to sit after the 9 at 7.
    QTest::keyClicks(&input, QStringLiteral("9"));
    EXPECT_EQ(input.text(), QStringLiteral("(555) 912-3"));
    EXPECT_EQ(input.cursorPosition(), 7);
}

TEST_F(PhoneInputTest, PastingAWholeNumberFormatsIt) {
    // Eleven digits with a leading 1: the 1 is dropped and the caret ends after the last digit, at
    // 14.
    QApplication::clipboard()->setText(QStringLiteral("+1 555 123 4567"));
    QTest::keyClick(&input, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(input.text(), QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(input.value(), QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(input.cursorPosition(), 14);

    input.clear();
    EXPECT_EQ(input.value(), QString());
    // insert() goes through the same formatting as a paste.
    input.insert(QStringLiteral("555.867.5309"));
    EXPECT_EQ(input.text(), QStringLiteral("(555) 867-5309"));
}

TEST_F(PhoneInputTest, SetValueAndPlainSetTextAreFormatted) {
    QSignalSpy spy(&input, &PhoneInput::valueChanged);
    input.setValue(QStringLiteral("555.123.4567"));
    EXPECT_EQ(input.text(), QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(spy.size(), 1);
    // The same number written another way leaves value() unchanged, so no second signal.
    input.setValue(QStringLiteral("(555) 123-4567"));
    EXPECT_EQ(spy.size(), 1);  // same value, no signal
    input.setText(QStringLiteral("2125550000"));
    EXPECT_EQ(input.value(), QStringLiteral("(212) 555-0000"));
    // A text with no digits gives an empty value; that change is the third signal, after setValue
    // and setText.
    input.setProperty("value", QStringLiteral("no number"));
    EXPECT_EQ(input.value(), QString());
    EXPECT_EQ(spy.size(), 3);
}

}  // namespace
}  // namespace tallivo
