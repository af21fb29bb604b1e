// The loan detail screen through the real main window: header, as-of date and payoff quote,
// the ledger with its delete and escrow guard, the CSV and PDF exports, closing and deleting.

#include <QAbstractProxyModel>
#include <QFileInfo>
#include <QLabel>
#include <QTabBar>

#include "loan_screens_support.h"
#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "support/pdf_text.h"
#include "table_support.h"
#include "ui/models/text_table_model.h"
#include "ui/pages/loan_detail_page.h"
#include "ui/pages/loans_nav.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"

namespace tallivo {
namespace {

/// The fields of one CSV line (quoted fields may hold commas and doubled quotes).
QStringList csvFields(const QString& line) {
    // Reads the line one character at a time, tracking whether it is inside quotes. Commas split
    // fields only outside quotes, and the quotes themselves are dropped. For example, a,"b,""c"""
    // gives the two fields a and b,"c".
    QStringList out;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote. Skipping the second one keeps
            // it from being read as the closing quote.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                cur += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no comma after it, so it is added after the loop. A line ending in a
    // comma (an empty Projected field) therefore still counts its empty last field, and an empty
    // line gives one field.
    out << cur;
    return out;
}

// Fixture for the detail page. It reads the ledger by cell, column, heading and row key, and
// deletes, confirms and switches tabs the way a user does.
class LoanDetailScreen : public test::LoanScreen {
protected:
    // The query is appended as is, for example "?tab=projected". The assert checks that the route
    // produced a LoanDetailPage.
    void openLoan(qint64 id, const QString& query = QString()) {
        open(QStringLiteral("/loans/") + QString::number(id) + query);
        ASSERT_NE(page(), nullptr);
    }
    LoanDetailPage* page() const { return screen->page<LoanDetailPage>(); }
    // Records one Payment entry and returns its id. An empty memo leaves the memo unset, and a
    // nullopt escrow leaves escrow unset rather than zero.
    qint64 payment(qint64 loan, const QString& date, Cents cents, const QString& memo = QString(),
                   std::optional<Cents> escrow = std::nullopt) {
        NewLoanEvent e;
        e.date = date;
        e.type = LoanEventType::Payment;
        e.amountCents = cents;
        if (!memo.isEmpty()) e.memo = memo;
        e.escrowCents = escrow;
        return addLoanEvent(loan, e);
    }
    DataTable* table() const { return find<DataTable>(QStringLiteral("loanTable")); }
    // Reads through the table's own model, which may be a proxy, so r and c are the shown
    // positions.
    QString cell(int r, int c) const { return table()->model()->index(r, c).data().toString(); }
    QStringList column(int c) const {
        QStringList out;
        // Collects every shown row, including the origination row and the Totals row.
        for (int r = 0; r < table()->model()->rowCount(); ++r) out << cell(r, c);
        return out;
    }
    /// The column headings of the rows' own model (the table may show figures stacked in
    /// pairs under two-line headings).
    QStringList headers() const {
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(table()->model());
        // With a proxy in front, the headings come from its source model; otherwise they come from
        // the table's model.
        const QAbstractItemModel* m = proxy ? proxy->sourceModel() : table()->model();
        QStringList out;
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    QString figure(const QString& card) const { return find<FigureCard>(card)->figure(); }
    // findChild returns the first ConfirmDialog under the window. It must be open before its
    // confirm button is clicked.
    void confirmDialog() {
        auto* dialog = screen->window->findChild<ConfirmDialog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isOpen());
        click(QStringLiteral("confirmButton"));
    }
    /// The ledger row of a recorded entry.
    int rowOf(qint64 eventId) const {
        // Matches the entry id, as text, against each row's RowKeyRole. deleteEntry treats a
        // negative result as not found.
        return test::rowWithKey(table(), QString::number(eventId), TextTableModel::RowKeyRole);
    }
    /// Deletes an entry the way the user does: its row's menu, then "Delete".
    void deleteEntry(qint64 eventId) {
        const int row = rowOf(eventId);
        ASSERT_GE(row, 0) << eventId;
        test::chooseRowAction(table(), row, QStringLiteral("Delete"));
    }
    void setTab(int index) {
        // Events are processed so the page rebuilds the table for the new tab before the test
        // reads it.
        find<QTabBar>(QStringLiteral("loanTabs"))->setCurrentIndex(index);
        QApplication::processEvents();
    }
};

TEST_F(LoanDetailScreen, HeaderCardsAndQuoteOfALoan) {
    const qint64 id = saveLoan(test::sampleLoan());
    // Pays only the first installment, 860.66 on 2024-02-15. Later installments are unpaid by
    // 2025-03-01, so the loan is past due.
    payment(id, QStringLiteral("2024-02-15"), 86'066);
    openLoan(id);
    EXPECT_TRUE(
        find<QLabel>(QStringLiteral("loanTitle"))->text().contains(QStringLiteral("L-0001")));
    // The stored phone "5551234567" is shown formatted, after the street and the city line.
    EXPECT_EQ(find<QLabel>(QStringLiteral("loanAddress"))->text(),
              QStringLiteral("12 Elm St · Springfield, IL 62701 · (555) 123-4567"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("loanTerms"))->text(),
              QStringLiteral("$10,000.00 at 6% · 12 months · payment $860.66 · 30/360"));
    // The detail page leaves every route of the loans navigation unhighlighted.
    EXPECT_EQ(find<LoansNav>(QStringLiteral("loansNav"))->highlightedRoute(), QString());
    // The as-of date starts at the test environment's today, the same date the asOfToday button
    // returns to.
    EXPECT_EQ(page()->asOf(), QStringLiteral("2025-03-01"));

    // The figures are the engine's for the same loan and date.
    const LoanBundle b = *loadLoanBundle(id);
    const LoanSnapshot s = loanSnapshot(b, QStringLiteral("2025-03-01"));
    EXPECT_EQ(figure(QStringLiteral("cardPrincipal")), formatMoney(s.state.principal));
    EXPECT_EQ(figure(QStringLiteral("cardPayoff")), formatMoney(s.state.payoffCents));
    EXPECT_EQ(figure(QStringLiteral("cardAmountDue")), formatMoney(s.due.totalCents));
    // Guards the next checks: a past-due amount must exist for the alert and the "past due" text
    // to mean anything.
    EXPECT_TRUE(s.due.pastDueCents > 0);
    EXPECT_TRUE(find<FigureCard>(QStringLiteral("cardAmountDue"))->alert());
    EXPECT_TRUE(find<FigureCard>(QStringLiteral("cardAmountDue"))
                    ->smallText()
                    .contains(formatMoney(s.due.pastDueCents) + QStringLiteral(" past due")));
    EXPECT_EQ(find<FigureCard>(QStringLiteral("cardLast"))->title(),
              QStringLiteral("Next payment due"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("quoteFigure"))->text(),
              formatMoney(s.state.payoffCents));
    // Hidden because no entry lies after the as-of date.
    EXPECT_FALSE(find(QStringLiteral("jumpToLatest"))->isVisible());
    // Escrow off: "Payment" and no escrow columns; a Delete column on the ledger.
    EXPECT_EQ(headers(), (QStringList{"Date", "Description", "Interest", "Payment", "To interest",
                                      "To principal", "Principal bal.", "Interest bal.", ""}));
    EXPECT_EQ(column(0).last(), QStringLiteral("Totals"));
    // The recorded payment's row offers Delete; the origination and the totals offer nothing.
    EXPECT_EQ(test::rowMenuLabels(table(), rowOf(1)), QStringList{QStringLiteral("Delete")});
    EXPECT_EQ(test::rowMenuLabels(table(), 0), QStringList());
    EXPECT_EQ(test::rowMenuLabels(table(), table()->model()->rowCount() - 1), QStringList());
    shoot(QStringLiteral("loan-detail-ledger"));

    // Tab 1 is the projected schedule, and the page reports it as "projected".
    setTab(1);  // projected: payment lines after today are grey italics
    EXPECT_EQ(page()->tab(), QStringLiteral("projected"));
    bool projected = false;
    for (const ScheduleLine& l : page()->tableLines()) projected |= l.projected;
    EXPECT_TRUE(projected);
    // The last row is Totals, so the row before it is the last scheduled payment, which should be
    // italic because it is projected.
    const int last = table()->model()->rowCount() - 2;
    EXPECT_TRUE(table()->model()->index(last, 0).data(Qt::FontRole).value<QFont>().italic());
    shoot(QStringLiteral("loan-detail-projected"));
}

TEST_F(LoanDetailScreen, AnIdThatDoesNotExistShowsOnlyTheHeading) {
    // No loan has this id. The page still builds but shows only its heading, with no title and no
    // table.
    openLoan(4242);
    EXPECT_FALSE(page()->hasLoan());
    EXPECT_NE(screen->window->findChild<QLabel*>(QStringLiteral("loanDetailHeading")), nullptr);
    EXPECT_EQ(screen->window->findChild<QLabel*>(QStringLiteral("loanTitle")), nullptr);
    EXPECT_EQ(screen->window->findChild<QWidget*>(QStringLiteral("loanTable")), nullptr);
}

TEST_F(LoanDetailScreen, AFutureEntryOffersTheJumpAndTheAsOfDateMovesTheQuote) {
    const qint64 id = saveLoan(test::sampleLoan());
    const qint64 early = payment(id, QStringLiteral("2024-02-15"), 86'066);
    // This entry falls after the as-of date 2025-03-01, so the ledger leaves it out until the
    // as-of date reaches it.
    payment(id, QStringLiteral("2025-04-15"), 86'066, QStringLiteral("Paid ahead"));
    openLoan(id);
    auto* jump = find<QPushButton>(QStringLiteral("jumpToLatest"));
    EXPECT_TRUE(jump->isVisible());
    EXPECT_EQ(jump->text(), QStringLiteral("Jump to latest entry (2025-04-15)"));
    EXPECT_FALSE(column(1).contains(QStringLiteral("Paid ahead")));
    // The jump moves the as-of date to the newest entry, and the quote date follows it.
    click(QStringLiteral("jumpToLatest"));
    EXPECT_EQ(page()->asOf(), QStringLiteral("2025-04-15"));
    EXPECT_TRUE(column(1).contains(QStringLiteral("Paid ahead")));
    EXPECT_EQ(page()->quoteDate(), QStringLiteral("2025-04-15"));

    // Back before the first payment: it leaves the ledger and the quote date follows.
    type(QStringLiteral("asOfDate"), QStringLiteral("2024-02-10"));
    EXPECT_EQ(page()->asOf(), QStringLiteral("2024-02-10"));
    EXPECT_EQ(page()->quoteDate(), QStringLiteral("2024-02-10"));
    EXPECT_EQ(text(QStringLiteral("quoteDate")), QStringLiteral("2024-02-10"));
    for (const ScheduleLine& l : page()->tableLines()) EXPECT_NE(l.eventId, early);
    const LoanBundle b = *loadLoanBundle(id);
    // The quote is the engine's payoff at the new date, computed from the same terms and events.
    EXPECT_EQ(
        find<QLabel>(QStringLiteral("quoteFigure"))->text(),
        formatMoney(computeLoan(b.terms, b.events, QStringLiteral("2024-02-10")).payoffCents));
    // The quote date then moves on its own.
    type(QStringLiteral("quoteDate"), QStringLiteral("2024-06-30"));
    EXPECT_EQ(page()->asOf(), QStringLiteral("2024-02-10"));
    EXPECT_EQ(
        find<QLabel>(QStringLiteral("quoteFigure"))->text(),
        formatMoney(computeLoan(b.terms, b.events, QStringLiteral("2024-06-30")).payoffCents));
    shoot(QStringLiteral("loan-detail-as-of-back"));
    click(QStringLiteral("asOfToday"));
    EXPECT_EQ(page()->asOf(), QStringLiteral("2025-03-01"));
}

TEST_F(LoanDetailScreen, DeletingAPaymentThatFundedALaterBillIsRefused) {
    Loan l = test::sampleLoan();
    const qint64 id = saveLoan(l);
    // Only the enabled flag is set; the other escrow settings keep their defaults.
    EscrowSettingsChange on;
    on.enabled = true;
    saveEscrowSettings(id, on);
    // This payment deposits 300.00 into escrow on 2024-02-15.
    const qint64 funded = payment(id, QStringLiteral("2024-02-15"), 86'066, QString(), 30'000);
    const qint64 plain = payment(id, QStringLiteral("2024-03-15"), 86'066);
    NewEscrowEvent bill;
    // The 250.00 bill on 2024-03-01 comes before the plain payment of 2024-03-15, so only the
    // funded payment covers it.
    bill.date = QStringLiteral("2024-03-01");
    bill.type = QStringLiteral("disbursement");
    bill.amountCents = 25'000;
    bill.memo = QStringLiteral("County tax");
    // The current loan events are passed in with the escrow event.
    addEscrowEvent(id, bill, listLoanEvents(id));
    openLoan(id);
    // With escrow on, the single Payment column is replaced by three columns at positions 3 to 5.
    EXPECT_EQ(headers().mid(3, 3), (QStringList{"P&I paid", "Escrow", "Total paid"}));

    // Removing the funded payment would take escrow below zero on the bill's date. The delete is
    // refused and both entries stay.
    deleteEntry(funded);
    confirmDialog();
    EXPECT_TRUE(message(QStringLiteral("loanError"))
                    .startsWith(QStringLiteral("Escrow would go negative on")))
        << message(QStringLiteral("loanError")).toStdString();
    EXPECT_EQ(listLoanEvents(id).size(), 2);
    shoot(QStringLiteral("loan-detail-delete-refused"));

    // The other payment goes from the keyboard: Delete on its selected row.
    const QString before = figure(QStringLiteral("cardPrincipal"));
    // The Delete key on the focused, selected row opens the same confirmation as the row menu.
    table()->setFocus();
    table()->setCurrentIndex(table()->model()->index(rowOf(plain), 0));
    QTest::keyClick(table(), Qt::Key_Delete);
    confirmDialog();
    EXPECT_EQ(message(QStringLiteral("loanError")), QString());
    ASSERT_EQ(listLoanEvents(id).size(), 1);
    // Deleting the plain payment changes the principal shown on the card.
    EXPECT_NE(figure(QStringLiteral("cardPrincipal")), before);
}

TEST_F(LoanDetailScreen, CsvQuotesDescriptionsAndHasNineOrElevenFields) {
    const qint64 id = saveLoan(test::sampleLoan());
    // The memo holds quotes and a comma, so the description must be quoted and its quotes doubled.
    payment(id, QStringLiteral("2024-02-15"), 86'066, QStringLiteral("Check \"1042\", thanks"));
    openLoan(id);
    const QString path = env.root.filePath(QStringLiteral("out.csv"));
    // The fake save dialog answers with this queued path and records each suggested file name in
    // asked.
    env.dialogs.saveAnswers.push_back(path);
    click(QStringLiteral("exportCsv"));
    EXPECT_TRUE(env.dialogs.asked.contains(QStringLiteral("Ann_O_Neil-ledger.csv")));
    EXPECT_EQ(message(QStringLiteral("loanNotice")), QStringLiteral("Saved ") + path);
    const QByteArray bytes = test::fileBytes(path);
    // There is no trailing newline, so splitting gives no empty last line, and the line count is
    // the header plus one line per table line.
    EXPECT_FALSE(bytes.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0],
              QStringLiteral("Date,Description,Interest charged,P&I payment,To interest,"
                             "To principal,Principal balance,Interest balance,Projected"));
    // Amounts are plain decimals without a dollar sign or grouping. Projected is empty for
    // recorded lines.
    EXPECT_EQ(lines[1], QStringLiteral("2024-01-15,\"Loan originated\",0.00,0.00,0.00,0.00,"
                                       "10000.00,0.00,"))
        << lines[1].toStdString();
    // Interest for the month is 10,000.00 × 6% ÷ 12 = 50.00. That leaves 860.66 − 50.00 = 810.66
    // to principal and 10,000.00 − 810.66 = 9,189.34 still owed.
    EXPECT_TRUE(
        lines.contains(QStringLiteral("2024-02-15,\"Check \"\"1042\"\", thanks\",0.00,860.66,"
                                      "50.00,810.66,9189.34,0.00,")))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines.size(), page()->tableLines().size() + 1);
    for (const QString& line : lines) EXPECT_EQ(csvFields(line).size(), 9) << line.toStdString();

    // With escrow on, eleven fields; a cancelled dialog writes nothing.
    EscrowSettingsChange on;
    on.enabled = true;
    saveEscrowSettings(id, on);
    // The loan is reopened on the projected tab, and its CSV text is read straight from the page.
    openLoan(id, QStringLiteral("?tab=projected"));
    const QStringList escrowLines = page()->csvText().split(QLatin1Char('\n'));
    for (const QString& line : escrowLines)
        EXPECT_EQ(csvFields(line).size(), 11) << line.toStdString();
    // The last projected line is a future payment, so its Projected field is "yes".
    EXPECT_TRUE(escrowLines.last().endsWith(QStringLiteral(",yes")));
    // A nullopt answer stands for a cancelled dialog: no file is written and no notice is shown.
    env.dialogs.saveAnswers.push_back(std::nullopt);
    click(QStringLiteral("exportCsv"));
    EXPECT_TRUE(env.dialogs.asked.contains(QStringLiteral("Ann_O_Neil-projected.csv")));
    EXPECT_EQ(message(QStringLiteral("loanNotice")), QString());
}

TEST_F(LoanDetailScreen, CsvFileNameAndFieldRules) {
    // The apostrophe and the space each become an underscore. In the next case, "é  & " becomes a
    // single underscore and Co_1 keeps its own underscore.
    EXPECT_EQ(LoanDetailPage::csvFileName(QStringLiteral("Ann O'Neil"), QStringLiteral("ledger")),
              QStringLiteral("Ann_O_Neil-ledger.csv"));
    EXPECT_EQ(
        LoanDetailPage::csvFileName(QStringLiteral("José  & Co_1"), QStringLiteral("original")),
        QStringLiteral("Jos_Co_1-original.csv"));
    ScheduleLine l;
    l.date = QStringLiteral("2024-05-01");
    l.description = QStringLiteral("Advance, \"b\"");
    // -123'456'78 cents is -123,456.78, and a principal balance of 5 cents prints as 0.05. Passing
    // true to csvFor gives the eleven-field escrow layout, and index 1 is the first line after the
    // heading.
    l.toPrincipalCents = -123'456'78;
    l.principalBalance = 5;
    l.projected = true;
    EXPECT_EQ(
        LoanDetailPage::csvFor({l}, true).split(QLatin1Char('\n'))[1],
        QStringLiteral(
            "2024-05-01,\"Advance, \"\"b\"\"\",0.00,0.00,0.00,0.00,0.00,-123456.78,0.05,0.00,yes"));
}

TEST_F(LoanDetailScreen, PdfDrawsTheTabWithItsTitleAndHeaderLines) {
    const qint64 id = saveLoan(test::sampleLoan());
    payment(id, QStringLiteral("2024-02-15"), 86'066);
    openLoan(id);
    click(QStringLiteral("exportPdf"));
    // The PDF is produced in the background, so the test waits until the page is no longer busy
    // before checking the opened file.
    ASSERT_TRUE(test::waitUntil([&] { return !page()->isBusy(); }));
    ASSERT_EQ(env.opener.files.size(), 1);
    EXPECT_TRUE(
        QFileInfo(env.opener.files[0]).fileName().startsWith(QStringLiteral("loan-ledger-")));
    // Only the first page's text is checked. It must hold the title, the terms line with the
    // origination date, and a payoff that matches the card.
    const QString text = test::extractPdfText(test::fileBytes(env.opener.files[0])).pageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("Loan ledger"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "$10,000.00 at 6% · 12 months · payment $860.66 · 30/360 · dated 2024-01-15")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("As of 2025-03-01 · payoff ") +
                              figure(QStringLiteral("cardPayoff"))))
        << text.toStdString();
}

TEST_F(LoanDetailScreen, CloseReopenAndDeleteTheLoan) {
    const qint64 id = saveLoan(test::sampleLoan());
    openLoan(id);
    auto* status = find<QPushButton>(QStringLiteral("closeOrReopenLoan"));
    EXPECT_EQ(status->text(), QStringLiteral("Close loan"));
    // Each click toggles the stored status between Closed and Active, and the button's label
    // follows.
    click(QStringLiteral("closeOrReopenLoan"));
    EXPECT_EQ(getLoan(id)->status, LoanStatus::Closed);
    EXPECT_EQ(status->text(), QStringLiteral("Reopen loan"));
    click(QStringLiteral("closeOrReopenLoan"));
    EXPECT_EQ(getLoan(id)->status, LoanStatus::Active);

    click(QStringLiteral("deleteLoan"));
    auto* dialog = screen->window->findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->options().title, QStringLiteral("Delete this loan?"));
    EXPECT_EQ(dialog->options().confirmLabel, QStringLiteral("Delete loan"));
    shoot(QStringLiteral("loan-detail-delete-confirm"));
    // Cancelling leaves the loan stored. Confirming deletes it and returns the window to the loans
    // list.
    click(QStringLiteral("confirmCancel"));
    EXPECT_TRUE(getLoan(id).has_value());
    click(QStringLiteral("deleteLoan"));
    confirmDialog();
    EXPECT_FALSE(getLoan(id).has_value());
    EXPECT_EQ(screen->window->currentRoute(), QStringLiteral("/loans"));
}

}  // namespace
}  // namespace tallivo
