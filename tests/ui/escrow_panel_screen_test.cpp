// The escrow tab of the loan screen through the real main window: turning escrow on, bills,
// the cushion and Apply, recording deposits and bills with the balance guard, the projection.

#include <QCheckBox>
#include <QLabel>

#include "loan_screens_support.h"
#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "support/bad_dates.h"
#include "table_support.h"
#include "ui/models/text_table_model.h"
#include "ui/pages/escrow_panel.h"
#include "ui/pages/loan_detail_page.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"

namespace tallivo {
namespace {

// Fixture for the escrow tab, built on LoanScreen's window helpers. Loans and bills are stored
// directly, then the tab is driven by object names as a user would drive it.
class EscrowScreen : public test::LoanScreen {
protected:
    /// A 30-year loan that started in December 2024, so payments run past today (2025-03-01).
    qint64 makeLoan(bool escrowOn = true) {
        // Principal of 10,000,000 cents ($100,000) over 360 months. The principal-and-interest
        // payment of 59,955 cents is the figure the Apply test adds escrow to.
        Loan l = test::sampleLoan();
        l.principal_cents = 10'000'000;
        l.term_months = 360;
        l.payment_cents = 59'955;
        l.origination_date = QStringLiteral("2024-12-15");
        l.first_payment_date = QStringLiteral("2025-01-15");
        const qint64 id = saveLoan(l);
        // With escrowOn false the loan is saved with escrow off, so the tab shows the off card.
        if (escrowOn) {
            // Only the enabled flag is set in this change.
            EscrowSettingsChange on;
            on.enabled = true;
            saveEscrowSettings(id, on);
        }
        return id;
    }
    // Stores a bill through the escrow store, bypassing the form. It returns the id used by
    // billAction or by the record form's bill choice; an empty payee is allowed.
    qint64 addBill(qint64 loan, const QString& description, Cents cents, const QString& due,
                   const QString& payee = QString()) {
        EscrowItem i;
        i.description = description;
        i.payee = payee;
        i.amountCents = cents;
        i.firstDueDate = due;
        return saveEscrowItem(loan, i);
    }
    // The tab query opens the loan's detail page straight on the escrow tab.
    void openEscrow(qint64 id) {
        open(QStringLiteral("/loans/") + QString::number(id) + QStringLiteral("?tab=escrow"));
        ASSERT_NE(screen->page<LoanDetailPage>(), nullptr);
    }
    QString figure(const QString& card) const { return find<FigureCard>(card)->figure(); }
    // Text of the escrow tab's error label; an empty string means no error is shown.
    QString error() const { return message(QStringLiteral("escrowError")); }
    // Text of the label that confirms a recorded entry.
    QString notice() const { return message(QStringLiteral("escrowNotice")); }
    // Fills the record form in the user's order: the type first, then the date only when one is
    // given, then the amount, then Record. An empty date leaves the form's date as it is.
    void recordAs(const QString& type, const QString& amount, const QString& date = QString()) {
        choose(QStringLiteral("recordType"), type);
        if (!date.isEmpty()) type_(QStringLiteral("recordDate"), date);
        type_(QStringLiteral("recordAmount"), amount);
        click(QStringLiteral("recordEscrow"));
    }
    // Inside recordAs the parameter named type hides the member function type, so the call there
    // would not compile; this wrapper gives it another name.
    void type_(const QString& f, const QString& t) { type(f, t); }
    /// Chooses an action in a bill's row menu, as the user does.
    void billAction(qint64 billId, const QString& label) {
        auto* bills = find<DataTable>(QStringLiteral("escrowBills"));
        const int row =
            test::rowWithKey(bills, QString::number(billId), TextTableModel::RowKeyRole);
        ASSERT_GE(row, 0) << billId;
        test::chooseRowAction(bills, row, label);
        // Lets the chosen action's effects, such as an opened form or dialog, appear before the
        // test looks.
        QApplication::processEvents();
    }
};

// With escrow off, only the off card shows; the panel and the CSV export are hidden. Turning it on
// writes escrow_enabled 1. With no bills, Apply is disabled, the yearly figure is $0.00, no
// shortage notice appears and both tables show their empty text. Turning it off writes 0 and
// brings the card back.
TEST_F(EscrowScreen, EscrowOffShowsTheCardAndTurningItOnShowsThePanel) {
    const qint64 id = makeLoan(false);
    openEscrow(id);
    EXPECT_TRUE(find(QStringLiteral("escrowOffCard"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("escrowPanel"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("exportCsv"))->isVisible());
    shoot(QStringLiteral("escrow-off"));
    click(QStringLiteral("turnOnEscrow"));
    EXPECT_EQ(getLoan(id)->escrow_enabled, 1);
    EXPECT_TRUE(find(QStringLiteral("escrowPanel"))->isVisible());
    // No bills: Apply is disabled, the yearly bills are nothing and no shortage is announced.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("applyRequiredEscrow"))->isEnabled());
    EXPECT_EQ(figure(QStringLiteral("escrowCardYearly")), QStringLiteral("$0.00"));
    EXPECT_EQ(message(QStringLiteral("escrowShortNotice")), QString());
    EXPECT_TRUE(find<DataTable>(QStringLiteral("escrowBills"))->showsEmptyText());
    EXPECT_TRUE(find<DataTable>(QStringLiteral("escrowActivity"))->showsEmptyText());
    shoot(QStringLiteral("escrow-empty"));
    click(QStringLiteral("turnOffEscrow"));
    EXPECT_EQ(getLoan(id)->escrow_enabled, 0);
    EXPECT_TRUE(find(QStringLiteral("escrowOffCard"))->isVisible());
}

// The bill form checks one thing per Save, in order: description, then amount (0 is refused), then
// next due date. "1,200" is read as 120,000 cents. The yearly card then shows $1,200.00, and
// 120,000 / 12 = 10,000 cents gives "$100.00/month steady".
TEST_F(EscrowScreen, BillFormChecksInOrderAndSavesTheBill) {
    const qint64 id = makeLoan();
    openEscrow(id);
    click(QStringLiteral("addBill"));
    EXPECT_TRUE(find(QStringLiteral("billForm"))->isVisible());
    // The form opens with this next-due date and Yearly repeats already filled in.
    EXPECT_EQ(text(QStringLiteral("billNextDue")), QStringLiteral("2025-06-01"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("billRepeats"))->currentText(),
              QStringLiteral("Yearly"));
    click(QStringLiteral("saveBill"));
    EXPECT_EQ(error(), QStringLiteral("Description is required"));
    type(QStringLiteral("billDescription"), QStringLiteral("County tax"));
    type(QStringLiteral("billAmount"), QStringLiteral("0"));
    click(QStringLiteral("saveBill"));
    EXPECT_EQ(error(), QStringLiteral("Enter a valid amount"));
    type(QStringLiteral("billAmount"), QStringLiteral("1,200"));
    type(QStringLiteral("billNextDue"), QString());
    click(QStringLiteral("saveBill"));
    EXPECT_EQ(error(), QStringLiteral("Pick the next due date"));
    type(QStringLiteral("billNextDue"), QStringLiteral("2025-09-01"));
    type(QStringLiteral("billPayee"), QStringLiteral("Tax collector"));
    click(QStringLiteral("saveBill"));
    EXPECT_EQ(error(), QString());
    EXPECT_FALSE(find(QStringLiteral("billForm"))->isVisible());
    const QList<EscrowItem> items = listEscrowItems(id);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].amountCents, 120'000);
    EXPECT_EQ(items[0].firstDueDate, QStringLiteral("2025-09-01"));
    EXPECT_EQ(figure(QStringLiteral("escrowCardYearly")), QStringLiteral("$1,200.00"));
    EXPECT_EQ(find<FigureCard>(QStringLiteral("escrowCardYearly"))->smallText(),
              QStringLiteral("$100.00/month steady"));
    // Edit writes the amount without separators.
    billAction(items[0].id, QStringLiteral("Edit"));
    EXPECT_EQ(text(QStringLiteral("billAmount")), QStringLiteral("1200.00"));
    click(QStringLiteral("cancelBill"));
    // Delete asks first; confirmButton is the accept button of that question.
    billAction(items[0].id, QStringLiteral("Delete"));
    click(QStringLiteral("confirmButton"));
    EXPECT_TRUE(listEscrowItems(id).isEmpty());
}

// Two bills of 120,000 and 90,000 cents a year. With no cushion the required monthly amount is
// already above zero, and a shortage notice shows because nothing is collected yet. A two-month
// cushion must raise the requirement. Apply records one escrow rate effective today, 2025-03-01,
// at that amount and saves the cushion of 2. The loan terms and the notice then show 59,955 plus
// the required amount as the new total.
TEST_F(EscrowScreen, CushionRaisesTheRequirementAndApplyChangesTheTotalPayment) {
    const qint64 id = makeLoan();
    addBill(id, QStringLiteral("County tax"), 120'000, QStringLiteral("2025-09-01"),
            QStringLiteral("Tax collector"));
    addBill(id, QStringLiteral("Insurance"), 90'000, QStringLiteral("2025-05-01"));
    openEscrow(id);
    // Parses a money card back to cents. An unreadable figure gives −1, which fails the
    // comparisons that follow.
    const auto cents = [&](const QString& card) { return parseMoney(figure(card)).value_or(-1); };
    const Cents none = cents(QStringLiteral("escrowCardRequired"));
    EXPECT_GT(none, 0);
    EXPECT_FALSE(message(QStringLiteral("escrowShortNotice")).isEmpty());  // collecting nothing now
    choose(QStringLiteral("escrowCushion"), QStringLiteral("2 months (mortgage standard)"));
    const Cents two = cents(QStringLiteral("escrowCardRequired"));
    EXPECT_GT(two, none);
    auto* apply = find<QPushButton>(QStringLiteral("applyRequiredEscrow"));
    EXPECT_EQ(apply->text(),
              QStringLiteral("Apply required escrow: ") + formatMoney(two) + QStringLiteral("/mo"));
    shoot(QStringLiteral("escrow-cushion-two"));
    click(QStringLiteral("applyRequiredEscrow"));
    EXPECT_EQ(notice(), QStringLiteral("Escrow payment set to ") + formatMoney(two) +
                            QStringLiteral(". New monthly payment: ") + formatMoney(59'955 + two) +
                            QStringLiteral("."));
    const QList<EscrowRate> rates = listEscrowRates(id);
    ASSERT_EQ(rates.size(), 1);
    EXPECT_EQ(rates[0].effective, QStringLiteral("2025-03-01"));
    EXPECT_EQ(rates[0].cents, two);
    EXPECT_EQ(getLoan(id)->escrow_cushion_months, 2);
    EXPECT_TRUE(find<QLabel>(QStringLiteral("loanTerms"))
                    ->text()
                    .contains(QStringLiteral(" + ") + formatMoney(two) +
                              QStringLiteral(" escrow = <b>") + formatMoney(59'955 + two) +
                              QStringLiteral("</b>")));
    EXPECT_EQ(figure(QStringLiteral("escrowCardNow")), formatMoney(two));

    // The projection follows the check box; the cards stay.
    auto* use = find<QCheckBox>(QStringLiteral("useRequiredAmount"));
    EXPECT_TRUE(use->text().startsWith(QStringLiteral("using required amount (")));
    const QString lowest = figure(QStringLiteral("escrowCardLowest"));
    use->setChecked(false);
    EXPECT_EQ(figure(QStringLiteral("escrowCardLowest")), lowest);
    EXPECT_GT(find<DataTable>(QStringLiteral("escrowProjection"))->model()->rowCount(), 0);
    shoot(QStringLiteral("escrow-applied"));
}

// After a $100.00 deposit, paying the $500.00 bill must be refused with a "would go negative"
// error. The form keeps its amount, payee and memo, and no event is stored. A $60.00 payment then
// succeeds and clears the form. Deleting the deposit is then refused too, because it would leave
// the balance negative.
TEST_F(EscrowScreen, ABillLargerThanTheBalanceIsRefusedAndTheFormKept) {
    const qint64 id = makeLoan();
    const qint64 bill = addBill(id, QStringLiteral("County tax"), 50'000,
                                QStringLiteral("2025-09-01"), QStringLiteral("Tax collector"));
    openEscrow(id);
    recordAs(QStringLiteral("Opening / shortage deposit"), QStringLiteral("100"));
    EXPECT_EQ(notice(), QStringLiteral("Deposit recorded: $100.00."));
    EXPECT_EQ(figure(QStringLiteral("escrowCardBalance")), QStringLiteral("$100.00"));

    choose(QStringLiteral("recordType"), QStringLiteral("Pay a bill"));
    auto* billChoice = find<QComboBox>(QStringLiteral("recordBill"));
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice. The test
    // emits it so the form fills in the bill's amount, payee and description.
    billChoice->setCurrentIndex(billChoice->findData(QVariant::fromValue<qint64>(bill)));
    Q_EMIT billChoice->activated(billChoice->currentIndex());
    EXPECT_EQ(text(QStringLiteral("recordAmount")), QStringLiteral("500.00"));
    EXPECT_EQ(text(QStringLiteral("recordPayee")), QStringLiteral("Tax collector"));
    EXPECT_EQ(text(QStringLiteral("recordMemo")), QStringLiteral("County tax"));
    click(QStringLiteral("recordEscrow"));
    EXPECT_TRUE(error().startsWith(QStringLiteral("Escrow would go negative on")))
        << error().toStdString();
    EXPECT_EQ(text(QStringLiteral("recordAmount")), QStringLiteral("500.00"));
    EXPECT_EQ(text(QStringLiteral("recordMemo")), QStringLiteral("County tax"));
    EXPECT_EQ(listEscrowEvents(id).size(), 1);
    shoot(QStringLiteral("escrow-bill-refused"));

    // Deleting the deposit is refused once a bill depends on it.
    type(QStringLiteral("recordAmount"), QStringLiteral("60"));
    click(QStringLiteral("recordEscrow"));
    EXPECT_EQ(notice(), QStringLiteral("Bill paid from escrow: $60.00."));
    EXPECT_EQ(text(QStringLiteral("recordAmount")), QString());
    // After a recorded payment, the bill choice returns to its first entry.
    EXPECT_EQ(billChoice->currentIndex(), 0);
    // The deposit was recorded first, so it is the first event listed.
    const qint64 deposit = listEscrowEvents(id)[0].id;
    {
        auto* activity = find<DataTable>(QStringLiteral("escrowActivity"));
        // Activity rows for escrow events are keyed "e" followed by the event id.
        const int row = test::rowWithKey(activity, QStringLiteral("e") + QString::number(deposit),
                                         TextTableModel::RowKeyRole);
        ASSERT_GE(row, 0);
        test::chooseRowAction(activity, row, QStringLiteral("Delete"));
    }
    click(QStringLiteral("confirmButton"));
    EXPECT_TRUE(error().startsWith(QStringLiteral("Escrow would go negative on")))
        << error().toStdString();
    EXPECT_EQ(listEscrowEvents(id).size(), 2);
}

// Each bad date goes into an otherwise valid $25.00 payment against a $500.00 balance, so only the
// date can cause the refusal. Every attempt must keep all three fields and store nothing.
TEST_F(EscrowScreen, RecordRefusesADateThatIsNotARealDateAndKeepsTheForm) {
    const qint64 id = makeLoan();
    openEscrow(id);
    // Money in escrow, so the only thing wrong with each attempt below is its date.
    recordAs(QStringLiteral("Opening / shortage deposit"), QStringLiteral("500"));
    ASSERT_EQ(listEscrowEvents(id).size(), 1);
    choose(QStringLiteral("recordType"), QStringLiteral("Pay a bill"));
    for (const QString& bad : test::badDates()) {
        // The field reads around stray spaces; that date is real once they are gone.
        if (bad != bad.trimmed()) continue;
        SCOPED_TRACE(bad.toStdString());
        type(QStringLiteral("recordDate"), bad);
        type(QStringLiteral("recordAmount"), QStringLiteral("25.00"));
        type(QStringLiteral("recordMemo"), QStringLiteral("Water bill"));
        click(QStringLiteral("recordEscrow"));
        EXPECT_EQ(error(), QStringLiteral("Enter a valid date"));
        EXPECT_EQ(notice(), QString());
        EXPECT_EQ(text(QStringLiteral("recordDate")), bad);
        EXPECT_EQ(text(QStringLiteral("recordAmount")), QStringLiteral("25.00"));
        EXPECT_EQ(text(QStringLiteral("recordMemo")), QStringLiteral("Water bill"));
        EXPECT_EQ(listEscrowEvents(id).size(), 1);
    }
    shoot(QStringLiteral("escrow-record-bad-date"));

    // Surrounding spaces are accepted, and the date is stored trimmed as 2025-03-10.
    type(QStringLiteral("recordDate"), QStringLiteral(" 2025-03-10 "));
    click(QStringLiteral("recordEscrow"));
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(notice(), QStringLiteral("Bill paid from escrow: $25.00."));
    ASSERT_EQ(listEscrowEvents(id).size(), 2);
    EXPECT_EQ(listEscrowEvents(id)[1].date, QStringLiteral("2025-03-10"));
}

// A bill plus a monthly escrow rate of 10,000 cents from 2025-01-01 make escrow part of the amount
// due. An opening deposit of $100.00 leaves the due total unchanged. A $100.00 prepayment lowers
// it, and the loan's card follows. The prepayment is stored as type "deposit" with
// credits_installments 1, while the opening deposit has 0.
TEST_F(EscrowScreen, PrepaymentLowersTheEscrowDueAndAnOpeningDepositDoesNot) {
    const qint64 id = makeLoan();
    addBill(id, QStringLiteral("County tax"), 120'000, QStringLiteral("2025-09-01"));
    EscrowSettingsChange rate;
    rate.monthlyCents = 10'000;
    rate.effective = QStringLiteral("2025-01-01");
    saveEscrowSettings(id, rate);
    openEscrow(id);
    // Computes the amount due as of 2025-03-01 from a freshly loaded bundle, so each call sees
    // everything recorded since.
    const auto due = [&] {
        return loanSnapshot(*loadLoanBundle(id), QStringLiteral("2025-03-01")).due;
    };
    const AmountDue start = due();
    EXPECT_EQ(figure(QStringLiteral("cardAmountDue")), formatMoney(start.totalCents));

    recordAs(QStringLiteral("Opening / shortage deposit"), QStringLiteral("100.00"));
    EXPECT_EQ(due().totalCents, start.totalCents);
    recordAs(QStringLiteral("Prepay installments"), QStringLiteral("100.00"));
    EXPECT_EQ(notice(), QStringLiteral("Escrow prepayment recorded: $100.00."));
    const AmountDue after = due();
    EXPECT_LT(after.totalCents, start.totalCents);
    // The loan screen reloaded: its card shows the lower amount.
    EXPECT_EQ(figure(QStringLiteral("cardAmountDue")), formatMoney(after.totalCents));
    const QList<EscrowEventRow> rows = listEscrowEvents(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].type, QStringLiteral("deposit"));
    EXPECT_EQ(rows[1].credits_installments, 1);
    EXPECT_EQ(rows[0].credits_installments, 0);
    shoot(QStringLiteral("escrow-prepaid"));
}

}  // namespace
}  // namespace tallivo
