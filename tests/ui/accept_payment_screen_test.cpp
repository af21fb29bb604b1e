// The Accept payment screen through the real main window: the loan choice, the form and its
// checks, the preview of how money is applied, recording and the receipt it prints.

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include "core/db/db.h"
#include "core/format/money.h"
#include "loan_payment_support.h"
#include "loans/lender.h"
#include "support/pdf_text.h"
#include "ui/pages/accept_payment_page.h"
#include "ui/widgets/card.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

using test::LoanSpec;
using test::makeLoan;

// Each test gets its own TestEnv and a Screen opened on a route. env is declared before screen, so
// the screen is destroyed first, while the environment's services are still installed.
class AcceptPaymentScreen : public ::testing::Test {
protected:
    // Each call replaces the previous Screen, so a test can reopen the page to see it load fresh
    // data.
    void open(const QString& route = QStringLiteral("/loans/payment")) {
        screen = std::make_unique<test::Screen>(route);
        ASSERT_NE(page(), nullptr);
    }
    AcceptPaymentPage* page() const { return screen->page<AcceptPaymentPage>(); }
    QLineEdit* edit(const QString& name) const { return screen->find<QLineEdit>(name); }
    QComboBox* combo(const QString& name) const { return screen->find<QComboBox>(name); }
    QString text(const QString& name) const { return screen->find<QLabel>(name)->text(); }
    QString error() const {
        return screen->find<MessageArea>(QStringLiteral("paymentError"))->text();
    }
    // Clears and types through key events like a user, so the page's edit handlers run as they
    // would live. An empty text leaves the field cleared.
    void type(const QString& name, const QString& text) {
        QLineEdit* e = edit(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        if (!text.isEmpty()) QTest::keyClicks(e, text);
    }
    // Flushes pending events so the picture shows the state after the last action.
    void snap(const QString& name) {
        QApplication::processEvents();
        test::saveScreenshot(screen->window.get(), name);
    }
    void record() { screen->click(QStringLiteral("recordPayment")); }
    void chooseType(const QString& data) {
        QComboBox* c = combo(QStringLiteral("paymentType"));
        c->setCurrentIndex(c->findData(data));
    }
    // Counts events across all loans; a refused payment must leave the count unchanged.
    qint64 eventCount() const {
        return dbSelect(QStringLiteral("SELECT COUNT(*) AS n FROM loan_events"), {})
            .first()
            .integer(QStringLiteral("n"));
    }
    // Looks up a row of the applied-money preview by its label. "(none)" marks an absent row, so a
    // test can assert that a row is not shown.
    QString appliedValue(const QString& label) const {
        for (const auto& [l, v] : page()->appliedRows())
            if (l == label) return v;
        return QStringLiteral("(none)");
    }
    // Writes the lender straight to storage, bypassing the page's form.
    void saveLenderName(const QString& name) {
        LenderProfile p = loadLender();
        p.name = name;
        saveLender(p);
    }

    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

// A single active loan is chosen by itself. With two, none is chosen until the route's loan query
// names one.
TEST_F(AcceptPaymentScreen, ChoosesTheOnlyActiveLoanOrTheOneInTheRoute) {
    const qint64 only = makeLoan({});
    open();
    EXPECT_EQ(page()->chosenLoanId(), only);
    // The entry shows the borrower and the loan id zero-padded to four digits, so id 1 shows as
    // L-0001.
    EXPECT_EQ(combo(QStringLiteral("paymentLoan"))->currentText(),
              QStringLiteral("Dana Reyes — L-%1").arg(only, 4, 10, QLatin1Char('0')));

    const qint64 second = makeLoan({.borrower = QStringLiteral("Avery Lin")});
    open();
    EXPECT_EQ(page()->chosenLoanId(), std::nullopt);
    // With no loan chosen, recording is refused with a prompt to choose one.
    record();
    EXPECT_EQ(error(), QStringLiteral("Choose a loan"));
    open(QStringLiteral("/loans/payment?loan=%1").arg(second));
    EXPECT_EQ(page()->chosenLoanId(), second);
}

TEST_F(AcceptPaymentScreen, EscrowFieldFollowsTheTypeAndChecksComeInOrder) {
    makeLoan({.escrowMonthly = 20000});
    open();
    // A loan with escrow offers four payment types; the loan without escrow at the end offers one
    // fewer.
    EXPECT_EQ(combo(QStringLiteral("paymentType"))->count(), 4);
    auto* amountField = screen->find<FormField>(QStringLiteral("paymentAmountField"));
    auto* escrowField = screen->find<FormField>(QStringLiteral("paymentEscrowField"));
    // The accessible name keeps a single "&", while the visible label doubles it.
    EXPECT_EQ(edit(QStringLiteral("paymentAmount"))->accessibleName(),
              QStringLiteral("Principal & interest"));
    // A label doubles "&" so it is shown rather than taken for a shortcut mark.
    EXPECT_EQ(amountField->label()->text(), QStringLiteral("Principal && interest"));
    EXPECT_TRUE(escrowField->isVisible());
    snap(QStringLiteral("accept-payment-escrow"));

    // Checks run in order: a missing amount is reported before anything else, and an escrow with a
    // third decimal place is refused.
    record();
    EXPECT_EQ(error(), QStringLiteral("Enter an amount"));
    type(QStringLiteral("paymentAmount"), QStringLiteral("860.66"));
    type(QStringLiteral("paymentEscrow"), QStringLiteral("12.345"));
    record();
    EXPECT_EQ(error(), QStringLiteral("Escrow amount is not valid"));

    // For extra principal the escrow field is hidden and its invalid 12.345 no longer counts, so
    // the total is the amount alone, $860.66.
    chooseType(QStringLiteral("extra_principal"));
    EXPECT_EQ(edit(QStringLiteral("paymentAmount"))->accessibleName(), QStringLiteral("Amount"));
    EXPECT_EQ(amountField->label()->text(), QStringLiteral("Amount"));
    EXPECT_FALSE(escrowField->isVisible());
    EXPECT_EQ(appliedValue(QStringLiteral("Total received")), QStringLiteral("$860.66"));

    chooseType(QStringLiteral("advance"));
    // A date before the loan's date is refused without writing an event.
    type(QStringLiteral("paymentDate"), QStringLiteral("2025-01-14"));
    record();
    EXPECT_EQ(error(), QStringLiteral("Date is before the loan date"));
    EXPECT_EQ(eventCount(), 0);
    // An impossible calendar day, a word, another date layout and an empty field all give the same
    // message and write no event.
    for (const char* bad : {"2025-02-30", "soon", "12/01/2026", ""}) {
        type(QStringLiteral("paymentDate"), QString::fromLatin1(bad));
        record();
        EXPECT_EQ(error(), QStringLiteral("Enter a valid date")) << bad;
        EXPECT_EQ(eventCount(), 0) << bad;
    }

    makeLoan({.borrower = QStringLiteral("No Escrow")});
    // The second loan made in this test's fresh database gets id 2.
    open(QStringLiteral("/loans/payment?loan=2"));
    EXPECT_EQ(combo(QStringLiteral("paymentType"))->count(), 3);
    EXPECT_FALSE(screen->find<FormField>(QStringLiteral("paymentEscrowField"))->isVisible());
}

TEST_F(AcceptPaymentScreen, MoreThanThePayoffIsRefusedAndPayOffInFullRecords) {
    makeLoan({});
    open();
    // 20,000.00 exceeds the payoff. The message starts with the date it was checked against, which
    // is the fixed clock's day, and points to the payoff button.
    type(QStringLiteral("paymentAmount"), QStringLiteral("20000.00"));
    record();
    EXPECT_TRUE(error().contains(QStringLiteral("payment exceeds the amount owed by")));
    EXPECT_TRUE(
        error().endsWith(QStringLiteral(". Use \"Pay off in full\" to fill the exact payoff.")));
    EXPECT_TRUE(error().startsWith(QStringLiteral("2025-03-01: ")));
    EXPECT_EQ(eventCount(), 0);
    EXPECT_FALSE(screen->find<QLabel>(QStringLiteral("appliedWarning"))->isHidden());

    // fillPayoff writes the exact payoff without thousands separators, and the preview swaps its
    // warning for the paid-off notice.
    screen->click(QStringLiteral("fillPayoff"));
    const QString payoff = edit(QStringLiteral("paymentAmount"))->text();
    EXPECT_FALSE(payoff.contains(QLatin1Char(',')));
    EXPECT_TRUE(screen->find<QLabel>(QStringLiteral("appliedWarning"))->isHidden());
    EXPECT_FALSE(screen->find<QLabel>(QStringLiteral("appliedPaidOff"))->isHidden());
    record();
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(eventCount(), 1);
    // The result shows the typed payoff reformatted as money, so a field of 12345.67 would read
    // $12,345.67.
    EXPECT_EQ(text(QStringLiteral("paymentResultText")),
              formatMoney(*parseMoney(payoff)) + QStringLiteral(" received."));
    EXPECT_EQ(text(QStringLiteral("paymentResultBalance")),
              QStringLiteral("Principal balance now $0.00"));
}

TEST_F(AcceptPaymentScreen, PaymentWithEscrowShowsTheTotalAndTheApplication) {
    makeLoan({.escrowMonthly = 20000});
    saveLenderName(QStringLiteral("Pat Lender"));
    open();
    type(QStringLiteral("paymentAmount"), QStringLiteral("860.66"));
    type(QStringLiteral("paymentEscrow"), QStringLiteral("200.00"));
    type(QStringLiteral("paymentMemo"), QStringLiteral("Check 1042"));
    // Principal and interest of 860.66 plus escrow of 200.00 puts $1,060.66 on the button and in
    // the total.
    EXPECT_EQ(screen->find<QPushButton>(QStringLiteral("recordPayment"))->text(),
              QStringLiteral("Record $1,060.66"));
    EXPECT_EQ(appliedValue(QStringLiteral("To escrow")), QStringLiteral("$200.00"));
    EXPECT_EQ(appliedValue(QStringLiteral("Total received")), QStringLiteral("$1,060.66"));
    snap(QStringLiteral("accept-payment-preview"));
    // Takes screenshots at a smaller size, then restores the usual size before recording.
    screen->window->resize(960, 640);
    snap(QStringLiteral("accept-payment-preview-small"));
    screen->window->resize(1200, 800);
    record();
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(text(QStringLiteral("paymentResultText")), QStringLiteral("$1,060.66 received."));
    EXPECT_TRUE(
        text(QStringLiteral("paymentResultApplied")).startsWith(QStringLiteral("Applied: ")));
    EXPECT_TRUE(
        text(QStringLiteral("paymentResultApplied")).endsWith(QStringLiteral(" · $200.00 escrow")));
    // After recording, the amount and memo are cleared and the date returns to the fixed clock's
    // day.
    EXPECT_EQ(edit(QStringLiteral("paymentAmount"))->text(), QString());
    EXPECT_EQ(edit(QStringLiteral("paymentMemo"))->text(), QString());
    EXPECT_EQ(edit(QStringLiteral("paymentDate"))->text(), QStringLiteral("2025-03-01"));
    auto* print = screen->find<QPushButton>(QStringLiteral("printReceipt"));
    EXPECT_TRUE(print->isEnabled());
    snap(QStringLiteral("accept-payment-recorded"));
    screen->window->resize(960, 640);
    QApplication::processEvents();
    snap(QStringLiteral("accept-payment-recorded-small"));
}

TEST_F(AcceptPaymentScreen, AnAdvanceHasNoReceipt) {
    makeLoan({});
    open();
    chooseType(QStringLiteral("advance"));
    // Amounts with thousands separators are accepted. An advance's preview has an Advance row and
    // no interest row.
    type(QStringLiteral("paymentAmount"), QStringLiteral("5,000.00"));
    EXPECT_EQ(appliedValue(QStringLiteral("Advance")), QStringLiteral("$5,000.00"));
    EXPECT_EQ(appliedValue(QStringLiteral("To interest")), QStringLiteral("(none)"));
    record();
    EXPECT_EQ(text(QStringLiteral("paymentResultText")),
              QStringLiteral("Advance of $5,000.00 recorded."));
    // After an advance, the print button stays disabled.
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("printReceipt"))->isEnabled());
}

