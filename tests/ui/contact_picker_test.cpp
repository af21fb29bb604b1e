// The type-ahead contact field, driven with real key and mouse events on the offscreen platform
// over a real contacts table.

#include "ui/widgets/contact_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "contacts/contacts.h"
#include "support/test_env.h"
#include "ui/widgets/confirm_dialog.h"

namespace tallivo {
namespace {

// Exercises the type-ahead contact field by sending real key and mouse events to a ContactPicker
// in a shown window, with three contacts saved into the test environment's database before each
// test. PickerWindow places the picker above a plain line edit so that Tab has somewhere to go.
// Tests focus the picker first, because focusing is what opens the list. They then type, wait for
// the delayed search with settle, and check the suggestions, the highlight and the emitted
// signals. Some tests install their own search function so they control what each search answers
// and when. The last test checks the detail-line text directly, with no widget.
Contact contact(const QString& name, const QString& city = {}, const QString& state = {},
                const QString& phone = {}) {
    Contact c = newContact();
    c.name = name;
    c.city = city;
    c.state = state;
    c.phone = phone;
    return c;
}

/// A window with the picker and a plain field after it (where Tab goes).
struct PickerWindow {
    // Owns the picker and the following field through Qt parenting, so both are destroyed with the
    // window.
    QWidget window;
    ContactPicker* picker;
    QLineEdit* next;
    // Shows the window and waits until it is active, so that focus and key events reach the
    // picker. A failed wait is recorded as a failure, but construction still finishes.
    PickerWindow() {
        auto* lay = new QVBoxLayout(&window);
        picker = new ContactPicker(&window);
        picker->setPlaceholderText(QStringLiteral("Type to search payees"));
        next = new QLineEdit(&window);
        next->setObjectName(QStringLiteral("next"));
        lay->addWidget(picker);
        lay->addWidget(next);
        lay->addStretch(1);
        window.resize(520, 360);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Processing events lets the picker's focus-in handling run, which opens the list, before the
    // test checks the list's state.
    void focusPicker() {
        picker->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    /// Waits out the pause after typing that starts the search.
    void settle() {
        // Polls for up to 1000 ms until the picker reports no search waiting to run, so the
        // suggestions reflect the latest text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->searchPending(); }, 1000));
    }
};

// Two of the three seeded contacts contain "Sm" ("Smith", "Jones Smithers") and one does not,
// which gives the searches below both matching and non-matching rows.
class ContactPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saveContact(contact(QStringLiteral("Jones Smithers"), QStringLiteral("Shelbyville"),
                            QStringLiteral("IL"), QStringLiteral("5551112222")));
        saveContact(contact(QStringLiteral("Smith"), QStringLiteral("Springfield"),
                            QStringLiteral("IL"), QStringLiteral("5551234567")));
        saveContact(contact(QStringLiteral("Adams Hardware")));
    }
    // As a member, env is constructed before SetUp runs, so saveContact writes into the
    // environment prepared for this test.
    test::TestEnv env;
};

// With no text, focusing shows every contact (three here), and the highlight is -1 until a key or
// the mouse picks a row.
TEST_F(ContactPickerTest, FocusOpensListWithFirstContactsAndNothingHighlighted) {
    PickerWindow w;
    w.focusPicker();
    ASSERT_TRUE(w.picker->isListOpen());
    ASSERT_NE(w.picker->listWindow(), nullptr);
    EXPECT_TRUE(w.picker->listWindow()->isVisible());
    EXPECT_EQ(w.picker->suggestions().size(), 3);
    EXPECT_EQ(w.picker->highlighted(), -1);
    test::saveScreenshot(w.picker->listWindow(), QStringLiteral("contact-picker-open"));
}

// "Sm" matches two contacts. "Smith" is listed before "Jones Smithers", and the first row is
// highlighted automatically. Return then emits select with the whole contact (city included), puts
// the name in the field, closes the list and keeps focus. typed counts the two keystrokes only.
TEST_F(ContactPickerTest, TypingSmHighlightsSmithAndEnterChoosesIt) {
    PickerWindow w;
    QSignalSpy selected(w.picker, &ContactPicker::select);
    QSignalSpy typed(w.picker, &ContactPicker::typed);
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("Sm"));
    w.settle();
    ASSERT_EQ(w.picker->suggestions().size(), 2);
    EXPECT_EQ(w.picker->suggestions()[0].name, QStringLiteral("Smith"));
    EXPECT_EQ(w.picker->suggestions()[1].name, QStringLiteral("Jones Smithers"));
    EXPECT_EQ(w.picker->highlighted(), 0);
    EXPECT_EQ(typed.count(), 2);  // one per change of the text
    test::saveScreenshot(&w.window, QStringLiteral("contact-picker-sm"));
    test::saveScreenshot(w.picker->listWindow(), QStringLiteral("contact-picker-sm-list"));

