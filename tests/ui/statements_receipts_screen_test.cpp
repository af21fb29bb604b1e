// The Statements and Receipts screens through the real main window: the proposed period, the
// list of active loans, printing several statements as one PDF, the refusals, the latest receipts
// against every receipt of a period, and the payments-received list with its totals.

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "core/format/money.h"
#include "loan_payment_support.h"
#include "loans/lender.h"
#include "support/pdf_text.h"
#include "table_support.h"
#include "ui/models/text_table_model.h"
#include "ui/pages/receipts_page.h"
#include "ui/pages/statements_page.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

using test::LoanSpec;
using test::makeLoan;
using test::pay;

// Opens the Statements and Receipts screens on a fresh environment for each test and reads what
// they show from labels, message areas, date fields and the models behind their DataTables. Tests
// seed loans and payments, set env.clock.day to fix today where the dates matter, then open a
// route; each open replaces the previous Screen. Printing is observed through env.opener: a helper
// counts its files before the click and waits for one more, and the PDF is read back with
// extractPdfText to check names, order and figures. snap checks at two window sizes that nothing
// scrolls sideways and no heading or figure is cut, and saves a screenshot of each.
class LoanListScreens : public ::testing::Test {
protected:
    void open(const QString& route) {
        // Replacing the unique_ptr destroys the previous Screen before the new one is used, so one
        // test can reopen a route with a different clock day.
        screen = std::make_unique<test::Screen>(route);
        QApplication::processEvents();
    }
    StatementsPage* statements() const { return screen->page<StatementsPage>(); }
    ReceiptsPage* receipts() const { return screen->page<ReceiptsPage>(); }
    // find's result is dereferenced without a check, so a wrong object name crashes the test
    // rather than failing one expectation.
    QString text(const QString& name) const { return screen->find<QLabel>(name)->text(); }
    QString error(const QString& name) const { return screen->find<MessageArea>(name)->text(); }
    // Clears by select-all and Backspace, then types, so the field gets the same keystrokes a
    // user's edit would.
    void type(const QString& name, const QString& text) {
        auto* e = screen->find<QLineEdit>(name);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        if (!text.isEmpty()) QTest::keyClicks(e, text);
    }
    /// The cells of a table as shown.
    QList<QStringList> cells(const QString& table) const {
        // Reads each cell's display text from the model, row by row, so the checks compare the
        // text the table is given to show.
        QList<QStringList> out;
        const QAbstractItemModel* m = screen->find<DataTable>(table)->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < m->columnCount(); ++c) row << m->index(r, c).data().toString();
            out << row;
        }
        return out;
    }
    QStringList headers(const QString& table) const {
        QStringList out;
        const QAbstractItemModel* m = screen->find<DataTable>(table)->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    /// Clicks and waits for the document to be handed to the opener; gives its file name.
    QString printAndWait(const QString& button) {
        // Counting before the click means only a file added by this click ends the wait.
        const qsizetype before = env.opener.files.size();
        screen->click(button);
        EXPECT_TRUE(test::waitUntil([&] { return env.opener.files.size() > before; }));
        // Gives an empty name when no file came, so the later file checks fail instead of reading
        // from an empty list.
        return env.opener.files.size() > before ? env.opener.files.last() : QString();
    }
    /// The row of the latest receipts that holds the receipt with this key.
    int receiptRow(const QString& key) const {
        // Finds the row by its key role, not its position, because the latest list is ordered
        // newest first.
        return test::rowWithKey(screen->find<DataTable>(QStringLiteral("latestReceipts")), key,
                                TextTableModel::RowKeyRole);
    }
    /// Prints a receipt from its row's menu, as the user does, and waits for the document.
    QString printRowAndWait(const QString& key) {
        const qsizetype before = env.opener.files.size();
        const int row = receiptRow(key);
        // A negative row means the key was not found; the key is printed with the failure.
        EXPECT_GE(row, 0) << key.toStdString();
        test::chooseRowAction(screen->find<DataTable>(QStringLiteral("latestReceipts")), row,
                              QStringLiteral("Print receipt"));
        EXPECT_TRUE(test::waitUntil([&] { return env.opener.files.size() > before; }));
        return env.opener.files.size() > before ? env.opener.files.last() : QString();
    }
    void nameLender(const QString& name) {
        // Loads the stored profile and changes only the name and first address line, so the rest
        // of the profile stays as saved; tests pass empty or blank names to provoke the refusal.
        LenderProfile p = loadLender();
        p.name = name;
        p.address1 = QStringLiteral("1 Lender Way");
        saveLender(p);
    }
    void snap(const QString& name) {
        // Checked at two sizes, the smaller one being where cut columns would show first.
        for (const QSize size : {QSize(1200, 800), QSize(960, 640)}) {
            screen->window->resize(size);
            // Several passes, so layout requests posted after the resize are also handled before
            // anything is measured.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            const QString what = name + QLatin1Char('-') + QString::number(size.width());
            // Nothing scrolls sideways and no figure or heading of a table is cut.
            EXPECT_EQ(screen->window->mainArea()->horizontalScrollBar()->maximum(), 0)
                << what.toStdString();
            for (DataTable* t : screen->window->findChildren<DataTable*>()) {
                if (!t->isVisible()) continue;
                // The header's total length must fit the viewport, so no column lies past the
                // right edge.
                EXPECT_LE(t->horizontalHeader()->length(), t->viewport()->width())
                    << what.toStdString() << " " << t->objectName().toStdString();
                const QAbstractItemModel* m = t->model();
                for (int c = 0; c < m->columnCount(); ++c) {
                    // Headings are bold with 8 pixels of padding on each side.
                    QFont bold = t->horizontalHeader()->font();
                    bold.setWeight(QFont::DemiBold);
                    // Heading width plus 16 for the padding; a heading measuring 60 pixels needs a
                    // column at least 76 wide.
                    int widest = QFontMetrics(bold).horizontalAdvance(
                                     m->headerData(c, Qt::Horizontal).toString()) +
                                 16;
                    // A text column may shorten its cells, never its heading.
                    if (t->horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch) {
                        EXPECT_LE(widest, t->columnWidth(c))
                            << what.toStdString() << " " << t->objectName().toStdString()
                            << " column " << c;
                        continue;
                    }
                    for (int r = 0; r < m->rowCount(); ++r) {
                        const QModelIndex idx = m->index(r, c);
                        // A cell with its own FontRole font, such as a bold totals row, is
                        // measured in that font, otherwise in the table's.
                        const QVariant f = idx.data(Qt::FontRole);
                        const QFontMetrics fm =
                            f.isValid() ? QFontMetrics(f.value<QFont>()) : t->fontMetrics();
                        // widest ends as the largest of the heading and every cell, and the column
                        // must hold it.
                        widest = std::max(widest, fm.horizontalAdvance(idx.data().toString()));
                    }
                    EXPECT_LE(widest, t->columnWidth(c))
                        << what.toStdString() << " " << t->objectName().toStdString() << " column "
                        << c;
                }
            }
            test::saveScreenshot(screen->window.get(), what);
        }
        // Restores the first size, so later steps in the test see the window as it was opened.
        screen->window->resize(1200, 800);
        QApplication::processEvents();
    }

    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

// ---- Statements -------------------------------------------------------------------------------

TEST_F(LoanListScreens, StatementPeriodStartsTheDayAfterOneMonthBack) {
    // Each case gives today and the expected From date: one month back from today, plus one day;
    // 2025-03-15 goes back to 2025-02-15, then to 2025-02-16.
    const struct {
        QDate today;
        const char* from;
    } cases[] = {
        {QDate(2025, 3, 31), "2025-03-01"},  // one month back is 2025-02-28
        {QDate(2025, 3, 15), "2025-02-16"},
        {QDate(2025, 1, 10), "2024-12-11"},
        {QDate(2024, 3, 30), "2024-03-01"},  // leap year: 2024-02-29 plus one day
    };
    for (const auto& c : cases) {
        // The clock is set before each open, so the new screen proposes its period from this day.
        env.clock.day = c.today;
        open(QStringLiteral("/loans/statements"));
        ASSERT_NE(statements(), nullptr);
        EXPECT_EQ(screen->find<DateField>(QStringLiteral("statementFrom"))->isoDate(),
                  QString::fromLatin1(c.from));
        // The statement date is proposed as today.
        EXPECT_EQ(screen->find<DateField>(QStringLiteral("statementDate"))->isoDate(),
                  c.today.toString(Qt::ISODate));
    }
}

TEST_F(LoanListScreens, AllActiveLoansPrintAsOnePdfNamedForTheStatementDate) {
    env.clock.day = QDate(2025, 3, 15);
    const qint64 a = makeLoan({.borrower = QStringLiteral("Ana Alvarez")});
    const qint64 b = makeLoan({.borrower = QStringLiteral("Ben Brooks"), .escrowMonthly = 20000});
    // Cy Cole's loan has its own payment of 43033 cents, and no payment is recorded for it.
    const qint64 c =
        makeLoan({.borrower = QStringLiteral("Cy Cole"), .principal = 500000, .payment = 43033});
    const qint64 closed = makeLoan({.borrower = QStringLiteral("Dee Done")});
    // The closed loan must neither be offered nor printed.
    setLoanStatus(closed, LoanStatus::Closed);
    pay(a, QStringLiteral("2025-03-01"), 86066);
    // Ben Brooks pays 86066 cents plus 20000 cents of escrow.
    pay(b, QStringLiteral("2025-03-01"), 86066, LoanEventType::Payment, 20000);
    nameLender(QStringLiteral("Pat Lender"));
    Q_UNUSED(c);

    open(QStringLiteral("/loans/statements"));
    ASSERT_NE(statements(), nullptr);
    auto* choice = screen->find<QComboBox>(QStringLiteral("statementLoan"));
    // The count in the entry counts only active loans, three of the four made.
    EXPECT_EQ(choice->currentText(), QStringLiteral("All active loans (3)"));
    // The All entry plus one entry for each of the three active loans.
    EXPECT_EQ(choice->count(), 4);  // the closed loan is not offered
    EXPECT_EQ(text(QStringLiteral("statementListHeading")),
              QStringLiteral("3 statements for 2025-02-16 – 2025-03-15"));
    auto* print = screen->find<QPushButton>(QStringLiteral("printStatements"));
    EXPECT_EQ(print->text(), QStringLiteral("Print all statements"));
    const QList<QStringList> rows = cells(QStringLiteral("statementTable"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(headers(QStringLiteral("statementTable")),
              (QStringList{"Borrower", "Principal", "Interest charged", "Received", "Due date",
                           "Amount due", "Past due"}));
    EXPECT_EQ(rows[0][0], QStringLiteral("Ana Alvarez"));
    EXPECT_EQ(rows[0][3], QStringLiteral("$860.66"));    // the 2025-03-01 payment
    // 86066 + 20000 cents of escrow = 106066 cents, shown as $1,060.66.
    EXPECT_EQ(rows[1][3], QStringLiteral("$1,060.66"));  // with its escrow
    EXPECT_EQ(rows[2][3], QStringLiteral("$0.00"));
    EXPECT_EQ(rows[0][4], QStringLiteral("2025-03-15"));
    // Cy Cole's 43033-cent payment shows as past due.
    EXPECT_EQ(rows[2][6], QStringLiteral("$430.33"));  // the February payment never came
    snap(QStringLiteral("statements-all"));

    const QString file = printAndWait(QStringLiteral("printStatements"));
    EXPECT_EQ(error(QStringLiteral("statementError")), QString());
    // The name starts with the statement date; anything after the final dash is left unchecked.
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("statements-2025-03-15-")))
        << file.toStdString();
    // A single file, so all three statements went into one document.
    EXPECT_EQ(env.opener.files.size(), 1);
    const test::PdfText pdf = test::extractPdfText(test::fileBytes(file));
    ASSERT_GE(pdf.pages.size(), 3);
    // Each statement starts on its own page, in list order, the lender as the sender.
    QStringList firstPages;
    // Every page's text is joined, so the search below runs across the whole document.
    for (int p = 0; p < pdf.pages.size(); ++p) firstPages << pdf.pageText(p);
    const QString all = firstPages.join(QLatin1Char(' '));
    qsizetype at = -1;
    for (const QString& who :
         {QStringLiteral("Alvarez"), QStringLiteral("Brooks"), QStringLiteral("Cole")}) {
        // Each name is searched for after the previous one's match, so a name out of order or
        // missing (-1) fails the next expectation.
        const qsizetype next = all.indexOf(who, at + 1);
        EXPECT_GT(next, at) << who.toStdString();
        at = next;
    }
    // The closed loan's borrower is in no statement.
    EXPECT_FALSE(all.contains(QStringLiteral("Done")));
    EXPECT_TRUE(pdf.pageText(0).contains(QStringLiteral("Pat Lender")));
}

TEST_F(LoanListScreens, OneLoanFromTheRoutePrintsAStatementNamedForItsNumber) {
    env.clock.day = QDate(2025, 3, 15);
    makeLoan({.borrower = QStringLiteral("Ana Alvarez")});
    const qint64 b = makeLoan({.borrower = QStringLiteral("Ben Brooks")});
    nameLender(QStringLiteral("Pat Lender"));
    // The loan query in the route chooses that one loan on opening.
    open(QStringLiteral("/loans/statements?loan=%1").arg(b));
    EXPECT_EQ(statements()->chosenLoanId(), b);
    EXPECT_EQ(screen->find<QComboBox>(QStringLiteral("statementLoan"))->currentText(),
              QStringLiteral("Ben Brooks — ") + loanNumber(b));
    EXPECT_EQ(text(QStringLiteral("statementListHeading")),
              QStringLiteral("1 statement for 2025-02-16 – 2025-03-15"));
    EXPECT_EQ(screen->find<QPushButton>(QStringLiteral("printStatements"))->text(),
              QStringLiteral("Print statement"));

    // A different statement date renames the document and rebuilds the list.
    type(QStringLiteral("statementDate"), QStringLiteral("2025-03-31"));
    EXPECT_EQ(text(QStringLiteral("statementListHeading")),
              QStringLiteral("1 statement for 2025-02-16 – 2025-03-31"));
    const QString file = printAndWait(QStringLiteral("printStatements"));
    // A single statement is named for the loan number and the statement date.
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("statement-") + loanNumber(b) +
                                                      QStringLiteral("-2025-03-31-")))
        << file.toStdString();
    const test::PdfText pdf = test::extractPdfText(test::fileBytes(file));
    EXPECT_TRUE(pdf.pageText(0).contains(QStringLiteral("Brooks")));
    // Only the chosen loan is printed, not Ana Alvarez's.
    EXPECT_FALSE(pdf.pageText(0).contains(QStringLiteral("Alvarez")));
}

