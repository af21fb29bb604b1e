// Messages leave with their cause: a refused field's message goes once the field is edited or
// the form is cancelled, a notice goes at the next step on the screen, a step that shows its own
// message keeps it, and a screen's own reset after a save leaves its notice standing. Through
// the real main window, real database and real widgets.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "check_road_support.h"
#include "loan_payment_support.h"
#include "loans/escrow.h"
#include "table_support.h"
#include "ui/models/register_model.h"
#include "ui/pages/transactions_page.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

using test::Screen;

// Runs each StaleCase against a real screen: seed the database, open the route, do the cause,
// check that the named MessageArea shows the exact message, then do the fix and expect the area
// empty and hidden. The helpers act the way a user does, with keystrokes, clicks and row menus,
// and flush the event queue after each action so the screen's reaction has happened before the
// next check. The MessageSteps tests cover the edges of that rule: a repeated refused save, a
// reset the screen makes on its own after a save, and a standing text that no edit may clear.
void typeInto(Screen& s, const char* field, const QString& text) {
    auto* e = s.find<QLineEdit>(QLatin1String(field));
    // A failed ASSERT here returns only from this helper, not from the test, so the calling test
    // goes on and fails at its own next check.
    ASSERT_NE(e, nullptr);
    e->setFocus();
    // Clearing by select-all and Backspace makes the emptying a keystroke, like a user's edit,
    // rather than a programmatic setText.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    // With empty text only the clearing keystroke is sent; AcceptPaymentAmountTyped relies on this
    // to leave the amount blank.
    if (!text.isEmpty()) QTest::keyClicks(e, text);
    QApplication::processEvents();
}

void press(Screen& s, const char* button) {
    s.click(QLatin1String(button));
    // Events posted by the click are delivered first, then the Screen's own settle runs.
    QApplication::processEvents();
    s.settle();
}

/// Chooses the next entry of a combo box with the keyboard, as a user does.
void chooseNext(Screen& s, const char* combo) {
    auto* c = s.find<QComboBox>(QLatin1String(combo));
    ASSERT_NE(c, nullptr);
    c->setFocus();
    // Key_Down on a focused combo moves the current entry to the next one, so the change arrives
    // as a user's choice and not as a setCurrentIndex call.
    QTest::keyClick(c, Qt::Key_Down);
    QApplication::processEvents();
    s.settle();
}

TransactionsPage* registerPage(Screen& s) { return s.page<TransactionsPage>(); }

// Gives the first model row whose entry has this status, or -1 when none does; registerAction
// asserts the row exists before using it.
int registerRow(Screen& s, EntryStatus status) {
    RegisterModel* m = registerPage(s)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->entry(r).status == status) return r;
    return -1;
}

void registerAction(Screen& s, EntryStatus status, const char* label) {
    const int row = registerRow(s, status);
    ASSERT_GE(row, 0);
    // Picks the action from the row's menu by its label, the way a user would.
    test::chooseRowAction(registerPage(s)->table(), row, QLatin1String(label));
    QApplication::processEvents();
    s.settle();
}

/// Two accounts; the first has a printed check and a deposit, and one entry was just deleted
/// from its register through the row menu, which leaves the notice "Deleted 1 entry.".
void seedRegister() {
    // The first account is the default one, so the register opens on it; the second account gives
    // chooseNext a different entry to switch to.
    const qint64 a = test::makeAccount({.isDefault = true});
    test::makeAccount({.name = QStringLiteral("Savings"), .number = QStringLiteral("99887766"),
                       .routing = test::kRoutingB});
    const EntryResult check = test::addCheck(a, QStringLiteral("Acme"), 1500);
    // Marking the check printed gives the register a Printed row, which the Reprint and Re-queue
    // fixes look for.
    markPrinted({check.id});
    EntryInput in;
    in.accountId = a;
    in.type = EntryType::Deposit;
    in.date = QStringLiteral("2025-02-01");
    in.payee = QStringLiteral("Opening transfer");
    in.amountCents = 50000;
    addEntry(in);
}

void deleteDeposit(Screen& s) {
    // Deletes the first Pending row and confirms; the resulting notice is what the register cases
    // expect.
    registerAction(s, EntryStatus::Pending, "Delete");
    press(s, "confirmButton");
}

