// The New loan screen and the loans navigation through the real main window: reading the terms,
// Calculate, the live preview, the create checks, linking the borrower to a contact, printing.

#include <QScrollArea>
#include <QPushButton>
#include <QSpinBox>

#include "contacts/contacts.h"
#include "loan_screens_support.h"
#include "screen_fit.h"
#include "support/pdf_text.h"
#include "ui/pages/loans_nav.h"
#include "ui/pages/new_loan_page.h"
#include "ui/sidebar.h"
#include "ui/widgets/card.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/data_table.h"

namespace tallivo {
namespace {

// Drives the New loan page through the real main window, opened on its route, by typing into named
// fields, clicking named buttons and reading back field text, messages, the preview table, figure
// cards and stored records. The fixture's helpers build on the shared LoanScreen support: openForm
// must run first, since page() looks the page up on the current screen. Each test sets what it
// needs from scratch: the terms, the dates, the payment and, for the contact tests, a stored
// contact. Create, print and navigation change the route or open files, so later checks read the
// route, listLoans, listContacts or the opener's recorded files.
class NewLoanScreen : public test::LoanScreen {
protected:
    void openForm() {
        open(QStringLiteral("/loans/new"));
        ASSERT_NE(page(), nullptr);
    }
    NewLoanPage* page() const { return screen->page<NewLoanPage>(); }
    // The term goes straight into the spin box with setValue rather than by keystrokes; principal
    // and rate are typed like a user would, so the page's text parsing runs on them.
    void terms(const QString& principal, const QString& rate, int months = 12) {
        type(QStringLiteral("principal"), principal);
        type(QStringLiteral("rate"), rate);
        find<QSpinBox>(QStringLiteral("termMonths"))->setValue(months);
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    QString error() const { return message(QStringLiteral("newLoanError")); }
};

// The loan and first-payment dates are expected one month apart, and Calculate starts disabled
// because principal and rate are empty and only show placeholders.
TEST_F(NewLoanScreen, StartsWithTodayAMonthAheadAndTheEmptyPreview) {
    openForm();
    EXPECT_EQ(text(QStringLiteral("loanDate")), QStringLiteral("2025-03-01"));
    EXPECT_EQ(text(QStringLiteral("firstPayment")), QStringLiteral("2025-04-01"));
    EXPECT_EQ(find<QSpinBox>(QStringLiteral("termMonths"))->value(), 12);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("dayCount"))->currentData().toString(),
              QStringLiteral("30/360"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("principal"))->placeholderText(),
              QStringLiteral("10000.00"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("rate"))->placeholderText(), QStringLiteral("6.0"));
    EXPECT_TRUE(find(QStringLiteral("previewEmpty"))->isVisible());
    EXPECT_FALSE(button(QStringLiteral("calculatePayment"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("borrowerName"))->hasFocus());
    shoot(QStringLiteral("new-loan-empty"));
}

// Beside the form where the window is wide; under it on a small window, where a link in the
// form's button row brings the preview's figures into view instead of leaving the user to hunt.
TEST_F(NewLoanScreen, ThePreviewIsInReachAtBothWindowSizes) {
    openForm();
    terms(QStringLiteral("10000"), QStringLiteral("6"), 24);
    type(QStringLiteral("monthlyPayment"), QStringLiteral("443.21"));
    auto* jump = find<QPushButton>(QStringLiteral("jumpToPreview"));
    QWidget* viewport = screen->window->mainArea()->viewport();
    // The widget counts as in view only if its whole rectangle, mapped into the scroll area's
    // viewport coordinates, lies inside the viewport; being partly scrolled off fails.
    const auto inView = [&](const QString& name) {
        QWidget* w = find(name);
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        return w->isVisible() && viewport->rect().contains(r);
    };

    // At 1200x800 the preview sits beside the form, so the jump link stays hidden and the payment
    // card is already visible.
    screen->window->resize(1200, 800);
    test::settleLayout();
    EXPECT_FALSE(jump->isVisible());
    EXPECT_TRUE(inView(QStringLiteral("previewPayment")));

    // At 960x640 the preview moves under the form, out of the viewport, and the jump link appears
    // in the button row.
    screen->window->resize(960, 640);
    test::settleLayout();
    ASSERT_TRUE(jump->isVisible());
    EXPECT_FALSE(inView(QStringLiteral("previewPayment")));
    jump->setFocus();
    // Space activates the focused push button, so this goes through the keyboard path; afterwards
    // all four figure cards must be scrolled into view and the table must take focus.
    QTest::keyClick(jump, Qt::Key_Space);
    test::settleLayout();
    for (const char* card : {"previewPayment", "previewInterest", "previewPaid", "previewFinal"})
        EXPECT_TRUE(inView(QString::fromLatin1(card))) << card;
    EXPECT_TRUE(find(QStringLiteral("previewTable"))->hasFocus());
    test::saveScreenshot(screen->window.get(), QStringLiteral("new-loan-jump-to-preview-960"));
}

TEST_F(NewLoanScreen, RateIsReadFromItsLeadingNumber) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"6", 6.0},         {"6.0", 6.0},        {"6%", 6.0},  {"  6.5 % yr", 6.5},
                 {".5", 0.5},        {"100", 100},        {"-1", -1.0}, {"abc", std::nullopt},
                 {"", std::nullopt}, {"%6", std::nullopt}};
    // Leading spaces are skipped and anything after the number is ignored, so "6%" and "  6.5 %
    // yr" read as numbers. Text that does not start with a number, such as "%6" or "abc", gives no
    // value. "-1" and "100" still read; range checks happen at create time.
    for (const Case& c : cases)
        EXPECT_EQ(NewLoanPage::leadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(NewLoanScreen, CalculateGivesTheLevelPaymentForEachMethodAndRateSpelling) {
    openForm();
    type(QStringLiteral("loanDate"), QStringLiteral("2024-01-15"));
    // Each rate spelling must give the same payment, and "10,000.00" shows the principal field
    // accepts thousands separators. For 10,000 at 6% over 12 months, 30/360 gives 860.66, while
    // Actual/365 from 2024-01-15 gives 860.68.
    for (const char* rate : {"6%", "6.0", "6"}) {
        terms(QStringLiteral("10,000.00"), QString::fromLatin1(rate));
        choose(QStringLiteral("dayCount"), QStringLiteral("30/360"));
        ASSERT_TRUE(button(QStringLiteral("calculatePayment"))->isEnabled()) << rate;
        click(QStringLiteral("calculatePayment"));
        EXPECT_EQ(text(QStringLiteral("monthlyPayment")), QStringLiteral("860.66")) << rate;
        choose(QStringLiteral("dayCount"), QStringLiteral("Actual/365"));
        click(QStringLiteral("calculatePayment"));
        EXPECT_EQ(text(QStringLiteral("monthlyPayment")), QStringLiteral("860.68")) << rate;
    }
    // No thousands separators, so the field reads back as the same amount.
    terms(QStringLiteral("100000"), QStringLiteral("6"));
    choose(QStringLiteral("dayCount"), QStringLiteral("30/360"));
    click(QStringLiteral("calculatePayment"));
    // Ten times the principal gives 8606.64, the unrounded level payment times ten, which is why
    // it is not simply 10 x 860.66.
    EXPECT_EQ(text(QStringLiteral("monthlyPayment")), QStringLiteral("8606.64"));
}

TEST_F(NewLoanScreen, LoanDateMovesTheFirstPaymentUntilTheUserSetsIt) {
    openForm();
    terms(QStringLiteral("10000"), QStringLiteral("6"));
    type(QStringLiteral("loanDate"), QStringLiteral("2024-01-31"));
    // A loan dated the 31st has its first payment clamped to the last day of the next month, here
    // the 29th of the leap-year February.
    EXPECT_EQ(text(QStringLiteral("firstPayment")), QStringLiteral("2024-02-29"));
    type(QStringLiteral("firstPayment"), QStringLiteral("2024-03-05"));
    EXPECT_EQ(text(QStringLiteral("firstPayment")), QStringLiteral("2024-03-05"));
    EXPECT_TRUE(button(QStringLiteral("calculatePayment"))->isEnabled());
    // A first payment on or before the loan date leaves the terms incomplete.
    type(QStringLiteral("firstPayment"), QStringLiteral("2024-01-31"));
    EXPECT_FALSE(button(QStringLiteral("calculatePayment"))->isEnabled());
    // A new loan date again puts the first payment one month later, which makes the terms complete
    // again, so Calculate is re-enabled.
    type(QStringLiteral("loanDate"), QStringLiteral("2024-05-15"));
    EXPECT_EQ(text(QStringLiteral("firstPayment")), QStringLiteral("2024-06-15"));
    EXPECT_TRUE(button(QStringLiteral("calculatePayment"))->isEnabled());
}

TEST_F(NewLoanScreen, CreateRefusesInOrderWithTheFirstFailedCheck) {
    openForm();
    struct Case {
        const char *name, *principal, *rate, *loanDate, *firstPayment, *payment, *message;
    } cases[] = {
        {"  ", "10000", "6", "2024-01-15", "2024-02-15", "860.66", "Borrower name is required"},
        {"Ann", "", "6", "2024-01-15", "2024-02-15", "860.66", "Enter the principal amount"},
        {"Ann", "0", "abc", "2024-01-15", "2024-02-15", "", "Enter the principal amount"},
        {"Ann", "10000", "100.5", "2024-01-15", "2024-02-15", "860.66",
         "Interest rate must be between 0 and 100"},
        {"Ann", "10000", "-1", "2024-01-15", "2024-02-15", "860.66",
         "Interest rate must be between 0 and 100"},
        {"Ann", "10000", "", "2024-01-15", "2024-02-15", "860.66",
         "Interest rate must be between 0 and 100"},
        {"Ann", "10000", "6", "2024-01-15", "2024-01-15", "860.66",
         "First payment must be after the loan date"},
        {"Ann", "10000", "6", "soon", "2024-02-15", "860.66", "Enter a valid date"},
        {"Ann", "10000", "6", "2024-01-15", "2024-02-30", "860.66", "Enter a valid date"},
        {"Ann", "10000", "6", "2024-01-15", "02/15/2024", "860.66", "Enter a valid date"},
        {"Ann", "10000", "6", "2024-01-15", "2024-02-15", "0.00",
         "Enter the monthly payment, or click Calculate"},
        {"Ann", "10000", "6", "2024-01-15", "2024-02-15", "",
         "Enter the monthly payment, or click Calculate"},
    };
    // Every case fills all six inputs, so nothing carries over from the previous case. The
    // expected message is the first check that fails in the order name, principal, rate, dates,
    // payment. For example, the third case has a zero principal, an unreadable rate and no
    // payment, and only the principal message appears.
    for (const Case& c : cases) {
        // The picker's value is set directly, so no suggestion is picked and no contact is linked.
        find<ContactPicker>(QStringLiteral("borrowerName"))->setValue(QString::fromLatin1(c.name));
        type(QStringLiteral("principal"), QString::fromLatin1(c.principal));
        type(QStringLiteral("rate"), QString::fromLatin1(c.rate));
        type(QStringLiteral("loanDate"), QString::fromLatin1(c.loanDate));
        type(QStringLiteral("firstPayment"), QString::fromLatin1(c.firstPayment));
        type(QStringLiteral("monthlyPayment"), QString::fromLatin1(c.payment));
        click(QStringLiteral("createLoan"));
        EXPECT_EQ(error(), QString::fromLatin1(c.message)) << c.message;
        // A refused create stays on the form's route instead of opening a loan.
        EXPECT_EQ(screen->window->currentRoute(), QStringLiteral("/loans/new"));
    }
    // None of the refused attempts may have stored a loan.
    EXPECT_TRUE(listLoans().isEmpty());
    shoot(QStringLiteral("new-loan-refused"));
    // 100 itself is a valid rate.
    type(QStringLiteral("rate"), QStringLiteral("100"));
    // The rate range includes 100, while 100.5 in the cases above is refused.
    EXPECT_TRUE(button(QStringLiteral("calculatePayment"))->isEnabled());
}

TEST_F(NewLoanScreen, PreviewFollowsTheTermsAndShowsTwelveRowsAtFirst) {
    openForm();
    terms(QStringLiteral("10000"), QStringLiteral("6"), 24);
    type(QStringLiteral("loanDate"), QStringLiteral("2024-01-15"));
    // With principal, rate and dates set but no monthly payment, the preview still shows its empty
    // state.
    EXPECT_TRUE(find(QStringLiteral("previewEmpty"))->isVisible());
    type(QStringLiteral("monthlyPayment"), QStringLiteral("443.21"));
    EXPECT_FALSE(find(QStringLiteral("previewEmpty"))->isVisible());
    auto* table = find<DataTable>(QStringLiteral("previewTable"));
    ASSERT_EQ(table->model()->rowCount(), 12);
    const auto cell = [&](int r, int c) { return table->model()->index(r, c).data().toString(); };
    // Row 0 traces the first month: 6% / 12 on 10,000.00 is 50.00 interest, 443.21 - 50.00 =
    // 393.21 goes to principal, and 10,000.00 - 393.21 leaves 9,606.79.
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("2024-02-15"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("443.21"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("50.00"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("393.21"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("9,606.79"));
    EXPECT_EQ(find<FigureCard>(QStringLiteral("previewPayment"))->figure(),
              QStringLiteral("$443.21"));
    // The final date is the 24th payment, 23 months after the first on 2024-02-15, so 2026-01-15.
    EXPECT_EQ(find<FigureCard>(QStringLiteral("previewFinal"))->figure(),
              QStringLiteral("2026-01-15"));
    EXPECT_EQ(find<FigureCard>(QStringLiteral("previewFinal"))->smallText(),
              QStringLiteral("24 payments"));
    auto* more = find<QPushButton>(QStringLiteral("showAllPayments"));
    EXPECT_EQ(more->text(), QStringLiteral("Show all 24 payments"));
    shoot(QStringLiteral("new-loan-preview"));
    // The same button toggles between all rows and the first twelve, and its label changes to
    // match.
    click(QStringLiteral("showAllPayments"));
    EXPECT_EQ(table->model()->rowCount(), 24);
    EXPECT_EQ(more->text(), QStringLiteral("Show first 12"));
    // The last row carries what is left: the balance ends at zero.
    EXPECT_EQ(cell(23, 5), QStringLiteral("0.00"));
    click(QStringLiteral("showAllPayments"));
    EXPECT_EQ(table->model()->rowCount(), 12);

    // A smaller payment leaves a balloon in the last row; the final date stays the term's last.
    type(QStringLiteral("monthlyPayment"), QStringLiteral("300"));
    // The table was collapsed back to twelve rows, so this click expands it to 24 and row 23
    // exists for the checks below.
    click(QStringLiteral("showAllPayments"));
    EXPECT_EQ(find<FigureCard>(QStringLiteral("previewFinal"))->figure(),
              QStringLiteral("2026-01-15"));
    // parseMoney's result is compared in cents, so 300'00 is 300.00. The last payment must exceed
    // the regular 300 because it clears the remaining balance.
    EXPECT_GT(parseMoney(cell(23, 2)).value_or(0), 300'00);
    EXPECT_EQ(cell(23, 5), QStringLiteral("0.00"));
}

TEST_F(NewLoanScreen, CreateStoresTheLoanLinksAMatchingContactAndOpensTheLoan) {
    Contact c = newContact();
    c.name = QStringLiteral("Ann O'Neil");
    c.city = QStringLiteral("Springfield");
    c.phone = QStringLiteral("(555) 123-4567");
    const qint64 contact = saveContact(c);
    openForm();
    // Typed, not picked: the name matches the one contact in another letter case.
    auto* name = find<ContactPicker>(QStringLiteral("borrowerName"));
    name->setFocus();
    // Keystrokes rather than setValue, so the picker sees typed text; the stored contact is "Ann
    // O'Neil" and only the letter case differs.
    QTest::keyClicks(name, QStringLiteral("ann o'neil"));
    type(QStringLiteral("address1"), QStringLiteral("12 Elm St"));
    type(QStringLiteral("email"), QStringLiteral("ann@example.com"));
    terms(QStringLiteral("10000"), QStringLiteral("6.0"));
    type(QStringLiteral("loanDate"), QStringLiteral("2024-01-31"));
    click(QStringLiteral("calculatePayment"));
    // Calculate alone links nothing: a typed name stays unlinked until create looks for a matching
    // contact.
    EXPECT_EQ(page()->contactId(), std::nullopt);
    // Return in the payment field submits the form like Create. The events that follow let the
    // route change finish and delete the replaced page before the store and route are read.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("monthlyPayment")), Qt::Key_Return);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<Loan> loans = listLoans();
    ASSERT_EQ(loans.size(), 1);
    const Loan& l = loans[0];
    EXPECT_EQ(screen->window->currentRoute(), QStringLiteral("/loans/") + QString::number(l.id));
    EXPECT_EQ(l.contact_id, contact);
    // The typed spelling is stored as the borrower name even though the contact's own name differs
    // in case.
    EXPECT_EQ(l.borrower_name, QStringLiteral("ann o'neil"));
    // Amounts are stored in cents: 10,000.00 is 1,000,000 and the calculated 860.66 is 86,066.
    EXPECT_EQ(l.principal_cents, 1'000'000);
    EXPECT_EQ(l.annual_rate_pct, 6.0);
    EXPECT_EQ(l.payment_cents, 86'066);
    EXPECT_EQ(l.origination_date, QStringLiteral("2024-01-31"));
    EXPECT_EQ(l.first_payment_date, QStringLiteral("2024-02-29"));
    EXPECT_EQ(l.term_months, 12);
    EXPECT_EQ(l.day_count, QStringLiteral("30/360"));
    const QList<Contact> contacts = listContacts();
    ASSERT_EQ(contacts.size(), 1);
    // Only the contact's empty fields were filled.
    EXPECT_EQ(contacts[0].address1, QStringLiteral("12 Elm St"));
    EXPECT_EQ(contacts[0].email, QStringLiteral("ann@example.com"));
    // City was already set on the contact, so it keeps Springfield, while the empty address1 and
    // email take the form's values.
    EXPECT_EQ(contacts[0].city, QStringLiteral("Springfield"));
}

TEST_F(NewLoanScreen, PickingAContactCopiesItsFieldsAndTypingUnlinksIt) {
    Contact c = newContact();
    c.name = QStringLiteral("Bob Brown");
    c.address1 = QStringLiteral("1 Oak Ave");
    c.city = QStringLiteral("Dayton");
    c.state = QStringLiteral("OH");
    c.zip = QStringLiteral("45402");
    c.phone = QStringLiteral("(555) 987-6543");
    c.email = QStringLiteral("bob@example.com");
    const qint64 id = saveContact(c);
    openForm();
    auto* name = find<ContactPicker>(QStringLiteral("borrowerName"));
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Bo"));
    // Suggestions arrive asynchronously, so the test waits for at least one before moving through
    // the list.
    ASSERT_TRUE(test::waitUntil([&] { return !name->suggestions().isEmpty(); }));
    // Down moves to the first suggestion and Return picks it, which links the contact and copies
    // each of its fields into the form.
    QTest::keyClick(name, Qt::Key_Down);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(page()->contactId(), id);
    EXPECT_EQ(name->value(), QStringLiteral("Bob Brown"));
    EXPECT_EQ(text(QStringLiteral("address1")), QStringLiteral("1 Oak Ave"));
    EXPECT_EQ(text(QStringLiteral("city")), QStringLiteral("Dayton"));
    EXPECT_EQ(text(QStringLiteral("state")), QStringLiteral("OH"));
    EXPECT_EQ(text(QStringLiteral("zip")), QStringLiteral("45402"));
    EXPECT_EQ(text(QStringLiteral("phone")), QStringLiteral("(555) 987-6543"));
    EXPECT_EQ(text(QStringLiteral("email")), QStringLiteral("bob@example.com"));
    // Any edit to the name after a pick, even one Backspace, drops the link.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(page()->contactId(), std::nullopt);
}

TEST_F(NewLoanScreen, PrintScheduleDrawsTheScheduleWithItsHeaderLine) {
    openForm();
    // With nothing entered, printing is refused with the same first-check message as create, and
    // no file is opened.
    click(QStringLiteral("printSchedule"));
    EXPECT_EQ(error(), QStringLiteral("Borrower name is required"));
    EXPECT_TRUE(env.opener.files.isEmpty());
    terms(QStringLiteral("10000"), QStringLiteral("6"));
    type(QStringLiteral("loanDate"), QStringLiteral("2024-01-15"));
    type(QStringLiteral("monthlyPayment"), QStringLiteral("860.66"));
    click(QStringLiteral("printSchedule"));
    // Printing runs while the page reports busy, so the test waits for that to clear before
    // reading the message and files.
    ASSERT_TRUE(test::waitUntil([&] { return !page()->isBusy(); }));
    EXPECT_EQ(error(), QString());
    ASSERT_EQ(env.opener.files.size(), 1);
    EXPECT_TRUE(
        QFileInfo(env.opener.files[0]).fileName().startsWith(QStringLiteral("amortization-")));
    const test::PdfText pdf = test::extractPdfText(test::fileBytes(env.opener.files[0]));
    const QString first = pdf.pageText(0);
    EXPECT_TRUE(first.contains(QStringLiteral("Amortization schedule"))) << first.toStdString();
    // No borrower name was entered for this print, and the header shows "(borrower)" in its place.
    EXPECT_TRUE(first.contains(QStringLiteral("(borrower)"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral(
        "$10,000.00 at 6% · 12 months · payment $860.66 · 30/360 · dated 2024-01-15")))
        << first.toStdString();
}

TEST_F(NewLoanScreen, LoansNavHighlightsTheScreensRouteAndTheSidebarLeadsToLoans) {
    open(QStringLiteral("/"));
    // The sidebar entry is clicked through the screen, and the route is read only after the
    // pending events have run.
    screen->click(QStringLiteral("nav:/loans"));
    QApplication::processEvents();
    EXPECT_EQ(screen->window->currentRoute(), QStringLiteral("/loans"));
    EXPECT_EQ(find<LoansNav>(QStringLiteral("loansNav"))->highlightedRoute(),
              QStringLiteral("/loans"));
    const QStringList labels = [&] {
        QStringList out;
        // links() yields route and label pairs; only the labels are compared here, in their
        // display order.
        for (const auto& [route, label] : LoansNav::links()) out << label;
        return out;
    }();
    EXPECT_EQ(labels,
              (QStringList{"Dashboard", "New loan", "Accept payment", "Statements", "Receipts"}));
    click(QStringLiteral("loansNav:/loans/new"));
    EXPECT_EQ(screen->window->currentRoute(), QStringLiteral("/loans/new"));
    EXPECT_EQ(find<LoansNav>(QStringLiteral("loansNav"))->highlightedRoute(),
              QStringLiteral("/loans/new"));
    // Highlight rule on its own: query ignored, a loan's screen none.
    EXPECT_EQ(LoansNav(QStringLiteral("/loans/statements?loan=3"), nullptr).highlightedRoute(),
              QStringLiteral("/loans/statements"));
    EXPECT_EQ(LoansNav(QStringLiteral("/loans/12"), nullptr).highlightedRoute(), QString());
}

}  // namespace
}  // namespace tallivo
