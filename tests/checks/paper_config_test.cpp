/*
 * Tests for the stored paper settings, test-check printing, building check data from account rows,
 * file-name cleaning and PDF output. Each test gets a fresh `TestEnv`, which supplies the
 * database, a temp directory, a fixed clock and an opener that records every file it is asked to
 * open. The fixture helpers read and write the `paper` settings row with raw SQL, so the JSON the
 * code under test sees and produces can be set and checked exactly. PDFs are checked by extracting
 * their text and word positions.
 */
#include "checks/paper_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "accounts/register.h"
#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "core/banking/micr.h"
#include "core/crypto/account_crypto.h"
#include "core/db/db.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

using namespace tallivo;
using tallivo::test::extractPdfText;

namespace {

class PaperConfigTest : public ::testing::Test {
protected:
    // Each test's database, temp and resource paths, clock and recording opener. Tests change its
    // paths to simulate a missing font or an unwritable directory.
    test::TestEnv env;

    QString storedPaper() {
        const auto rows = dbSelect(QStringLiteral("SELECT value FROM settings WHERE key='paper'"));
        // Gives an empty string when no `paper` row exists, so tests can tell "never saved" from a
        // stored value.
        return rows.isEmpty() ? QString() : rows.first().text(QStringLiteral("value"));
    }
    void storePaper(const QString& text) {
        // Upserts the whole JSON text, replacing any earlier value. This lets tests plant partial,
        // unknown or malformed records.
        dbExecute(QStringLiteral("INSERT INTO settings(key,value) VALUES('paper',$1) "
                                 "ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
                  {text});
    }
    qint64 addAccount(const QString& name, bool isDefault, bool active = true) {
        AccountForm f;
        f.name = name;
        f.holder_name = QStringLiteral("Holder of ") + name;
        f.holder_address1 = QStringLiteral("1 Elm St");
        f.holder_city = QStringLiteral("Springfield");
        f.holder_state = QStringLiteral("IL");
        f.holder_zip = QStringLiteral("62701");
        f.bank_name = QStringLiteral("Bank of ") + name;
        f.routing_number = QStringLiteral("123456780");
        // Static, so the counter keeps counting across tests in the process. The first call gives
        // 12-3456, the next 12-3457. The 7-character length check in
        // `BuildCheckDataFromStoredRows` holds while 56 plus the counter stays two digits.
        static int serial = 0;
        f.accountNumber = QStringLiteral("12-34%1").arg(56 + serial++);  // one bank account each
        f.is_default = isDefault;
        f.is_active = active;
        return saveAccount(f);
    }
    QStringList tempPdfs() {
        // Lists only plain `.pdf` files in the temp directory, to prove a refused print left
        // nothing behind.
        return QDir(env.paths.temp).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    }
    QByteArray openedPdf() {
        // Reads the most recently opened file. It returns an empty array when nothing was opened,
        // so text extraction then sees no pages.
        if (env.opener.files.isEmpty()) return {};
        QFile f(env.opener.files.last());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(PaperConfigTest, DefaultsWithoutAStoredRecord) {
    const PaperConfig c = loadPaperConfig();
    EXPECT_EQ(c.checksPerPage, 3);
    EXPECT_EQ(c.position, QStringLiteral("top"));
    EXPECT_EQ(c.marginLeft, 0.5);
    EXPECT_EQ(c.marginRight, 0.5);
    EXPECT_EQ(c.marginTop, 0.25);
    EXPECT_EQ(c.micrBottomMargin, 0.33);  // baseline 3/16 in above the edge at 12 pt
    EXPECT_EQ(c.micrFontSize, 12);
    EXPECT_EQ(c.offsetX, 0);
    EXPECT_EQ(c.offsetY, 0);
    EXPECT_EQ(c.dateFormat, QStringLiteral("MM/dd/yyyy"));
    EXPECT_TRUE(c.showFractional);
    EXPECT_EQ(c.background, QStringLiteral("blue"));
    EXPECT_EQ(c.micrGrid, QStringLiteral("standard"));
}

TEST_F(PaperConfigTest, StoredRowsKeepTheirMicrMarginAndGainTheStandardGrid) {
    // A row saved before the grid setting existed holds the old margin: it is used unchanged.
    storePaper(QStringLiteral(R"({"micrBottomMargin":0.5,"offsetX":0.02})"));
    PaperConfig c = loadPaperConfig();
    EXPECT_EQ(c.micrBottomMargin, 0.5);
    EXPECT_EQ(c.micrGrid, QStringLiteral("standard"));
    EXPECT_EQ(micrGridFromName(c.micrGrid), MicrGrid::Standard);
    storePaper(QStringLiteral(R"({"micrGrid":"edge"})"));
    c = loadPaperConfig();
    EXPECT_EQ(micrGridFromName(c.micrGrid), MicrGrid::Edge);
    EXPECT_EQ(c.micrBottomMargin, 0.33);
    savePaperConfig(c);
    EXPECT_TRUE(storedPaper().contains(QStringLiteral(R"("micrGrid":"edge")")));
}

// Each stored key replaces only its own field, and missing keys keep their defaults. Negative
// margins and a zero font size are loaded as given.
TEST_F(PaperConfigTest, StoredFieldsOverlayTheDefaults) {
    storePaper(QStringLiteral(R"({"offsetX":0.05})"));
    PaperConfig c = loadPaperConfig();
    EXPECT_EQ(c.offsetX, 0.05);
    EXPECT_EQ(c.marginLeft, 0.5);
    EXPECT_EQ(c.checksPerPage, 3);
    storePaper(QStringLiteral(
        R"({"checksPerPage":1,"position":"bottom","showFractional":false,"marginLeft":-0.2,"micrFontSize":0})"));
    c = loadPaperConfig();
    EXPECT_EQ(c.checksPerPage, 1);
    EXPECT_EQ(c.position, QStringLiteral("bottom"));
    EXPECT_FALSE(c.showFractional);
    EXPECT_EQ(c.marginLeft, -0.2);  // no range limits
    EXPECT_EQ(c.micrFontSize, 0);
}

// Saving writes every known field in a fixed order, with 0 written as `0`. The keys it does not
// recognise follow in their stored order, and load then returns them unchanged in `unknownFields`.
TEST_F(PaperConfigTest, SaveWritesTheWholeRecordAndKeepsUnknownFields) {
    storePaper(QStringLiteral(R"({"offsetY":-0.03,"futureSetting":{"a":[1,2]},"note":"x"})"));
    PaperConfig c = loadPaperConfig();
    c.marginTop = 0.3;
    savePaperConfig(c);
    EXPECT_EQ(
        storedPaper(),
        QStringLiteral(R"({"checksPerPage":3,"position":"top","marginLeft":0.5,"marginRight":0.5,)"
                       R"("marginTop":0.3,"micrBottomMargin":0.33,"micrFontSize":12,"offsetX":0,)"
                       R"("offsetY":-0.03,"dateFormat":"MM/dd/yyyy","showFractional":true,)"
                       R"("background":"blue","micrGrid":"standard","futureSetting":{"a":[1,2]},)"
                       R"("note":"x"})"));
    const PaperConfig again = loadPaperConfig();
    EXPECT_EQ(again.marginTop, 0.3);
    EXPECT_EQ(again.offsetY, -0.03);
    EXPECT_EQ(again.unknownFields.dump(), R"({"futureSetting":{"a":[1,2]},"note":"x"})");
}

// Malformed JSON surfaces as `DbError` rather than silently giving defaults. A later save
// overwrites the bad text, so loading works again.
TEST_F(PaperConfigTest, InvalidStoredJsonFails) {
    storePaper(QStringLiteral("{not json"));
    EXPECT_THROW(loadPaperConfig(), DbError);
    savePaperConfig(PaperConfig{});  // saving replaces the bad value
    EXPECT_NO_THROW(loadPaperConfig());
}

// The refusal comes after the settings are saved: `offsetX` 0.07 is persisted although no account
// exists. No PDF is written and nothing is opened.
TEST_F(PaperConfigTest, TestPrintWithoutAnAccountSavesAndWritesNothing) {
    PaperConfig c;
    c.offsetX = 0.07;
    try {
        printTestCheck(c);
        FAIL() << "expected a refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Add a bank account before printing a test check."));
    }
    EXPECT_EQ(loadPaperConfig().offsetX, 0.07);
    EXPECT_TRUE(tempPdfs().isEmpty());
    EXPECT_TRUE(env.opener.files.isEmpty());
}

// Zulu is the default active account and wins over Alpha and the inactive row. A three-per-page
// sheet gets numbers 1001 to 1003, each marked void. Zulu appears six times, as "Holder of Zulu"
// and "Bank of Zulu" on each of three checks.
TEST_F(PaperConfigTest, TestPrintThreePerPageUsesTheDefaultActiveAccount) {
    addAccount(QStringLiteral("Alpha"), false);
    addAccount(QStringLiteral("Zulu"), true);
    addAccount(QStringLiteral("Inactive"), false, false);
    const QString notice = printTestCheck(PaperConfig{});
    EXPECT_EQ(notice, QStringLiteral("Test page opened. Print at 100% / actual size."));
    ASSERT_EQ(env.opener.files.size(), 1);
    const QFileInfo file(env.opener.files.first());
    EXPECT_EQ(file.absolutePath(), QFileInfo(env.paths.temp).absoluteFilePath());
    // The file name carries the fixture clock's milliseconds, so repeated prints do not collide.
    EXPECT_EQ(file.fileName(),
              QStringLiteral("test-check-%1.pdf").arg(env.clock.now.toMSecsSinceEpoch()));
    const auto t = extractPdfText(openedPdf());
    ASSERT_EQ(t.pages.size(), 1);
    for (const char* n : {"1001", "1002", "1003"})
        EXPECT_TRUE(t.find(QString::fromLatin1(n)).has_value()) << n;
    EXPECT_EQ(t.all(QStringLiteral("Zulu")).size(), 6);  // holder and bank name on each check
    EXPECT_TRUE(t.all(QStringLiteral("Alpha")).isEmpty());
    EXPECT_EQ(t.pageText(0).count(QStringLiteral("VOID - TEST CHECK - VOID")), 3);
    // The token `C001003C` occurs only once on the page.
    EXPECT_EQ(t.all(QStringLiteral("C001003C")).size(), 1);
}

// A partly used sheet of three: the test check starts at the chosen slot and fills the rest.
TEST_F(PaperConfigTest, TestPrintFromTheSecondPositionFillsTheRestOfTheSheet) {
    // With no default set, the only account is still used.
    addAccount(QStringLiteral("Only"), false);
    // Slot 2 of three leaves two slots, so only 1001 and 1002 are printed.
    printTestCheck(PaperConfig{}, 2);
    const auto t = extractPdfText(openedPdf());
    ASSERT_EQ(t.pages.size(), 1);
    EXPECT_EQ(t.pageText(0).count(QStringLiteral("VOID - TEST CHECK - VOID")), 2);
    const auto numbers = t.all(QStringLiteral("1001"));
    ASSERT_FALSE(numbers.isEmpty());
    for (const auto& w : numbers) {  // the first test check stands in the middle slot
        // The word's top must lie between 3.5 and 7.0 on the page, which is taken as the middle
        // slot.
        EXPECT_GT(w.yMin, 3.5);
        EXPECT_LT(w.yMin, 7.0);
    }
    EXPECT_TRUE(t.all(QStringLiteral("1003")).isEmpty());
}

TEST_F(PaperConfigTest, TestPrintOnePerPageInTheMiddle) {
    addAccount(QStringLiteral("Only"), false);
    PaperConfig c;
    c.checksPerPage = 1;
    c.position = QStringLiteral("middle");
    printTestCheck(c);
    const auto t = extractPdfText(openedPdf());
    ASSERT_EQ(t.pages.size(), 1);
    const auto number = t.one(QStringLiteral("1001"));
    // The word's top, shifted by a font-size-based amount, must land within 0.004 of 3.75.
    EXPECT_NEAR(number.yMin + (0.718 - 0.85) * 10 / 72.0, 3.75, 0.004);
    EXPECT_FALSE(t.find(QStringLiteral("1002")).has_value());
}

TEST_F(PaperConfigTest, TestPrintReportsTheFallbackFont) {
    addAccount(QStringLiteral("Only"), true);
    QTemporaryDir empty;
    // An empty resources directory means the MICR font cannot be found, so the notice reports the
    // fallback font instead of the print hint.
    env.paths.resources = empty.path();
    EXPECT_EQ(printTestCheck(PaperConfig{}),
              QStringLiteral("MICR font missing - fallback font used."));
}

TEST_F(PaperConfigTest, BuildCheckDataFromStoredRows) {
    const qint64 id = addAccount(QStringLiteral("Main"), true);
    // The columns are set directly so that stored JSON co-holders, a phone number and an empty
    // second address line go through the row-to-data path.
    dbExecute(
        QStringLiteral("UPDATE accounts SET holder_address2='', co_holders=$1, holder_phone=$2, "
                       "fractional_routing='12-345/6789' WHERE id=$3"),
        {QStringLiteral(R"([{"joiner":"or","name":"Jane Doe"}])"), QStringLiteral("(555) 123-4567"),
         id});
    const Account account = *getAccount(id);
    Transaction entry;
    entry.date = QStringLiteral("2025-01-05");
    entry.payee = QStringLiteral("Acme");
    entry.memo = QStringLiteral("Rent");
    entry.amount_cents = 4200;
    const CheckData c = buildCheckData(entry, account);
    EXPECT_EQ(c.checkNumber, 0);  // no number on the entry
    EXPECT_FALSE(c.isVoid);
    EXPECT_EQ(c.amountCents, 4200);
    EXPECT_EQ(c.account.holderName, QStringLiteral("Holder of Main"));
    // The empty `holder_address2` is dropped, and the city, state and ZIP join as "Springfield, IL
    // 62701".
    EXPECT_EQ(c.account.holderLines,
              (QStringList{QStringLiteral("1 Elm St"), QStringLiteral("Springfield, IL 62701")}));
    ASSERT_EQ(c.account.coHolders.size(), 1);
    EXPECT_EQ(c.account.coHolders[0].joiner, QStringLiteral("or"));
    EXPECT_EQ(c.account.holderPhone, QStringLiteral("(555) 123-4567"));
    // The account number comes back decrypted, not as its stored encrypted form.
    EXPECT_TRUE(c.account.accountNumber.startsWith(QStringLiteral("12-34")));
    EXPECT_EQ(c.account.accountNumber.size(), 7);
    EXPECT_EQ(c.account.routing, QStringLiteral("123456780"));
    EXPECT_EQ(c.account.fractionalRouting, QStringLiteral("12-345/6789"));
    EXPECT_EQ(c.account.bankName, QStringLiteral("Bank of Main"));

    Account broken = account;
    // A value that cannot be decrypted makes `buildCheckData` throw `AccountDecryptError` instead
    // of printing a wrong number.
    broken.account_number_enc = QStringLiteral("AAAA");
    EXPECT_THROW(buildCheckData(entry, broken), AccountDecryptError);
}

TEST_F(PaperConfigTest, SafeBaseNames) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"test-check", "test-check"},
                 {"checks-Main Checking", "checks-Main_Checking"},
                 {"checks-Joe's / Household", "checks-Joe_s_Household"},
                 {"../../etc/passwd", "_etc_passwd"},
                 {"caf\xc3\xa9__x", "caf___x"},
                 {"check-1001-reprint", "check-1001-reprint"}};
    for (const auto& c : cases)
        EXPECT_EQ(safeBaseName(QString::fromUtf8(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(PaperConfigTest, OutputWritesToTheTempDirectoryAndOpens) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("hello"), 1, 1);
    // The path is built from the cleaned base name plus the clock's milliseconds. It is returned
    // and also handed to the opener.
    const QString path = outputPdf(doc, QStringLiteral("checks-Joe's / Household"));
    const QString expected = QDir(env.paths.temp)
                                 .filePath(QStringLiteral("checks-Joe_s_Household-%1.pdf")
                                               .arg(env.clock.now.toMSecsSinceEpoch()));
    EXPECT_EQ(path, expected);
    EXPECT_EQ(env.opener.files, QStringList{expected});
    EXPECT_EQ(extractPdfText(openedPdf()).pageText(0), QStringLiteral("hello"));
}

TEST_F(PaperConfigTest, OutputFailureIsReportedAndNothingOpens) {
    // A regular file is placed where the temp directory should be, so writing the PDF under it
    // must fail.
    QFile blocker(QDir(env.root.path()).filePath(QStringLiteral("not-a-dir")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    env.paths.temp = blocker.fileName();
    PdfDocument doc;
    // The failure reaches the user as `UserError`, and the opener is never called.
    EXPECT_THROW(outputPdf(doc, QStringLiteral("x")), UserError);
    EXPECT_TRUE(env.opener.files.isEmpty());
}