void fillNewLoan(Screen& s) {
    typeInto(s, "borrowerName", QStringLiteral("Ann Lee"));
    typeInto(s, "principal", QStringLiteral("10000"));
    typeInto(s, "rate", QStringLiteral("6"));
    typeInto(s, "monthlyPayment", QStringLiteral("860.66"));
    typeInto(s, "loanDate", QStringLiteral("2025-03-01"));
    // The first payment is one month before the loan date, which is the only refusal
    // NewLoanFirstPaymentFixed wants; its fix types 2025-04-01.
    typeInto(s, "firstPayment", QStringLiteral("2025-02-01"));
}

// One row of the parameterized test. seed runs before the screen opens, route is what the Screen
// opens, area is the object name of the MessageArea to watch, message is the exact text the cause
// must produce, and fix is the user step that must clear it.
struct StaleCase {
    const char* name;
    std::function<void()> seed;
    const char* route;
    std::function<void(Screen&)> cause;
    const char* area;
    const char* message;
    std::function<void(Screen&)> fix;
};

const StaleCase kCases[] = {
    {"AccountsOpeningBalanceFixed", [] {}, "/accounts",
     [](Screen& s) {
         press(s, "addAccount");
         typeInto(s, "accountName", QStringLiteral("Operating"));
         typeInto(s, "holderName", QStringLiteral("John Smith"));
         typeInto(s, "bankName", QStringLiteral("First Bank"));
         typeInto(s, "routingNumber", test::kRoutingA);
         typeInto(s, "accountNumber", QStringLiteral("12345678"));
         // Every other field is valid, so the opening balance "abc" is the one refusal left.
         typeInto(s, "confirmAccountNumber", QStringLiteral("12345678"));
         typeInto(s, "openingBalance", QStringLiteral("abc"));
         press(s, "accountSave");
     },
     "accountError", "Opening balance is not a valid amount",
     [](Screen& s) { typeInto(s, "openingBalance", QStringLiteral("12.50")); }},
    {"AccountsFormCancelled", [] {}, "/accounts",
     [](Screen& s) {
         press(s, "addAccount");
         // Saving the empty form is refused on the required names.
         press(s, "accountSave");
     },
     "accountError", "Name, account holder and bank name are required",
     [](Screen& s) { press(s, "accountCancel"); }},
    {"RegisterDeletedThenReprint", seedRegister, "/transactions", deleteDeposit,
     "registerNotice", "Deleted 1 entry.",
     [](Screen& s) { registerAction(s, EntryStatus::Printed, "Reprint"); }},
    {"RegisterDeletedThenRequeue", seedRegister, "/transactions", deleteDeposit,
     "registerNotice", "Deleted 1 entry.",
     [](Screen& s) { registerAction(s, EntryStatus::Printed, "Re-queue"); }},
    {"RegisterDeletedThenAccountSwitch", seedRegister, "/transactions", deleteDeposit,
     "registerNotice", "Deleted 1 entry.", [](Screen& s) { chooseNext(s, "registerAccount"); }},
    {"RegisterAmountTyped", seedRegister, "/transactions",
     [](Screen& s) {
         typeInto(s, "entryDescription", QStringLiteral("Groceries"));
         // A description without an amount is refused on the amount.
         press(s, "entryAdd");
     },
     "registerError", "Enter a valid amount",
     [](Screen& s) { typeInto(s, "entryAmount", QStringLiteral("42.00")); }},
    {"WriteCheckAmountTooLarge",
     [] { test::makeAccount({.isDefault = true}); }, "/write-check",
     [](Screen& s) {
         typeInto(s, "checkPayee", QStringLiteral("Acme"));
         // Far more than any check amount, so adding to the queue is refused.
         typeInto(s, "checkAmount", QStringLiteral("99999999999"));
         press(s, "addToQueue");
     },
     "writeCheckError", "Amount too large for a check",
     [](Screen& s) { typeInto(s, "checkAmount", QStringLiteral("125.00")); }},
    {"NewLoanFirstPaymentFixed", [] {}, "/loans/new",
     [](Screen& s) {
         fillNewLoan(s);
         press(s, "createLoan");
     },
     "newLoanError", "First payment must be after the loan date",
     [](Screen& s) { typeInto(s, "firstPayment", QStringLiteral("2025-04-01")); }},
    {"AcceptPaymentAmountTyped", [] { test::makeLoan({}); }, "/loans/payment",
     [](Screen& s) {
         // Empties whatever the amount field holds, so recording the payment is refused.
         typeInto(s, "paymentAmount", QString());
         press(s, "recordPayment");
     },
     "paymentError", "Enter an amount",
     [](Screen& s) { typeInto(s, "paymentAmount", QStringLiteral("860.66")); }},
    {"BillFormCancelled", [] { test::makeLoan({.escrowMonthly = 10000}); }, "/loans/1?tab=escrow",
     [](Screen& s) {
         press(s, "addBill");
         // Saving the empty bill form is refused on its description.
         press(s, "saveBill");
     },
     "escrowError", "Description is required", [](Screen& s) { press(s, "cancelBill"); }},
};