TEST_F(LoanListScreens, ALoanThatIsNotActiveListsNothing) {
    const qint64 closed = makeLoan({});
    setLoanStatus(closed, LoanStatus::Closed);
    nameLender(QStringLiteral("Pat Lender"));
    // The route asks for a closed loan, and the list shows nothing for it.
    open(QStringLiteral("/loans/statements?loan=%1").arg(closed));
    EXPECT_TRUE(statements()->statements().isEmpty());
    EXPECT_TRUE(screen->find<DataTable>(QStringLiteral("statementTable"))->showsEmptyText());
    EXPECT_EQ(screen->find<DataTable>(QStringLiteral("statementTable"))->emptyText(),
              QStringLiteral("No active loans"));
    // With nothing listed, printing is disabled.
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("printStatements"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("statementListHeading")),
              QStringLiteral("0 statements for 2025-02-02 – 2025-03-01"));
}

TEST_F(LoanListScreens, StatementsRefuseWithoutALenderNameAndWithNothingLeftToPrint) {
    const qint64 loan = makeLoan({});
    // A name of spaces only counts as no name.
    nameLender(QStringLiteral("   "));
    open(QStringLiteral("/loans/statements"));
    // A plain click, since no document is expected to come.
    screen->click(QStringLiteral("printStatements"));
    EXPECT_EQ(error(QStringLiteral("statementError")),
              QStringLiteral("Set your name under \"From\" first"));
    // No document may reach the opener.
    EXPECT_TRUE(env.opener.files.isEmpty());
    // The refusal moves the focus to the name box so it can be filled in at once.
    EXPECT_EQ(QApplication::focusWidget(), screen->find<QWidget>(QStringLiteral("lenderName")));
    snap(QStringLiteral("statements-no-lender"));

    // Saving a name in the box stores it and rebuilds the list with it.
    type(QStringLiteral("lenderName"), QStringLiteral("Pat Lender"));
    screen->click(QStringLiteral("lenderSave"));
    EXPECT_EQ(loadLender().name, QStringLiteral("Pat Lender"));
    ASSERT_EQ(statements()->statements().size(), 1);
    EXPECT_EQ(statements()->statements()[0].lender.name, QStringLiteral("Pat Lender"));

    // The loan was closed after the list was shown: printing rebuilds it and finds nothing.
    setLoanStatus(loan, LoanStatus::Closed);
    screen->click(QStringLiteral("printStatements"));
    EXPECT_EQ(error(QStringLiteral("statementError")), QStringLiteral("No loans to print"));
    // Finding nothing to print also disables the button.
    EXPECT_FALSE(screen->find<QPushButton>(QStringLiteral("printStatements"))->isEnabled());
    EXPECT_TRUE(env.opener.files.isEmpty());
}

