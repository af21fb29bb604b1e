// The loan screens at the default window and at the smallest one, with large amounts: no table
// needs sideways scrolling, no amount or heading is cut, and the result of a recorded payment
// stands whole in view.

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabBar>

#include "loan_payment_support.h"
#include "loans/lender.h"
#include "screen_fit.h"
#include "ui/pages/accept_payment_page.h"
#include "ui/pages/loan_detail_page.h"
#include "ui/pages/receipts_page.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

using test::makeLoan;
using test::pay;

const QSize kSizes[] = {QSize(1200, 800), QSize(960, 640)};

/// A loan of 1,250,000.00 with escrow on, a bill, payments with escrow, an advance (a negative
/// "To principal") and an escrow deposit: every column of the ledger in use, at full width.
qint64 largeEscrowLoan() {
    const qint64 id = makeLoan({.borrower = QStringLiteral("Bartholomew Fitzgerald-Montgomery"),
                                .principal = 125'000'000,
                                .rate = 7.25,
                                .origination = QStringLiteral("2024-01-15"),
                                .firstPayment = QStringLiteral("2024-02-15"),
                                .term = 360,
                                .payment = 852'717,
                                .escrowMonthly = 123'456});
    EscrowItem tax;
    tax.description = QStringLiteral("County property tax, both installments");
    tax.payee = QStringLiteral("Sangamon County Treasurer");
    tax.amountCents = 1'234'567;
    tax.firstDueDate = QStringLiteral("2025-06-01");
    saveEscrowItem(id, tax);
    pay(id, QStringLiteral("2024-02-15"), 852'717, LoanEventType::Payment, 123'456);
    pay(id, QStringLiteral("2024-03-15"), 852'717, LoanEventType::Payment, 123'456);
    pay(id, QStringLiteral("2024-04-02"), 50'000'000, LoanEventType::Advance);
    pay(id, QStringLiteral("2024-04-15"), 9'999'999, LoanEventType::ExtraPrincipal);
    NewEscrowEvent deposit;
    deposit.date = QStringLiteral("2024-05-01");
    deposit.type = QStringLiteral("deposit");
    deposit.amountCents = 2'500'000;
    deposit.memo = QStringLiteral("Opening deposit");
    addEscrowEvent(id, deposit, listLoanEvents(id));
    return id;
}

class LoanScreensFit : public ::testing::Test {
protected:
    void open(const QString& route) {
        screen = std::make_unique<test::Screen>(route);
        QApplication::processEvents();
    }
    /// Every table of the screen fits at both sizes; a screenshot of each.
    void expectFits(const QString& name) {
        for (const QSize& size : kSizes) {
            screen->window->resize(size);
            test::settleLayout();
            const QString what = name + QLatin1Char('-') + QString::number(size.width());
            test::expectTablesFit(screen->window.get(), what);
            test::saveScreenshot(screen->window.get(), QStringLiteral("fit-") + what);
            // And each table in view, to look at its rows.
            for (DataTable* t : screen->window->findChildren<DataTable*>()) {
                if (!t->isVisible()) continue;
                screen->window->mainArea()->ensureWidgetVisible(t, 0, 0);
                test::settleLayout();
                test::saveScreenshot(screen->window.get(), QStringLiteral("fit-") + what +
                                                               QLatin1Char('-') + t->objectName());
            }
        }
        screen->window->resize(kSizes[0]);
        test::settleLayout();
    }

    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

TEST_F(LoanScreensFit, LoanDetailTablesFitWithEscrowAndLargeAmounts) {
    const qint64 id = largeEscrowLoan();
    open(QStringLiteral("/loans/") + QString::number(id));
    auto* page = screen->page<LoanDetailPage>();
    ASSERT_NE(page, nullptr);
    // Every column the ledger has with escrow on, the row actions last.
    ASSERT_EQ(page->table()->model()->columnCount(), 11);
    EXPECT_EQ(page->table()->rowActionsColumn(), 10);
    expectFits(QStringLiteral("loan-ledger"));
    auto* tabs = screen->find<QTabBar>(QStringLiteral("loanTabs"));
    const char* names[] = {"loan-ledger", "loan-projected", "loan-original", "loan-escrow"};
    for (int tab = 1; tab < 4; ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        expectFits(QString::fromLatin1(names[tab]));
    }
    // The projected and written schedules have no row actions.
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(page->table()->rowActionsColumn(), -1);
    EXPECT_EQ(page->table()->model()->columnCount(), 10);
}

TEST_F(LoanScreensFit, ReceiptsTablesFitWithEscrowAndLargeAmounts) {
    const qint64 id = largeEscrowLoan();
    open(QStringLiteral("/loans/receipts?loan=") + QString::number(id));
    ASSERT_NE(screen->page<ReceiptsPage>(), nullptr);
    expectFits(QStringLiteral("receipts-one"));
    screen->click(QStringLiteral("modeOverTime"));
    auto* from = screen->find<QLineEdit>(QStringLiteral("receiptsFrom"));
    from->setFocus();
    from->selectAll();
    QTest::keyClicks(from, QStringLiteral("2024-01-01"));
    QApplication::processEvents();
    ASSERT_GT(screen->find<DataTable>(QStringLiteral("periodReceipts"))->model()->rowCount(), 3);
    expectFits(QStringLiteral("receipts-period"));
}

TEST_F(LoanScreensFit, TheResultOfARecordedPaymentStandsWholeInView) {
    const qint64 id = largeEscrowLoan();
    LenderProfile lender = loadLender();
    lender.name = QStringLiteral("Pat Lender");
    saveLender(lender);
    for (const QSize& size : kSizes) {
        open(QStringLiteral("/loans/payment?loan=") + QString::number(id));
        screen->window->resize(size);
        test::settleLayout();
        auto* amount = screen->find<QLineEdit>(QStringLiteral("paymentAmount"));
        amount->setFocus();
        QTest::keyClicks(amount, QStringLiteral("8527.17"));
        // Enter in a field of the form records, as the Record button does.
        QTest::keyClick(amount, Qt::Key_Return);
        test::settleLayout();
        const QString what =
            QStringLiteral("accept-payment-result-") + QString::number(size.width());
        EXPECT_EQ(screen->find<MessageArea>(QStringLiteral("paymentError"))->text(), QString())
            << what.toStdString();
        auto* result = screen->find<QWidget>(QStringLiteral("paymentResult"));
        ASSERT_TRUE(result->isVisible()) << what.toStdString();
        QWidget* viewport = screen->window->mainArea()->viewport();
        const QRect r(result->mapTo(viewport, QPoint(0, 0)), result->size());
        EXPECT_TRUE(viewport->rect().contains(r))
            << what.toStdString() << " result at y " << r.top() << "-" << r.bottom()
            << " in a viewport of height " << viewport->height();
        test::expectNoSidewaysScroll(screen->window.get(), what);
        test::saveScreenshot(screen->window.get(), QStringLiteral("fit-") + what);
    }
}

}  // namespace
}  // namespace tallivo