TEST_F(AcceptPaymentScreen, EscrowPrepaymentPrintsItsReceiptOnceTheLenderIsNamed) {
    const qint64 loan = makeLoan({.escrowMonthly = 20000});
    // A name of only spaces counts as unset.
    saveLenderName(QStringLiteral("   "));
    open();
    chooseType(QStringLiteral("prepay_escrow"));
    type(QStringLiteral("paymentAmount"), QStringLiteral("400.00"));
    EXPECT_EQ(appliedValue(QStringLiteral("To escrow (prepaid installments)")),
              QStringLiteral("$400.00"));
    record();
    EXPECT_EQ(error(), QString());
    const auto rows = listEscrowEvents(loan);
    // Prepaying escrow writes one escrow event with the memo below and one credited installment.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].memo, QStringLiteral("Escrow prepayment"));
    EXPECT_EQ(rows[0].credits_installments, 1);
    EXPECT_EQ(text(QStringLiteral("paymentResultText")), QStringLiteral("$400.00 received."));

    auto* save = screen->find<QPushButton>(QStringLiteral("lenderSave"));
    EXPECT_FALSE(save->isEnabled());
    // Printing without a lender name shows a message and opens nothing.
    screen->click(QStringLiteral("printReceipt"));
    EXPECT_EQ(screen->find<MessageArea>(QStringLiteral("receiptError"))->text(),
              QStringLiteral("Set your name under \"From\" below first"));
    EXPECT_TRUE(env.opener.files.isEmpty());

    // A name typed but not saved already counts on this screen.
    type(QStringLiteral("lenderName"), QStringLiteral("Pat Lender"));
    // Typing a name enables Save. Printing then uses the unsaved name: the file name starts with
    // receipt-e<event id> and the text carries R-E<event id>, while storage keeps the blank name
    // until Save.
    EXPECT_TRUE(save->isEnabled());
    screen->click(QStringLiteral("printReceipt"));
    EXPECT_EQ(screen->find<MessageArea>(QStringLiteral("receiptError"))->text(), QString());
    ASSERT_EQ(env.opener.files.size(), 1);
    EXPECT_TRUE(QFileInfo(env.opener.files[0])
                    .fileName()
                    .startsWith(QStringLiteral("receipt-e%1").arg(rows[0].id)));
    const test::PdfText pdf = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    EXPECT_TRUE(pdf.pageText(0).contains(QStringLiteral("R-E%1").arg(rows[0].id)));
    EXPECT_EQ(loadLender().name.trimmed(), QString());
    screen->click(QStringLiteral("lenderSave"));
    EXPECT_EQ(loadLender().name, QStringLiteral("Pat Lender"));
}