// ---- Receipts ---------------------------------------------------------------------------------

TEST_F(LoanListScreens, OnePaymentModeShowsTheNewest30WhileOverTimeShowsEveryReceipt) {
    // One loan, 35 monthly payments of 19333 cents.
    const qint64 loan = makeLoan({.principal = 1000000, .term = 60, .payment = 19333});
    QString date = QStringLiteral("2025-02-15");
    for (int i = 0; i < 35; ++i) {
        NewLoanEvent e;
        // addMonths(i) counts from 2025-02-15, so i = 34 lands on 2027-12-15.
        e.date = QDate::fromString(date, Qt::ISODate).addMonths(i).toString(Qt::ISODate);
        e.type = LoanEventType::Payment;
        e.amountCents = 19333;
        // Only the newest payment carries a memo, which shows in its Received as cell.
        e.memo = i == 34 ? QStringLiteral("check 1234") : QString();
        addLoanEvent(loan, e);
    }
    open(QStringLiteral("/loans/receipts"));
    ASSERT_NE(receipts(), nullptr);
    // With one loan, it is chosen without a route query.
    EXPECT_EQ(receipts()->chosenLoanId(), loan);  // the only loan is chosen by itself
    EXPECT_EQ(text(QStringLiteral("onePaymentHeading")),
              QStringLiteral("Payments received from Dana Reyes"));

    const QList<QStringList> latest = cells(QStringLiteral("latestReceipts"));
    // The latest list holds 30 of the 35 receipts.
    ASSERT_EQ(latest.size(), 30);
    EXPECT_EQ(latest.first()[0], QStringLiteral("2027-12-15"));  // the 35th, dated ahead
    EXPECT_EQ(latest.first()[1], QStringLiteral("Payment — check 1234"));
    // i = 5 is 2025-07-15; the five payments from i = 0 to 4 are left out.
    EXPECT_EQ(latest.last()[0], QStringLiteral("2025-07-15"));  // the 6th; five older ones left out
    EXPECT_EQ(latest[0][2], QStringLiteral("$193.33"));
    // Each row's menu offers its receipt.
    auto* latestTable = screen->find<DataTable>(QStringLiteral("latestReceipts"));
    // Every row's menu holds exactly one action.
    for (const ReceiptLine& r : receipts()->latest())
        EXPECT_EQ(test::rowMenuLabels(latestTable, receiptRow(r.key)),
                  QStringList{QStringLiteral("Print receipt")})
            << r.key.toStdString();
    snap(QStringLiteral("receipts-one-payment"));

    screen->click(QStringLiteral("modeOverTime"));
    EXPECT_EQ(receipts()->mode(), ReceiptsPage::Mode::OverTime);
    EXPECT_FALSE(screen->find<QWidget>(QStringLiteral("onePaymentPanel"))->isVisible());
    // The period is widened to take in all 35 dates.
    type(QStringLiteral("receiptsFrom"), QStringLiteral("2025-01-01"));
    type(QStringLiteral("receiptsThrough"), QStringLiteral("2027-12-31"));
    const QList<QStringList> period = cells(QStringLiteral("periodReceipts"));
    // 35 receipts plus one totals row.
    ASSERT_EQ(period.size(), 36);                                // every receipt, then the totals
    EXPECT_EQ(period.first()[0], QStringLiteral("2025-02-15"));  // oldest first
    EXPECT_EQ(period[34][0], QStringLiteral("2027-12-15"));
    EXPECT_EQ(period.last()[1], QStringLiteral("Totals (35)"));
    // 35 × 19333 = 676655 cents, shown as $6,766.55.
    EXPECT_EQ(period.last()[2], QStringLiteral("$6,766.55"));  // 35 × 193.33
    // No escrow on this loan: no escrow column.
    EXPECT_EQ(headers(QStringLiteral("periodReceipts")),
              (QStringList{"Date", "Received as", "Total received", "To interest", "To principal",
                           "Principal balance"}));
}