    QTest::keyClick(w.picker, Qt::Key_Return);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<Contact>().name, QStringLiteral("Smith"));
    EXPECT_EQ(selected[0][0].value<Contact>().city, QStringLiteral("Springfield"));
    EXPECT_EQ(w.picker->text(), QStringLiteral("Smith"));
    EXPECT_FALSE(w.picker->isListOpen());
    EXPECT_TRUE(w.picker->hasFocus());
    EXPECT_EQ(typed.count(), 2);  // choosing is not typing
}

// After choosing "Smith", any further edit counts as typing again. Clearing the spy drops the two
// emissions from "Sm", so the single "s" yields exactly one typed signal, carrying "Smiths".
TEST_F(ContactPickerTest, TypingAfterAChoiceSendsTyped) {
    PickerWindow w;
    QSignalSpy typed(w.picker, &ContactPicker::typed);
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("Sm"));
    QTest::keyClick(w.picker, Qt::Key_Return);
    typed.clear();
    QTest::keyClicks(w.picker, QStringLiteral("s"));
    ASSERT_EQ(typed.count(), 1);
    EXPECT_EQ(typed[0][0].toString(), QStringLiteral("Smiths"));
    EXPECT_TRUE(w.picker->isListOpen());  // typing opens the list again
}

// Escape closes the list that focusing opened, so the first Down only reopens it without moving
// the highlight. In the table, Down stops at index 2, the last of three suggestions, and Up stops
// at 0; it never wraps around.
TEST_F(ContactPickerTest, DownAndUpMoveTheHighlightAndStopAtTheEnds) {
    PickerWindow w;
    w.focusPicker();
    QTest::keyClick(w.picker, Qt::Key_Escape);
    ASSERT_FALSE(w.picker->isListOpen());
    QTest::keyClick(w.picker, Qt::Key_Down);  // closed: only opens
    ASSERT_TRUE(w.picker->isListOpen());
    EXPECT_EQ(w.picker->highlighted(), -1);
    const struct {
        Qt::Key key;
        int expected;
    } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 2},
                 {Qt::Key_Up, 1},   {Qt::Key_Up, 0},   {Qt::Key_Up, 0}};
    for (const auto& s : steps) {
        QTest::keyClick(w.picker, s.key);
        EXPECT_EQ(w.picker->highlighted(), s.expected);
    }
}

// Up with nothing highlighted (-1) goes to row 0 rather than staying at -1.
TEST_F(ContactPickerTest, UpFromNoHighlightGoesToTheFirst) {
    PickerWindow w;
    w.focusPicker();
    QTest::keyClick(w.picker, Qt::Key_Up);
    EXPECT_EQ(w.picker->highlighted(), 0);
}

// "Zed" matches no contact, so nothing is highlighted. Return then passes through to QLineEdit's
// own returnPressed signal and emits no select.
TEST_F(ContactPickerTest, EnterWithNothingHighlightedKeepsItsNormalAction) {
    PickerWindow w;
    QSignalSpy returned(w.picker, &QLineEdit::returnPressed);
    QSignalSpy selected(w.picker, &ContactPicker::select);
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("Zed"));
    ASSERT_EQ(w.picker->highlighted(), -1);
    QTest::keyClick(w.picker, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(selected.count(), 0);
}

// The lowercase "smi" still matches "Smith", so matching ignores case. Tab both chooses the
// highlighted row and lets focus move on to the next field.
TEST_F(ContactPickerTest, TabChoosesTheHighlightedContactAndMovesFocusOn) {
    PickerWindow w;
    QSignalSpy selected(w.picker, &ContactPicker::select);
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("smi"));
    w.settle();
    ASSERT_EQ(w.picker->highlighted(), 0);
    QTest::keyClick(w.picker, Qt::Key_Tab);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(w.picker->text(), QStringLiteral("Smith"));
    EXPECT_TRUE(w.next->hasFocus());
    EXPECT_FALSE(w.picker->isListOpen());
}