TEST_F(AcceptPaymentScreen, LenderBoxOpensItselfUntilANameIsSavedThenToggles) {
    makeLoan({});
    open();
    // With no name stored, the heading says it is not set yet.
    EXPECT_TRUE(text(QStringLiteral("lenderHeading")).contains(QStringLiteral("not set yet")));
    auto* toggle = screen->find<QPushButton>(QStringLiteral("lenderToggle"));
    auto* form = screen->find<QWidget>(QStringLiteral("lenderForm"));
    // A blank name opens the form by itself, and an open form's toggle reads "Hide".
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("lenderSave"))->isEnabled());
    // The state field accepts two characters.
    EXPECT_EQ(edit(QStringLiteral("lenderState"))->maxLength(), 2);

    type(QStringLiteral("lenderName"), QStringLiteral("Pat Lender"));
    type(QStringLiteral("lenderCity"), QStringLiteral("Springfield"));
    EXPECT_EQ(page()->lender().city, QStringLiteral("Springfield"));
    EXPECT_EQ(loadLender().name, QString());  // nothing stored before Save
    screen->click(QStringLiteral("lenderSave"));
    EXPECT_EQ(loadLender().name, QStringLiteral("Pat Lender"));
    EXPECT_EQ(loadLender().city, QStringLiteral("Springfield"));
    // Saving a name collapses the form and switches the toggle to Edit; clicking the toggle opens
    // the form again.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Edit"));
    EXPECT_TRUE(text(QStringLiteral("lenderHeading")).contains(QStringLiteral("Pat Lender")));
    screen->click(QStringLiteral("lenderToggle"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide"));
    snap(QStringLiteral("accept-payment-lender-open"));
}

// The payment is written; only reading it back fails (the loan row spoiled in the same
// transaction). The screen must not say the payment was not recorded.
TEST_F(AcceptPaymentScreen, AFailedReadBackNeverSaysThePaymentWasNotRecorded) {
    makeLoan({});
    open();
    // ignore_check_constraints lets the trigger store a status value a CHECK constraint would
    // refuse, so the insert itself succeeds.
    dbExecute(QStringLiteral("PRAGMA ignore_check_constraints=ON"));
    dbExecute(QStringLiteral("CREATE TRIGGER spoil AFTER INSERT ON loan_events BEGIN UPDATE loans "
                             "SET status='bogus' WHERE id=NEW.loan_id; END"));
    type(QStringLiteral("paymentAmount"), QStringLiteral("860.66"));
    record();
    EXPECT_EQ(eventCount(), 1);
    EXPECT_FALSE(error().contains(QStringLiteral("record the payment"))) << error().toStdString();
    EXPECT_TRUE(error().startsWith(QStringLiteral("Couldn't show the recorded payment")))
        << error().toStdString();
    // Recorded: the form is emptied, so a second click cannot record it twice.
    EXPECT_EQ(edit(QStringLiteral("paymentAmount"))->text(), QString());
    dbExecute(QStringLiteral("DROP TRIGGER spoil"));
    dbExecute(QStringLiteral("PRAGMA ignore_check_constraints=OFF"));
}

}  // namespace
}  // namespace tallivo