TEST_F(LoanListScreens, PaymentsOverTimeTotalsThePeriodAndPrintsTheList) {
    // Today is 2025-05-02, so the 2025-05-15 payment lies after today.
    env.clock.day = QDate(2025, 5, 2);
    makeLoan({.borrower = QStringLiteral("Ana Alvarez")});
    const qint64 loan =
        makeLoan({.borrower = QStringLiteral("Ben Brooks"), .escrowMonthly = 20000});
    for (const char* d : {"2025-02-15", "2025-03-15", "2025-04-15", "2025-05-15"})
        pay(loan, QString::fromLatin1(d), 86066, LoanEventType::Payment, 20000);
    setLoanStatus(loan, LoanStatus::Closed);  // closed loans keep their receipts
    // An empty lender name, so printing the list is refused below.
    nameLender(QStringLiteral(""));

    open(QStringLiteral("/loans/receipts?loan=%1").arg(loan));
    EXPECT_EQ(receipts()->chosenLoanId(), loan);
    screen->click(QStringLiteral("modeOverTime"));
    EXPECT_EQ(screen->find<DateField>(QStringLiteral("receiptsFrom"))->isoDate(),
              QStringLiteral("2025-01-01"));
    // The proposed period runs through today.
    EXPECT_EQ(screen->find<DateField>(QStringLiteral("receiptsThrough"))->isoDate(),
              QStringLiteral("2025-05-02"));
    type(QStringLiteral("receiptsFrom"), QStringLiteral("2025-03-01"));
    // From 2025-03-01 leaves out the 2025-02-15 payment, so three receipts and a totals row
    // remain.
    type(QStringLiteral("receiptsThrough"), QStringLiteral("2025-05-15"));
    EXPECT_EQ(headers(QStringLiteral("periodReceipts")),
              (QStringList{"Date", "Received as", "Total received", "To interest", "To principal",
                           "To escrow", "Principal balance"}));
    const QList<QStringList> rows = cells(QStringLiteral("periodReceipts"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0][0], QStringLiteral("2025-03-15"));
    EXPECT_EQ(rows[0][2], QStringLiteral("$1,060.66"));
    EXPECT_EQ(rows[0][5], QStringLiteral("$200.00"));
    const QStringList& totals = rows.last();
    EXPECT_EQ(totals[1], QStringLiteral("Totals (3)"));
    // 3 × 106066 = 318198 cents, shown as $3,181.98.
    EXPECT_EQ(totals[2], QStringLiteral("$3,181.98"));
    // 3 × 20000 cents of escrow.
    EXPECT_EQ(totals[5], QStringLiteral("$600.00"));
    // Interest and principal together make up the three payments without their escrow, however
    // each payment is split.
    EXPECT_EQ(*parseMoney(totals[3]) + *parseMoney(totals[4]), 3 * 86066);
    // A principal balance is not totalled.
    EXPECT_EQ(totals[6], QString());

    // The period ends on the last receipt's day; before it, the list is empty.
    type(QStringLiteral("receiptsThrough"), QStringLiteral("2025-03-14"));
    EXPECT_TRUE(screen->find<DataTable>(QStringLiteral("periodReceipts"))->showsEmptyText());
    EXPECT_EQ(screen->find<DataTable>(QStringLiteral("periodReceipts"))->emptyText(),
              QStringLiteral("No payments received between these dates"));
    // Back to the three-receipt period before printing.
    type(QStringLiteral("receiptsThrough"), QStringLiteral("2025-05-15"));

    screen->click(QStringLiteral("printPaymentsReceived"));
    EXPECT_EQ(error(QStringLiteral("receiptsError")),
              QStringLiteral("Set your name under \"From\" first"));
    EXPECT_TRUE(env.opener.files.isEmpty());
    // The name is typed into the box but not saved, and the print below goes ahead with it.
    type(QStringLiteral("lenderName"), QStringLiteral("Pat Lender"));
    snap(QStringLiteral("receipts-over-time"));

    const QString file = printAndWait(QStringLiteral("printPaymentsReceived"));
    EXPECT_EQ(error(QStringLiteral("receiptsError")), QString());
    // The name holds the loan number and both ends of the period.
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("payments-received-") +
                                                      loanNumber(loan) +
                                                      QStringLiteral("-2025-03-01-2025-05-15-")))
        << file.toStdString();
    const test::PdfText pdf = test::extractPdfText(test::fileBytes(file));
    const QString page = pdf.pageText(0);
    EXPECT_TRUE(page.contains(QStringLiteral("3,181.98"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("600.00")));
    EXPECT_TRUE(page.contains(QStringLiteral("Pat Lender")));
    // The receipt outside the period is not in the document.
    EXPECT_FALSE(page.contains(QStringLiteral("2025-02-15")));
}

