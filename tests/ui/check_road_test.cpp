// The first road of the product, end to end through one main window as a user walks it:
// an account, two checks written and queued, Print all, and the register afterwards.

#include "check_road_support.h"
#include "support/pdf_text.h"
#include "ui/models/register_model.h"
#include "ui/pages/queue_page.h"
#include "ui/pages/transactions_page.h"
#include "ui/pages/write_check_page.h"
#include "ui/widgets/check_preview.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

#include <QFileInfo>
#include <QLabel>

namespace tallivo {
namespace {

TEST(CheckRoad, WriteQueuePrintAndSeeTheRegister) {
    test::TestEnv env;
    // The opening balance is in cents ($1,000.00). After the two checks (120000 + 8525 cents) it
    // ends at 100000 − 128525 = −28525.
    const qint64 acc = test::makeAccount({.isDefault = true, .opening = 100000});
    test::Screen screen(QStringLiteral("/write-check"));

    auto* write = screen.page<WriteCheckPage>();
    ASSERT_NE(write, nullptr);
    CheckPreview* check = write->preview();
    // Before anything is written, the preview shows the next check number. Each queued check moves
    // it on by one: 1001, 1002, then 1003.
    EXPECT_EQ(check->numberText(), QStringLiteral("1001"));

    // The payee and amount are typed as keystrokes, so the fields' own input handling runs. The
    // save completes on a worker thread, hence the wait on isBusy before the notice is read.
    auto writeOne = [&](const QString& payee, const QString& amount) {
        check->payeeField()->setFocus();
        QTest::keyClicks(check->payeeField(), payee);
        check->amountField()->setFocus();
        QTest::keyClicks(check->amountField(), amount);
        screen.click(QStringLiteral("addToQueue"));
        ASSERT_TRUE(test::waitUntil([&] { return !write->isBusy(); }));
        EXPECT_EQ(screen.find<MessageArea>(QStringLiteral("writeCheckNotice"))->text(),
                  QStringLiteral("Added to print queue."));
    };
    writeOne(QStringLiteral("Landlord LLC"), QStringLiteral("1,200.00"));
    EXPECT_EQ(check->numberText(), QStringLiteral("1002"));
    // After queuing, the payee is cleared for the next check but the date is kept.
    EXPECT_EQ(check->payeeField()->value(), QString());
    EXPECT_EQ(check->dateField()->isoDate(), QStringLiteral("2025-03-01"));
    writeOne(QStringLiteral("Power Co"), QStringLiteral("85.25"));
    EXPECT_EQ(check->numberText(), QStringLiteral("1003"));

    screen.go(QStringLiteral("/queue"));
    auto* queue = screen.page<QueuePage>();
    ASSERT_NE(queue, nullptr);
    auto* table = screen.find<DataTable>(QStringLiteral("queueTable"));
    // The queue lists checks in check-number order.
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("1001"));
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), QStringLiteral("1002"));
    screen.click(QStringLiteral("printAll"));
    // Printing runs in the background; an empty error area afterwards means the run succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return !queue->isPrinting(); }));
    EXPECT_EQ(screen.find<MessageArea>(QStringLiteral("queueError"))->text(), QString());

    // Both checks go into a single PDF, which is handed to the environment's opener. Its file name
    // starts with the account's name.
    ASSERT_EQ(env.opener.files.size(), 1);
    EXPECT_TRUE(QFileInfo(env.opener.files[0]).fileName().startsWith("checks-Operating-"));
    const QByteArray pdf = test::fileBytes(env.opener.files[0]);
    test::savePdfPagePng(pdf, QStringLiteral("check-road-printed"));
    const test::PdfText text = test::extractPdfText(pdf);
    EXPECT_TRUE(text.pageText(0).contains(QStringLiteral("Landlord LLC")));
    // The amount is printed between asterisks. Both payees' checks appear on the first page.
    EXPECT_TRUE(text.pageText(0).contains(QStringLiteral("**85.25**")));
    EXPECT_EQ(test::auditCount(QStringLiteral("check_created")), 2);
    EXPECT_EQ(test::auditCount(QStringLiteral("check_printed")), 2);

    screen.go(QStringLiteral("/transactions"));
    auto* reg = screen.page<TransactionsPage>();
    ASSERT_NE(reg, nullptr);
    RegisterModel* m = reg->model();
    ASSERT_EQ(m->rowCount(), 2);
    // Same date: the later check (higher id) first.
    EXPECT_EQ(m->index(0, RegisterModel::ColNumber).data().toString(), QStringLiteral("1002"));
    // The balance runs from the opening balance: the earlier row is 1000.00 − 1200.00 = −200.00,
    // and the later one is −200.00 − 85.25 = −285.25.
    EXPECT_EQ(m->index(0, RegisterModel::ColBalance).data().toString(), QStringLiteral("-285.25"));
    EXPECT_EQ(m->index(1, RegisterModel::ColBalance).data().toString(), QStringLiteral("-200.00"));
    EXPECT_EQ(m->index(0, RegisterModel::ColStatus).data().toString(), QStringLiteral("Printed"));
    EXPECT_EQ(screen.find<QLabel>(QStringLiteral("currentBalance"))->text(), QStringLiteral("$-285.25"));
    EXPECT_EQ(accountBalance(acc), -28525);
    test::saveScreenshot(screen.window.get(), QStringLiteral("register-after-print"));
}

}  // namespace
}  // namespace tallivo