// "New Payee" matches nothing, so Tab leaves the typed text as it is, emits no select, closes the
// list and still moves focus on.
TEST_F(ContactPickerTest, TabWithNothingHighlightedClosesTheListAndKeepsTheText) {
    PickerWindow w;
    QSignalSpy selected(w.picker, &ContactPicker::select);
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("New Payee"));
    QTest::keyClick(w.picker, Qt::Key_Tab);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(w.picker->text(), QStringLiteral("New Payee"));
    EXPECT_FALSE(w.picker->isListOpen());
    EXPECT_TRUE(w.next->hasFocus());
}

// With a no-match message set, text that matches nothing still shows the list window, which has no
// suggestion rows. The second half checks that an empty book with empty text gives no list window
// at all.
TEST_F(ContactPickerTest, NoMatchLineForNonBlankTextAndNoListForAnEmptyBook) {
    PickerWindow w;
    w.picker->setNoMatchText(
        QStringLiteral("New payee. It will be saved as a contact when you continue."));
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("qqq"));
    w.settle();
    ASSERT_NE(w.picker->listWindow(), nullptr);
    EXPECT_TRUE(w.picker->listWindow()->isVisible());
    EXPECT_TRUE(w.picker->suggestions().isEmpty());
    test::saveScreenshot(w.picker->listWindow(), QStringLiteral("contact-picker-no-match"));

    // Clearing the text with an empty contact book shows no list at all.
    w.picker->setSearchFunction(
        [](const QString&, int, const ContactPicker::Reply& reply) { reply({}); });
    w.picker->selectAll();
    QTest::keyClick(w.picker, Qt::Key_Backspace);
    w.settle();
    // The picker still counts its list as open even though it has built no window for it.
    EXPECT_TRUE(w.picker->isListOpen());
    EXPECT_EQ(w.picker->listWindow(), nullptr);
}

// This search function stores each reply instead of answering, so the test decides the order in
// which answers arrive. It also checks that the picker asks for at most 8 results.
TEST_F(ContactPickerTest, StaleAnswerOfAnOlderSearchIsDropped) {
    PickerWindow w;
    QList<std::pair<QString, ContactPicker::Reply>> pending;
    w.picker->setSearchFunction([&](const QString& text, int limit, ContactPicker::Reply reply) {
        EXPECT_EQ(limit, 8);
        pending.append({text, std::move(reply)});
    });
    w.focusPicker();
    // Two texts, each searched once typing pauses.
    QTest::keyClicks(w.picker, QStringLiteral("J"));
    // Settling after each key makes "J" and "Jo" two separate searches instead of one search for
    // "Jo".
    w.settle();
    QTest::keyClicks(w.picker, QStringLiteral("o"));
    w.settle();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].first, QStringLiteral("J"));
    EXPECT_EQ(pending[1].first, QStringLiteral("Jo"));
    // The newer search is answered first, with one contact.
    pending[1].second({contact(QStringLiteral("Jones Smithers"))});
    ASSERT_EQ(w.picker->suggestions().size(), 1);
    // The slow answer to "J" arrives last and must not replace the answer to "Jo".
    pending[0].second({contact(QStringLiteral("Jack")), contact(QStringLiteral("Jill"))});
    // Still one suggestion: the answer for "J" was ignored because "Jo" was searched after it.
    ASSERT_EQ(w.picker->suggestions().size(), 1);
    EXPECT_EQ(w.picker->suggestions()[0].name, QStringLiteral("Jones Smithers"));
    // The highlight set by the "Jo" answer survives the late answer.
    EXPECT_EQ(w.picker->highlighted(), 0);
}

// The list is placed 2 pixels below the field's bottom-left corner, in global coordinates. Its
// width is the larger of the field's width and 300: a 180-wide field gives 300, a 420-wide field
// gives 420.
TEST_F(ContactPickerTest, ListFloatsTwoPixelsBelowAndAtLeast300Wide) {
    PickerWindow w;
    w.picker->setFixedWidth(180);
    // Processing events lets the layout apply the fixed width before focus opens the list.
    QApplication::processEvents();
    w.focusPicker();
    QWidget* list = w.picker->listWindow();
    ASSERT_NE(list, nullptr);
    const QPoint below = w.picker->mapToGlobal(QPoint(0, w.picker->height() + 2));
    EXPECT_EQ(list->geometry().topLeft(), below);
    EXPECT_EQ(list->width(), 300);
    // Widening the field while the list is open resizes the list to match.
    w.picker->setFixedWidth(420);
    QApplication::processEvents();
    EXPECT_EQ(list->width(), 420);
}