TEST_F(LoanListScreens, PrintReceiptPrintsTheRowsReceipt) {
    const qint64 loan = makeLoan({});
    // pay gives the event id; the row key and the receipt's file name are built from it as "p"
    // plus the id.
    const qint64 first = pay(loan, QStringLiteral("2025-02-15"), 86066);
    pay(loan, QStringLiteral("2025-03-15"), 86066);
    nameLender(QStringLiteral("Pat Lender"));
    open(QStringLiteral("/loans/receipts"));
    // The older payment is printed, not just whichever row comes first.
    const QString file = printRowAndWait(QStringLiteral("p%1").arg(first));
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("receipt-p%1-").arg(first)))
        << file.toStdString();
    const test::PdfText pdf = test::extractPdfText(test::fileBytes(file));
    // The receipt number in the document is "R-P" plus the same id.
    EXPECT_TRUE(pdf.pageText(0).contains(QStringLiteral("R-P%1").arg(first)));
    EXPECT_TRUE(pdf.pageText(0).contains(QStringLiteral("860.66")));
}

TEST_F(LoanListScreens, TheRequestForALenderNameGoesOnceTheNameIsSaved) {
    const qint64 loan = makeLoan({});
    const qint64 paid = pay(loan, QStringLiteral("2025-02-15"), 86066);
    nameLender(QStringLiteral(""));
    open(QStringLiteral("/loans/receipts"));
    auto* latest = screen->find<DataTable>(QStringLiteral("latestReceipts"));
    // The row menu's print is refused while the lender has no name.
    test::chooseRowAction(latest, receiptRow(QStringLiteral("p%1").arg(paid)),
                          QStringLiteral("Print receipt"));
    EXPECT_EQ(error(QStringLiteral("receiptsError")),
              QStringLiteral("Set your name under \"From\" first"));
    EXPECT_EQ(QApplication::focusWidget(), screen->find<QWidget>(QStringLiteral("lenderName")));
    EXPECT_TRUE(env.opener.files.isEmpty());

    // Saving the name ends the request for it.
    type(QStringLiteral("lenderName"), QStringLiteral("Pat Lender"));
    screen->click(QStringLiteral("lenderSave"));
    EXPECT_EQ(loadLender().name, QStringLiteral("Pat Lender"));
    // The saved name clears the request at once, without a new print.
    EXPECT_EQ(error(QStringLiteral("receiptsError")), QString());

    // The receipt then prints from the keyboard: Ctrl+P on the selected row.
    latest->setFocus();
    // Selects the receipt's row, so Ctrl+P has a current row to act on.
    latest->setCurrentIndex(latest->model()->index(receiptRow(QStringLiteral("p%1").arg(paid)), 0));
    QTest::keyClick(latest, Qt::Key_P, Qt::ControlModifier);
    // Any file counts, since none had come before.
    EXPECT_TRUE(test::waitUntil([&] { return !env.opener.files.isEmpty(); }));
    EXPECT_EQ(error(QStringLiteral("receiptsError")), QString());
}