class StaleMessage : public ::testing::TestWithParam<StaleCase> {
protected:
    // A fresh environment for each test.
    test::TestEnv env;
};

TEST_P(StaleMessage, GoesWithItsCause) {
    const StaleCase& c = GetParam();
    // Seeding comes before the Screen is built, so the screen reads the seeded data when it opens.
    c.seed();
    Screen s(QString::fromLatin1(c.route));
    ASSERT_NE(s.window->currentScreen(), nullptr);
    // The area is looked up before the cause, so the same widget is checked after both the cause
    // and the fix.
    auto* area = s.find<MessageArea>(QLatin1String(c.area));
    ASSERT_NE(area, nullptr);
    c.cause(s);
    // ASSERT stops the case here, so a fix is never judged when the cause did not raise the
    // message.
    ASSERT_EQ(area->text(), QString::fromUtf8(c.message));
    c.fix(s);
    EXPECT_EQ(area->text(), QString()) << "still showing after the fix";
    // The area must hide as well as empty; text alone would not show a left-over empty frame.
    EXPECT_FALSE(area->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Screens, StaleMessage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StaleCase>& info) {
                             // The case name becomes the test name, so each name must be unique
                             // and a valid test identifier.
                             return std::string(info.param.name);
                         });

class MessageSteps : public ::testing::Test {
protected:
    test::TestEnv env;
};

TEST_F(MessageSteps, AStepThatShowsItsOwnMessageKeepsIt) {
    // Save pressed twice on the same refused form: the second press shows the message again
    // and must not lose it to the watch the first message left.
    Screen s(QStringLiteral("/accounts"));
    press(s, "addAccount");
    press(s, "accountSave");
    auto* area = s.find<MessageArea>(QStringLiteral("accountError"));
    // The first refusal's text is kept so the second press is compared to exactly that message.
    const QString message = area->text();
    ASSERT_FALSE(message.isEmpty());
    press(s, "accountSave");
    EXPECT_EQ(area->text(), message);
    // Editing another field also counts as the next step.
    typeInto(s, "accountName", QStringLiteral("Operating"));
    EXPECT_EQ(area->text(), QString());
}

TEST_F(MessageSteps, TheScreensOwnResetAfterASaveKeepsItsNotice) {
    test::makeAccount({.isDefault = true});
    Screen s(QStringLiteral("/write-check"));
    typeInto(s, "checkPayee", QStringLiteral("Acme"));
    typeInto(s, "checkAmount", QStringLiteral("125.00"));
    press(s, "addToQueue");
    auto* notice = s.find<MessageArea>(QStringLiteral("writeCheckNotice"));
    // The screen emptied payee, amount and memo itself after the save; that is no step of the
    // user's, so the notice stands.
    EXPECT_EQ(notice->text(), QStringLiteral("Added to print queue."));
    // The amount really was emptied, so the notice standing is not because nothing changed.
    EXPECT_TRUE(s.find<QLineEdit>(QStringLiteral("checkAmount"))->text().isEmpty());
    typeInto(s, "checkPayee", QStringLiteral("Bolt"));
    EXPECT_EQ(notice->text(), QString());
}

TEST_F(MessageSteps, AStandingMessageStaysThroughEdits) {
    Screen s(QStringLiteral("/accounts"));
    press(s, "addAccount");
    auto* area = s.find<MessageArea>(QStringLiteral("accountError"));
    // A standing text is set straight on the area.
    area->setStandingText(QStringLiteral("The bank accounts could not be read."));
    typeInto(s, "accountName", QStringLiteral("Operating"));
    // A click on another control is one more user step after the edit.
    press(s, "addCoHolder");
    // Neither the edit nor the click may clear the standing text.
    EXPECT_EQ(area->text(), QStringLiteral("The bank accounts could not be read."));
}

}  // namespace
}  // namespace tallivo