// The picker sits 200 pixels down in a scroll area, with 800 pixels of space below it, so the
// content is taller than the 400-high window and can scroll.
TEST_F(ContactPickerTest, ListFollowsScrollingAndWindowMoves) {
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    auto* scroll = new QScrollArea(&window);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->addSpacing(200);
    auto* picker = new ContactPicker(content);
    lay->addWidget(picker);
    lay->addSpacing(800);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    picker->setFocus();
    QApplication::processEvents();
    QWidget* list = picker->listWindow();
    ASSERT_NE(list, nullptr);
    const QPoint before = list->pos();
    // Scrolling the content down by 120 moves the field up by 120 on screen, and the separate list
    // window has to move with it.
    scroll->verticalScrollBar()->setValue(120);
    QApplication::processEvents();
    EXPECT_EQ(list->pos(), picker->mapToGlobal(QPoint(0, picker->height() + 2)));
    EXPECT_EQ(list->pos().y(), before.y() - 120);
    // Moving the whole window by (40, 30) must also move the list so it stays 2 pixels below the
    // field.
    window.move(window.pos() + QPoint(40, 30));
    QApplication::processEvents();
    EXPECT_EQ(list->pos(), picker->mapToGlobal(QPoint(0, picker->height() + 2)));
}

// Hovering a row highlights it, and pressing the mouse chooses it while keyboard focus stays on
// the field.
TEST_F(ContactPickerTest, HoverHighlightsAndPressChoosesWithoutTakingFocus) {
    PickerWindow w;
    QSignalSpy selected(w.picker, &ContactPicker::select);
    w.focusPicker();
    auto* list = qobject_cast<SuggestionList*>(w.picker->listWindow());
    ASSERT_NE(list, nullptr);
    // The list is a view: its rows are in its viewport.
    QWidget* rows = list->viewport();
    // Row 2 is the third of the three suggestions shown for an empty field.
    const QPoint row2 = list->rowRect(2).center();
    QTest::mouseMove(rows, row2);
    // A MouseMove event with no buttons held is also sent straight to the viewport at the row's
    // centre, so the list's hover handling receives a move at that point.
    QMouseEvent move(QEvent::MouseMove, row2, rows->mapToGlobal(row2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(rows, &move);
    EXPECT_EQ(w.picker->highlighted(), 2);
    QTest::mousePress(rows, Qt::LeftButton, Qt::NoModifier, row2);
    ASSERT_EQ(selected.count(), 1);
    // The chosen contact's name is what the field now shows.
    EXPECT_EQ(selected[0][0].value<Contact>().name, w.picker->text());
    EXPECT_TRUE(w.picker->hasFocus());
    EXPECT_FALSE(w.picker->isListOpen());
}

// After focus moves away, the list stays for at least 60 ms. It must close within 1000 ms, and its
// window is then destroyed (listWindow returns null).
TEST_F(ContactPickerTest, LeavingTheFieldClosesTheListAfter120ms) {
    PickerWindow w;
    w.focusPicker();
    ASSERT_TRUE(w.picker->isListOpen());
    w.next->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(w.picker->isListOpen());  // still there for a mouse choice in flight
    QTest::qWait(60);
    EXPECT_TRUE(w.picker->isListOpen());
    // Polls until the list has closed, failing if it is still open after 1000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!w.picker->isListOpen(), 1000);
    EXPECT_EQ(w.picker->listWindow(), nullptr);
}

// A picker inside a ConfirmDialog: its list is a separate, enabled top-level window. The first
// Escape closes only the list, leaving the dialog open and uncancelled; the second Escape cancels
// the dialog.
TEST_F(ContactPickerTest, EscapeInsideConfirmDialogClosesOnlyTheList) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ConfirmDialog dialog(&window);
    ConfirmOptions o;
    o.title = QStringLiteral("Choose a payee");
    dialog.setOptions(o);
    // Created without a parent and handed to the dialog as its body.
    auto* picker = new ContactPicker;
    dialog.setBodyWidget(picker);
    QSignalSpy cancelled(&dialog, &ConfirmDialog::cancelled);
    dialog.setOpen(true);
    // Focus is set after the dialog opens, so the picker is shown when it receives focus.
    picker->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClicks(picker, QStringLiteral("Sm"));
    ASSERT_TRUE(picker->isListOpen());
    ASSERT_NE(picker->listWindow(), nullptr);
    // The list floats above the dialog's dimmed layer: it is a window of its own.
    EXPECT_TRUE(picker->listWindow()->isWindow());
    EXPECT_TRUE(picker->listWindow()->isEnabled());
    test::saveScreenshot(&window, QStringLiteral("contact-picker-in-dialog"));

    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isListOpen());
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_TRUE(dialog.isOpen());
    // With the list closed, Escape reaches the dialog as usual.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
}

