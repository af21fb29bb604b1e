// Checks sent straight to a printer through a real CUPS scheduler: the printed page is our page
// at its true size, and a printer that cannot take the job leaves every check queued.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "accounts/register.h"
#include "checks/paper_config.h"
#include "checks/print_run.h"
#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "host/cups_printers.h"
#include "support/account_fixtures.h"
#include "support/cups_server.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CupsPrinting : ::testing::Test {
    test::TestEnv env;
    test::CupsServer cups;
    CupsPrinters printers;
    QTemporaryDir out;
    qint64 account = 0;
    QList<qint64> checks;

    void SetUp() override {
        env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
        QString why;
        ASSERT_TRUE(cups.start(&why)) << why.toStdString();
        ASSERT_TRUE(cups.addPrinter(QStringLiteral("Office"), &why)) << why.toStdString();
        // Set, as many printers are, to fit every page to its printable area unless the job
        // says otherwise: a check printed that way lands shrunk and shifted.
        ASSERT_TRUE(cups.command(QStringLiteral("lpadmin"),
                                 {QStringLiteral("-p"), QStringLiteral("Office"), QStringLiteral("-o"),
                                  QStringLiteral("print-scaling-default=fit"), QStringLiteral("-o"),
                                  QStringLiteral("fit-to-page-default=true")}));
        Services s = services();
        s.printers = &printers;
        installServices(s);
        account = test::makeAccount({});
        for (const auto& [payee, cents] :
             {std::pair{QStringLiteral("Alice Archer"), Cents(12345)},
              std::pair{QStringLiteral("Bob Baker"), Cents(100)},
              std::pair{QStringLiteral("Carol Cole"), Cents(987654)}})
            checks << test::addCheck(account, payee, cents).id;
    }

    bool allQueued() {
        for (const qint64 id : checks)
            if (getTransaction(id)->status != EntryStatus::Queued) return false;
        return true;
    }
};

TEST_F(CupsPrinting, ThePrintedPageIsOurPageAtActualSizeAndTheChecksAreMarked) {
    const PaperConfig paper = loadPaperConfig();
    QList<PrintedDocument> told;
    const PrintRunResult r = printChecks(
        queuedChecks(), paper, out.path(), [&](const PrintedDocument& d) { told << d; },
        QStringLiteral("Office"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].printer, QStringLiteral("Office"));
    EXPECT_GT(told[0].job, 0);
    EXPECT_TRUE(told[0].path.isEmpty());
    EXPECT_EQ(sentToPrinterNotice(told[0].checks, told[0].printer),
              QStringLiteral("Sent 3 checks to Office"));
    for (const qint64 id : checks) EXPECT_EQ(getTransaction(id)->status, EntryStatus::Printed);
    EXPECT_TRUE(checksPrintedTo(QStringLiteral("Office job ") + QString::number(told[0].job)));
    // Nothing is written beside the job: the document went to the printer only.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    ASSERT_TRUE(cups.waitUntilIdle()) << "the job never left the queue";
    const QByteArray printed = bytesOf(cups.outputOf(QStringLiteral("Office")));
    ASSERT_FALSE(printed.isEmpty()) << "the printer wrote nothing";

    // What we would have printed, drawn again from the same checks and paper.
    QList<CheckData> data;
    const Account acc = *getAccount(account);
    for (const qint64 id : checks) data << buildCheckData(*getTransaction(id), acc);
    RenderedChecks ours = renderChecks(data, paper);
    const test::PdfText want = test::extractPdfText(ours.doc.toBytes());
    const test::PdfText got = test::extractPdfText(printed);
    ASSERT_EQ(got.pages.size(), want.pages.size());
    EXPECT_NEAR(got.pages[0].width, 8.5, 0.01);
    EXPECT_NEAR(got.pages[0].height, 11.0, 0.01);
    // Every word, the MICR line's included, where we put it: within 1/100 in, so no scaling
    // and no shift on the way through the printer's queue.
    ASSERT_EQ(got.words.size(), want.words.size());
    // The MICR font reads back its transit symbol as "A": the routing field of each MICR line.
    static const QRegularExpression routingField(QStringLiteral("^A\\d{9}A$"));
    int micr = 0;
    for (qsizetype i = 0; i < want.words.size(); ++i) {
        const test::PdfWord& w = want.words[i];
        const test::PdfWord& g = got.words[i];
        EXPECT_EQ(g.text, w.text);
        EXPECT_NEAR(g.xMin, w.xMin, 0.01) << w.text.toStdString();
        EXPECT_NEAR(g.yMin, w.yMin, 0.01) << w.text.toStdString();
        EXPECT_NEAR(g.xMax, w.xMax, 0.01) << w.text.toStdString();
        if (routingField.match(w.text).hasMatch()) ++micr;
    }
    EXPECT_GE(micr, 3) << "the routing fields of three MICR lines";
}