TEST_F(LoanListScreens, ReceiptsWithoutAChosenLoanAskForOne) {
    makeLoan({.borrower = QStringLiteral("Ana Alvarez")});
    const qint64 b = makeLoan({.borrower = QStringLiteral("Ben Brooks")});
    // The closed loan is still offered here, unlike on the Statements screen.
    setLoanStatus(b, LoanStatus::Closed);
    open(QStringLiteral("/loans/receipts"));
    auto* choice = screen->find<QComboBox>(QStringLiteral("receiptLoan"));
    EXPECT_EQ(choice->count(), 3);  // the prompt and both loans, the closed one too
    // With more than one loan to offer, none is chosen without a route query.
    EXPECT_EQ(receipts()->chosenLoanId(), std::nullopt);
    EXPECT_TRUE(screen->find<QLabel>(QStringLiteral("receiptsChooseLoan"))->isVisible());
    EXPECT_FALSE(screen->find<QWidget>(QStringLiteral("onePaymentPanel"))->isVisible());
    // Index 0 is the prompt; index 2 is Ben Brooks's closed loan.
    choice->setCurrentIndex(2);
    EXPECT_EQ(receipts()->chosenLoanId(), b);
    EXPECT_FALSE(screen->find<QLabel>(QStringLiteral("receiptsChooseLoan"))->isVisible());
    // A chosen loan with no payments shows the table's empty text.
    EXPECT_TRUE(screen->find<DataTable>(QStringLiteral("latestReceipts"))->showsEmptyText());
    EXPECT_EQ(screen->find<DataTable>(QStringLiteral("latestReceipts"))->emptyText(),
              QStringLiteral("No payments received yet"));
}

}  // namespace
}  // namespace tallivo