// Hiding the window that holds the field closes the list and destroys its window at once, with no
// events processed in between.
TEST_F(ContactPickerTest, HidingTheFieldClosesTheList) {
    PickerWindow w;
    w.focusPicker();
    ASSERT_TRUE(w.picker->isListOpen());
    w.window.hide();
    EXPECT_FALSE(w.picker->isListOpen());
    EXPECT_EQ(w.picker->listWindow(), nullptr);
}

// The search function records each text and replies at once with nothing.
TEST_F(ContactPickerTest, FastTypingSearchesOnceWhenTypingPauses) {
    PickerWindow w;
    QStringList searched;
    w.picker->setSearchFunction([&](const QString& text, int, ContactPicker::Reply reply) {
        searched << text;
        reply({});
    });
    w.focusPicker();
    // Clears any search run when focusing opened the list, so only searches caused by typing are
    // counted.
    searched.clear();
    QTest::keyClicks(w.picker, QStringLiteral("Smi"));
    EXPECT_TRUE(searched.isEmpty());  // nothing yet: the user is still typing
    EXPECT_TRUE(w.picker->searchPending());
    // Once typing pauses, the three keystrokes have produced exactly one search, for the full text
    // "Smi".
    w.settle();
    EXPECT_EQ(searched, QStringList{QStringLiteral("Smi")});
}

TEST_F(ContactPickerTest, EnterRightAfterTypingChoosesFromWhatWasTyped) {
    PickerWindow w;
    QSignalSpy selected(w.picker, &ContactPicker::select);
    w.focusPicker();
    // No pause: the waiting search runs first, so Enter picks the match for "Sm".
    QTest::keyClicks(w.picker, QStringLiteral("Sm"));
    // Return arrives while the search is still waiting; it runs first, so its first match becomes
    // the highlighted row that Return chooses.
    QTest::keyClick(w.picker, Qt::Key_Return);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<Contact>().name, QStringLiteral("Smith"));
}

// Each suggestion is a row of the list's item model. Its accessible text is the name, a comma,
// then the detail line; for Smith that gives "Smith, Springfield, IL · (555) 123-4567".
TEST_F(ContactPickerTest, RowsAreItemsForAssistiveTechnology) {
    PickerWindow w;
    w.focusPicker();
    QTest::keyClicks(w.picker, QStringLiteral("Sm"));
    w.settle();
    auto* list = qobject_cast<SuggestionList*>(w.picker->listWindow());
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Smith, Springfield, IL · (555) 123-4567"));
    // The highlighted suggestion is the view's current row, which screen readers follow.
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(w.picker, Qt::Key_Down);
    // Moving the highlight with Down also moves the view's current index, from row 0 to row 1.
    EXPECT_EQ(list->currentIndex().row(), 1);
}

// City and state are joined by ", ", and the phone follows after " · ". Empty parts are left out
// with their separators, and all-empty input gives an empty string. "5551234567" is shown as
// "(555) 123-4567", and a phone already in that form comes out unchanged.
TEST(SuggestionListText, DetailLineJoinsPlaceAndPhone) {
    const struct {
        QString city, state, phone, expected;
    } cases[] = {
        {"Springfield", "IL", "5551234567", "Springfield, IL · (555) 123-4567"},
        {"Springfield", "", "", "Springfield"},
        {"", "IL", "(555) 123-4567", "IL · (555) 123-4567"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SuggestionList::detailLine(contact("X", c.city, c.state, c.phone)), c.expected)
            << c.expected.toStdString();
}

}  // namespace
}  // namespace tallivo