// A printer that cannot take the job: a plain message, no job left behind, every check queued.
TEST_F(CupsPrinting, APrinterThatCannotTakeTheJobLeavesEveryCheckQueued) {
    struct Case {
        const char* name;
        QString printer;
        std::function<void()> breakIt;
        QString message;
    };
    const Case cases[] = {
        {"paused", QStringLiteral("Office"),
         [&] { ASSERT_TRUE(cups.command(QStringLiteral("cupsdisable"), {QStringLiteral("Office")})); },
         QStringLiteral("The printer \u201COffice\u201D is paused. Resume it in your printer "
                        "settings, then print again.")},
        {"not accepting jobs", QStringLiteral("Office"),
         [&] {
             ASSERT_TRUE(cups.command(QStringLiteral("cupsenable"), {QStringLiteral("Office")}));
             ASSERT_TRUE(cups.command(QStringLiteral("cupsreject"), {QStringLiteral("Office")}));
         },
         QStringLiteral("The printer \u201COffice\u201D is not accepting jobs. Let it accept jobs "
                        "in your printer settings, then print again.")},
        {"no such printer", QStringLiteral("Upstairs"), [] {},
         QStringLiteral("The printer \u201CUpstairs\u201D is not set up on this computer. Choose "
                        "another in Paper Config.")},
        {"CUPS not running", QStringLiteral("Office"), [&] { cups.stop(); },
         QStringLiteral("The printing service (CUPS) is not running on this computer, so nothing "
                        "was sent to the printer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        try {
            printChecks(queuedChecks(), loadPaperConfig(), out.path(), {}, c.printer);
            ADD_FAILURE() << "printed";
        } catch (const UserError& e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
        EXPECT_TRUE(allQueued());
        EXPECT_FALSE(checksPrintedTo(QStringLiteral("Office job 1")));
    }
    EXPECT_FALSE(QFileInfo::exists(cups.outputOf(QStringLiteral("Office"))));
}

// A mark that fails after the printer took the job withdraws the job: nothing comes out of the
// printer for checks that stay queued.
TEST_F(CupsPrinting, AFailedMarkWithdrawsTheHeldJob) {
    dbExecute(QStringLiteral("CREATE TRIGGER no_marks BEFORE UPDATE OF status ON transactions "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_ANY_THROW(
        printChecks(queuedChecks(), loadPaperConfig(), out.path(), {}, QStringLiteral("Office")));
    EXPECT_TRUE(allQueued());
    ASSERT_TRUE(cups.waitUntilIdle()) << "the held job was left in the queue";
    EXPECT_FALSE(QFileInfo::exists(cups.outputOf(QStringLiteral("Office"))));
}

TEST_F(CupsPrinting, ThePrinterListNamesTheSchedulersPrinters) {
    QString why;
    ASSERT_TRUE(cups.addPrinter(QStringLiteral("Upstairs"), &why)) << why.toStdString();
    QStringList names;
    for (const PrinterInfo& p : printers.list()) names << p.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Office"), QStringLiteral("Upstairs")}));
}

}  // namespace
}  // namespace tallivo
