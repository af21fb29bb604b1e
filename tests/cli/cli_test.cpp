// tallivo-cli run as a scheduler runs it: the real executable against a scratch data folder,
// its output compared with what the same functions give inside this process.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QProcess>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <utility>

#include "accounts/accounts.h"
#include "accounts/key_status.h"
#include "accounts/register.h"
#include "core/backup/backup_file.h"
#include "core/backup/backup_workflow.h"
#include "core/crypto/account_crypto.h"
#include "core/crypto/master_key.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/format/money.h"
#include "host/single_instance.h"
#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"
#include "loans/statement_document.h"
#include "support/cups_server.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

using json = nlohmann::json;

// The opening words that commands needing the key print when the keychain cannot be reached; tests
// match only the start, because advice follows it.
const QString kKeychainProblem =
    QStringLiteral("The system keychain is locked or cannot be reached, so Tallivo cannot read its key");

// What one run of the program gave: its exit code, -1 until set, and its standard output and error
// decoded as UTF-8.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

// Each test gets a fresh TestEnv whose config folder the child processes use as their data folder,
// so the child and this process read and write one database.
struct Cli : ::testing::Test {
    test::TestEnv env;

    // The data folder as the app leaves it after its first start: a database in it.
    Cli() { openDatabase(); }

    /// The program on another data folder.
    CliRun inFolder(const QString& folder, const QStringList& args,
                    const QByteArray& input = QByteArray()) {
        // Runs on the given folder instead of the test's own; the lambda runs after start has set
        // the default config folder, so this insert replaces it.
        return start(QStringLiteral(TALLIVO_CLI), args, input, [&](QProcessEnvironment& e) {
            e.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), folder);
        });
    }

    // Runs the plain program with the inherited environment; its keychain access then depends on
    // the session, which is why tests that need the key use cliWithKeys.
    CliRun cli(const QStringList& args, bool noSessionBus = false,
               const QByteArray& input = QByteArray()) {
        // A bus address that points at a socket that does not exist makes any keychain lookup
        // fail, which the tests see as exit code 4.
        return start(QStringLiteral(TALLIVO_CLI), args, input, [&](QProcessEnvironment& e) {
            // A cron job's environment: no session bus, so no Secret Service.
            if (noSessionBus)
                e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                         QStringLiteral("unix:path=/nonexistent/tallivo-test-bus"));
        });
    }

    /// The same program with its keychain in keysDir(), holding this test's master key.
    CliRun cliWithKeys(const QStringList& args, const QByteArray& input = QByteArray()) {
        // The file is named by kMasterKeyAccount and holds the hex master key this process uses,
        // so the child decrypts the same account numbers; it is rewritten on each call.
        QFile key(QDir(keysDir()).filePath(QString::fromLatin1(kMasterKeyAccount)));
        EXPECT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(getMasterKeyHex().toUtf8());
        key.close();
        // This build reads its keychain from TALLIVO_FAKE_KEYCHAIN_DIR, which start removes in
        // every other case.
        return start(QStringLiteral(TALLIVO_CLI_WITH_FAKE_KEYCHAIN), args, input,
                     [&](QProcessEnvironment& e) {
                         e.insert(QStringLiteral("TALLIVO_FAKE_KEYCHAIN_DIR"), keysDir());
                     });
    }

    // Made under the test's root on each call; mkpath succeeds when the folder already exists.
    QString keysDir() {
        const QString dir = QDir(env.root.path()).filePath(QStringLiteral("keychain"));
        QDir().mkpath(dir);
        return dir;
    }

    // Every run goes through here: start from the system environment, pin the data folder, drop
    // the fake keychain folder, let adjust change the result, then hand the process all of its
    // input and close standard input before waiting.
    template <typename F>
    CliRun start(const QString& exe, const QStringList& args, const QByteArray& input, F&& adjust) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), env.configDir());
        // Removed so a value in the outer environment never gives a plain run a keychain; only
        // cliWithKeys and explicit adjustments set it.
        e.remove(QStringLiteral("TALLIVO_FAKE_KEYCHAIN_DIR"));
        // Applied last, so the caller's inserts override the defaults above.
        adjust(e);
        p.setProcessEnvironment(e);
        p.start(exe, args);
        // The whole input is written before the wait; the empty default writes nothing.
        p.write(input);
        p.closeWriteChannel();  // what a scheduler gives: standard input that ends
        // Waits up to 60 seconds; on a timeout the test fails through EXPECT but still returns
        // what was read.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    qint64 account(const QString& name, const QString& number) {
        AccountFormInput in;
        in.name = name;
        in.holderName = QStringLiteral("John Smith");
        in.bankName = QStringLiteral("First Bank");
        in.routingNumber = QStringLiteral("021000021");
        in.accountNumber = number;
        in.confirmAccountNumber = number;
        in.openingBalance = QStringLiteral("1000.00");
        // Goes through the same form submission as the window, with an opening balance of 1000.00,
        // the 100000 cents the register test starts from.
        return submitAccountForm(in);
    }

    qint64 entry(qint64 accountId, EntryType type, const QString& date, Cents cents,
                 const QString& payee = QStringLiteral("Acme, Inc.")) {
        // The default payee holds a comma, so CSV output must quote it.
        return addEntry({accountId, type, date, payee, QString(), QString(), cents}).id;
    }

    // A twelve-month loan at 6.0 with a full mailing address; saveLoan returns the id that the
    // tests pass to loanNumber and addLoanEvent.
    std::int64_t loan(const QString& borrower, Cents principal) {
        Loan l;
        l.borrower_name = borrower;
        l.address1 = QStringLiteral("12 Elm St");
        l.city = QStringLiteral("Springfield");
        l.state = QStringLiteral("IL");
        l.zip = QStringLiteral("62701");
        l.principal_cents = principal;
        l.annual_rate_pct = 6.0;
        l.origination_date = QStringLiteral("2024-01-15");
        l.first_payment_date = QStringLiteral("2024-02-15");
        l.term_months = 12;
        // Scales 86066 by the principal counted in millions of cents: a principal of 1000000 gives
        // 86066, and 500000 gives 43033.
        l.payment_cents = static_cast<Cents>(principal / 1000000.0 * 86066);
        return saveLoan(l);
    }

    void lender(const QString& name) {
        LenderProfile p;
        p.name = name;
        p.address1 = QStringLiteral("1 Main St");
        // Statements and receipts are refused until a lender with a name is saved.
        saveLender(p);
    }
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A missing or unreadable file reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Joins every page's text with newlines, so two documents can be compared by their text.
QString allText(const QByteArray& pdf) {
    const test::PdfText t = test::extractPdfText(pdf);
    QStringList pages;
    for (int i = 0; i < t.pages.size(); ++i) pages << t.pageText(i);
    return pages.join(QStringLiteral("\n"));
}

TEST_F(Cli, EveryCommandHasHelpAndWrongUseFailsWithUsage) {
    // Each command's --help exits 0 and prints that command's own usage on standard output.
    for (const char* c : {"accounts", "queue", "print-queue", "test-check", "register",
                          "positive-pay", "positive-pay-layout", "statements", "receipts", "loan", "backup",
                          "verify-backup"}) {
        const CliRun r = cli({QString::fromLatin1(c), QStringLiteral("--help")});
        EXPECT_EQ(r.code, 0) << c;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: tallivo-cli ") + QLatin1String(c)))
            << c << r.out.toStdString();
    }
    // No command at all is wrong use: exit 2.
    EXPECT_EQ(cli({}).code, 2);
    EXPECT_EQ(cli({QStringLiteral("--help")}).code, 0);
    const CliRun unknown = cli({QStringLiteral("nonsense")});
    EXPECT_EQ(unknown.code, 2);
    // An unknown command goes to standard error with exit 2.
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("Unknown command nonsense")));
    const CliRun missing = cli({QStringLiteral("register")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("Missing --account")))
        << missing.err.toStdString();
    // No loan exists here, and a missing loan exits 1; this run exits 2, so the impossible date is
    // refused as wrong use before any lookup.
    const CliRun badDate = cli({QStringLiteral("loan"), QStringLiteral("L-0001"),
                                QStringLiteral("--as-of"), QStringLiteral("2025-02-30")});
    EXPECT_EQ(badDate.code, 2);
}

TEST_F(Cli, PassphraseOnTheCommandLineIsRefused) {
    // The spaced form, the = form and --password are all refused, even with a backup file that
    // does not exist, so the option is rejected before anything else is done.
    for (const QStringList& args :
         {QStringList{QStringLiteral("backup"), QStringLiteral("--to"), QStringLiteral("/tmp"),
                      QStringLiteral("--passphrase"), QStringLiteral("hunter2")},
          QStringList{QStringLiteral("accounts"), QStringLiteral("--passphrase=hunter2")},
          QStringList{QStringLiteral("queue"), QStringLiteral("--password"), QStringLiteral("x")},
          QStringList{QStringLiteral("verify-backup"), QStringLiteral("x.tvobak"),
                      QStringLiteral("--passphrase=correct horse battery")}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.trimmed(),
                  QStringLiteral("A passphrase is never taken from the command line; "
                                 "use --passphrase-file FILE or standard input."));
        // Nothing reaches standard output, so a script that captures it gets no partial result.
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(Cli, AccountsAndQueueAsJsonNeverShowTheNumber) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    // The first check written gets 1001 even though it carries the later date.
    entry(ops, EntryType::Check, QStringLiteral("2025-03-02"), 12345);
    entry(ops, EntryType::Check, QStringLiteral("2025-03-01"), 500);

    // The listing runs on the plain program, with no keys given.
    const CliRun acc = cli({QStringLiteral("accounts"), QStringLiteral("--json")});
    ASSERT_EQ(acc.code, 0) << acc.err.toStdString();
    // Neither the JSON nor the plain listing holds the full number; only its last four digits
    // appear.
    EXPECT_FALSE(acc.out.contains(QStringLiteral("987654321")));
    const json a = json::parse(acc.out.toStdString());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["name"], "Operating");
    EXPECT_EQ(a[0]["accountLast4"], "4321");
    // The child's balance must equal what this process computes from the same database.
    EXPECT_EQ(a[0]["balanceCents"], accountBalance(ops));
    EXPECT_EQ(cli({QStringLiteral("accounts")}).out.contains(QStringLiteral("987654321")), false);

    const CliRun q = cli({QStringLiteral("queue"), QStringLiteral("--json")});
    ASSERT_EQ(q.code, 0) << q.err.toStdString();
    const json qj = json::parse(q.out.toStdString());
    ASSERT_EQ(qj.size(), 2u);
    EXPECT_EQ(qj[0]["checkNumber"], 1001);  // print order: lowest number first
    EXPECT_EQ(qj[0]["amountCents"], 12345);
    EXPECT_EQ(qj[1]["checkNumber"], 1002);
    EXPECT_EQ(qj[0]["account"], "Operating");
}

TEST_F(Cli, RegisterAgreesWithTheBalancesAndWritesCsv) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    entry(ops, EntryType::Deposit, QStringLiteral("2025-01-05"), 50000);
    entry(ops, EntryType::Check, QStringLiteral("2025-02-10"), 12345,
          QStringLiteral("=cmd, \"quoted\""));
    const qint64 voided = entry(ops, EntryType::Withdrawal, QStringLiteral("2025-02-11"), 999);
    voidEntry(voided, QStringLiteral("mistake"));
    entry(ops, EntryType::Ach, QStringLiteral("2025-03-20"), 1000);

    const CliRun all = cli({QStringLiteral("register"), QStringLiteral("--account"),
                            QStringLiteral("Operating"), QStringLiteral("--json")});
    ASSERT_EQ(all.code, 0) << all.err.toStdString();
    const json rows = json::parse(all.out.toStdString());
    // Four rows, one per entry; the opening 1000.00 shows only in the balances, as rows[3] gives
    // 100000 + 50000 = 150000.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["balanceCents"], accountBalance(ops));  // newest first
    // 100000 + 50000 - 12345 - 1000 = 136655; the voided 999 takes nothing off.
    EXPECT_EQ(rows[0]["balanceCents"], 100000 + 50000 - 12345 - 1000);
    EXPECT_EQ(rows[3]["balanceCents"], 150000);
    EXPECT_EQ(rows[1]["amountCents"], 0);  // the voided withdrawal

    const QString csv = QDir(env.root.path()).filePath(QStringLiteral("register.csv"));
    // The --name=value form is accepted alongside the spaced one.
    const CliRun window =
        cli({QStringLiteral("register"), QStringLiteral("--account=Operating"),
             QStringLiteral("--from"), QStringLiteral("2025-02-01"), QStringLiteral("--to"),
             QStringLiteral("2025-02-28"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(window.code, 0) << window.err.toStdString();
    // In the row checked below, the payee's leading = gains an apostrophe and its inner quotes are
    // doubled inside a quoted field; the newer voided withdrawal comes before the check, and
    // 1376.55 is 1000.00 + 500.00 - 123.45.
    const QStringList lines = QString::fromUtf8(fileBytes(csv)).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);  // heading and the two February entries
    // balances stay those of the whole register, not restarted at the window
    EXPECT_EQ(
        lines[2],
        QStringLiteral("2025-02-10,check,1001,\"'=cmd, \"\"quoted\"\"\",,,queued,-123.45,1376.55"))
        << lines[2].toStdString();

    const CliRun none =
        cli({QStringLiteral("register"), QStringLiteral("--account"), QStringLiteral("Nope")});
    // An unknown account name is an error, not wrong use: exit 1.
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err.trimmed(), QStringLiteral("No account named Nope"));
}

TEST_F(Cli, PositivePayWritesTheIssueFileAndThenOnlyWhatIsNew) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    const qint64 first = entry(ops, EntryType::Check, QStringLiteral("2025-03-02"), 12345);
    const qint64 second = entry(ops, EntryType::Check, QStringLiteral("2025-03-03"), 500,
                                QStringLiteral("Bob"));
    markPrinted({first, second});
    const QString file = QDir(env.root.path()).filePath(QStringLiteral("pp.csv"));
    const QStringList args = {QStringLiteral("positive-pay"), QStringLiteral("--account"),
                              QStringLiteral("Operating"), QStringLiteral("--since-last"),
                              QStringLiteral("--out"), file};

    // Without the keychain the number cannot be read: nothing written, nothing recorded.
    const CliRun locked = cli(args, true);
    // Exit 4 is the keychain code, and the file is never created.
    EXPECT_EQ(locked.code, 4) << locked.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));

    const CliRun r = cliWithKeys(args);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Rows end in CRLF, dates are month/day/year, amounts are in dollars, and the payee with a
    // comma is quoted.
    EXPECT_EQ(fileBytes(file),
              QByteArray("Account Number,Check Number,Issue Date,Amount,Payee,Issue/Void\r\n"
                         "987654321,1001,03/02/2025,123.45,\"Acme, Inc.\",I\r\n"
                         "987654321,1002,03/03/2025,5.00,Bob,I\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The export holds full account numbers and is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // $128.45 is 123.45 + 5.00.
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("2 issued and 0 voided checks ($128.45) written to ") +
                                   file + QStringLiteral(" in the layout Plain CSV"));

    // Voided after it was sent: the next file sends it again, as a void only.
    voidEntry(second, QStringLiteral("torn"));
    // The layout name matches without regard to case: the JSON reports the given fixed width as
    // Fixed width.
    const CliRun again = cliWithKeys(args + QStringList{QStringLiteral("--layout"),
                                                        QStringLiteral("fixed width"),
                                                        QStringLiteral("--json")});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    const json j = json::parse(again.out.toStdString());
    // Only the void is new since the last export, so no check is issued a second time.
    EXPECT_EQ(j["issued"], 0);
    EXPECT_EQ(j["voided"], 1);
    EXPECT_EQ(j["layout"], "Fixed width");
    // The trailer carries the day the file was made: the child's own today.
    EXPECT_EQ(fileBytes(file), QByteArray("000000987654321000000100200000000050003032025V\r\n"
                                          "0000009876543210000000001000000000500") +
                                   QDate::currentDate().toString(QStringLiteral("MMddyyyy")).toLatin1() +
                                   QByteArray("T\r\n"));

    // With nothing new since the last export, exit 6 tells a scheduled run there was nothing to
    // do, and the message names the account.
    const CliRun nothing = cliWithKeys(args);
    EXPECT_EQ(nothing.code, 6);
    EXPECT_EQ(nothing.err.trimmed(),
              QStringLiteral("Nothing to send for Operating: no check was issued or voided since "
                             "the last export"));

    // A range sends what is in it, whatever was sent before.
    const CliRun ranged = cliWithKeys(
        {QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
         QStringLiteral("--from"), QStringLiteral("2025-03-01"), QStringLiteral("--to"),
         QStringLiteral("2025-03-02"), QStringLiteral("--out"), file});
    ASSERT_EQ(ranged.code, 0) << ranged.err.toStdString();
    // Two line endings: the heading and the first check, the only one in the range, whatever the
    // earlier exports sent.
    EXPECT_EQ(QString::fromUtf8(fileBytes(file)).count(QLatin1Char('\n')), 2);
    // Three exports were recorded: the two since-last files and the ranged one; the locked run and
    // the empty run recorded nothing.
    EXPECT_EQ(dbSelect(QStringLiteral("SELECT count(*) AS n FROM audit_log WHERE "
                                      "action='positive_pay_exported'"))
                  .first()
                  .integer(QStringLiteral("n")),
              3);

    // A ready layout copied, renamed and narrowed, saved for the account, then used by name.
    const CliRun shown = cli({QStringLiteral("positive-pay-layout"),
                              QStringLiteral("--account=Operating"), QStringLiteral("--show"),
                              QStringLiteral("Plain CSV")});
    ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
    json copy = json::parse(shown.out.toStdString());
    copy["name"] = "Our bank";
    copy["headerRow"] = false;
    // Keeping the second, fourth and sixth fields gives the check number, amount and issue/void
    // columns seen in the output below.
    copy["fields"] = json::array({copy["fields"][1], copy["fields"][3], copy["fields"][5]});
    const QString layoutFile = QDir(env.root.path()).filePath(QStringLiteral("layout.json"));
    {
        QFile f(layoutFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(copy.dump()));
    }
    const CliRun saved = cli({QStringLiteral("positive-pay-layout"),
                              QStringLiteral("--account=Operating"), QStringLiteral("--save"),
                              layoutFile});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    const CliRun ours = cliWithKeys(
        {QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
         QStringLiteral("--from=2025-03-01"), QStringLiteral("--to=2025-03-31"),
         QStringLiteral("--layout=Our bank"), QStringLiteral("--out"), file});
    ASSERT_EQ(ours.code, 0) << ours.err.toStdString();
    // Both checks, the second now marked V, with no heading row.
    EXPECT_EQ(fileBytes(file), QByteArray("1001,123.45,I\r\n1002,5.00,V\r\n"));
    copy["name"] = "Plain CSV";
    {
        QFile f(layoutFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(copy.dump()));
    }
    const CliRun preset = cli({QStringLiteral("positive-pay-layout"),
                               QStringLiteral("--account=Operating"), QStringLiteral("--save"),
                               layoutFile});
    // Saving the copy under the ready layout's name is refused with exit 1.
    EXPECT_EQ(preset.code, 1);
    EXPECT_EQ(preset.err.trimmed(),
              QStringLiteral("\"Plain CSV\" is a ready layout and stays as it ships; save your "
                             "copy under a name of its own."));

    // Each of these is wrong use, exit 2: neither since-last nor a range, both at once, a range
    // with no end, an impossible date, and no --out.
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
                      QStringLiteral("--out"), file},
          QStringList{QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
                      QStringLiteral("--since-last"), QStringLiteral("--from=2025-03-01"),
                      QStringLiteral("--to=2025-03-02"), QStringLiteral("--out"), file},
          QStringList{QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
                      QStringLiteral("--from=2025-03-01"), QStringLiteral("--out"), file},
          QStringList{QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
                      QStringLiteral("--from=2025-02-30"), QStringLiteral("--to=2025-03-02"),
                      QStringLiteral("--out"), file},
          QStringList{QStringLiteral("positive-pay"), QStringLiteral("--account=Operating"),
                      QStringLiteral("--since-last")}}) {
        const CliRun u = cliWithKeys(wrong);
        EXPECT_EQ(u.code, 2) << wrong.join(u' ').toStdString() << u.err.toStdString();
    }
}

TEST_F(Cli, LoanSnapshotMatchesTheDataLayer) {
    // One payment on the first due date and none after it up to the as-of date, so some amount is
    // past due.
    const auto id = loan(QStringLiteral("Dana Reyes"), 1000000);
    addLoanEvent(id, {QStringLiteral("2024-02-15"), LoanEventType::Payment, 86066});
    // The child's JSON fields are compared with loanSnapshot computed here on the same loan and
    // day.
    const CliRun r = cli({QStringLiteral("loan"), loanNumber(id), QStringLiteral("--as-of"),
                          QStringLiteral("2024-05-01"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const json j = json::parse(r.out.toStdString());
    const LoanSnapshot s = loanSnapshot(*loadLoanBundle(id), QStringLiteral("2024-05-01"));
    EXPECT_EQ(j["principalCents"], s.state.principal);
    EXPECT_EQ(j["payoffCents"], s.state.payoffCents);
    // The interest owed in the output is the due interest plus the accrued interest.
    EXPECT_EQ(j["interestOwedCents"], s.state.interestDue + s.state.accruedInterest);
    EXPECT_EQ(j["amountDueCents"], s.due.totalCents);
    EXPECT_EQ(j["pastDueCents"], s.due.pastDueCents);
    EXPECT_GT(s.due.pastDueCents, 0);
    const CliRun missing = cli({QStringLiteral("loan"), QStringLiteral("L-0099")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.trimmed(), QStringLiteral("No loan L-0099"));
}

TEST_F(Cli, StatementsForTwoLoansAreTheScreensDocument) {
    const auto a = loan(QStringLiteral("Dana Reyes"), 1000000);
    const auto b = loan(QStringLiteral("Ari Cole"), 500000);
    addLoanEvent(a, {QStringLiteral("2024-02-15"), LoanEventType::Payment, 86066});
    const QString out = QDir(env.root.path()).filePath(QStringLiteral("month-end.pdf"));
    const QStringList args{QStringLiteral("statements"), QStringLiteral("--date"),
                           QStringLiteral("2024-03-15"), QStringLiteral("--out"), out};

    // Before a lender is saved the command exits 1 and creates no file.
    const CliRun refused = cli(args);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err.trimmed(), QStringLiteral("Set your name under \"From\" first"));
    EXPECT_FALSE(QFile::exists(out));

    lender(QStringLiteral("Pat Lender"));
    const CliRun r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const LenderProfile l = loadLender();
    // The expected document is built in this process with the period the command must use for its
    // date, starting the day after the same day of the month before.
    QList<StatementData> expected;
    for (const Loan& loan : listLoans())  // the screen's list order
        expected << statementFor(*loadLoanBundle(loan.id), l, QStringLiteral("2024-02-16"),
                                 QStringLiteral("2024-03-15"));
    ASSERT_EQ(expected.size(), 2);
    // Compared by text page after page; both loan numbers must appear.
    const QString want = allText(renderStatements(expected).toBytes());
    const QString got = allText(fileBytes(out));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(got.contains(loanNumber(a)) && got.contains(loanNumber(b)));

    const CliRun one =
        cli({QStringLiteral("statements"), QStringLiteral("--date"), QStringLiteral("2024-03-15"),
             QStringLiteral("--loan"), loanNumber(b), QStringLiteral("--out"), out});
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    // --loan limits the document to that loan, so the other borrower's name is absent.
    EXPECT_FALSE(allText(fileBytes(out)).contains(QStringLiteral("Dana")));
}

TEST_F(Cli, ReceiptsNeedTheLenderAndListThePeriod) {
    const auto id = loan(QStringLiteral("Dana Reyes"), 1000000);
    addLoanEvent(id, {QStringLiteral("2024-02-15"), LoanEventType::Payment, 86066});
    addLoanEvent(id, {QStringLiteral("2024-04-15"), LoanEventType::Payment, 86066});
    const QString out = QDir(env.root.path()).filePath(QStringLiteral("receipts.pdf"));
    // The range takes in the first payment only; the second falls after --to.
    const QStringList args{
        QStringLiteral("receipts"),   QStringLiteral("--loan"),     loanNumber(id),
        QStringLiteral("--from"),     QStringLiteral("2024-02-01"), QStringLiteral("--to"),
        QStringLiteral("2024-03-31"), QStringLiteral("--out"),      out};
    const CliRun refused = cli(args);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err.trimmed(), QStringLiteral("Set your name under \"From\" first"));
    lender(QStringLiteral("Pat Lender"));
    const CliRun r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // One payment is counted, and the word stays payments even for one.
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("1 payments written to ") + out);
    const QString text = allText(fileBytes(out));
    EXPECT_TRUE(text.contains(QStringLiteral("Pat Lender")));
    // 86066 cents appears as 860.66.
    EXPECT_TRUE(text.contains(QStringLiteral("860.66")));
}

TEST_F(Cli, PrintQueueWithoutAKeychainSaysSoAndLeavesTheChecksQueued) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    const qint64 id = entry(ops, EntryType::Check, QStringLiteral("2025-03-02"), 12345);
    QTemporaryDir dir;
    // Both the queue printer and the test check need the key; both stop with exit 4 and with
    // advice to run under a user timer or agent.
    for (const char* c : {"print-queue", "test-check"}) {
        const CliRun r = cli({QString::fromLatin1(c), QStringLiteral("--out"),
                              QString::fromLatin1(c) == QLatin1String("print-queue")
                                  ? dir.path()
                                  : QDir(dir.path()).filePath(QStringLiteral("t.pdf"))},
                             true);
        EXPECT_EQ(r.code, 4) << c;
        EXPECT_TRUE(r.err.startsWith(kKeychainProblem)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("systemd user timer or a launchd agent")));
    }
    // Nothing was marked printed, and no document reached the folder.
    EXPECT_EQ(getTransaction(id)->status, EntryStatus::Queued);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // listing needs no keychain at all, even without a session
    EXPECT_EQ(cli({QStringLiteral("queue")}, true).code, 0);
    // The keychain is reached before anything else, so a scheduled run learns of it at once.
    const CliRun empty = cli({QStringLiteral("print-queue"), QStringLiteral("--account"),
                              QStringLiteral("Nope"), QStringLiteral("--out"), dir.path()},
                             true);
    // The unknown account goes unreported: the keychain failure came first.
    EXPECT_EQ(empty.code, 4);
    const CliRun nope = cliWithKeys({QStringLiteral("print-queue"), QStringLiteral("--account"),
                                     QStringLiteral("Nope"), QStringLiteral("--out"), dir.path()});
    // With the key present, the unknown account is reported, exit 1.
    EXPECT_EQ(nope.code, 1);
    EXPECT_EQ(nope.err.trimmed(), QStringLiteral("No account named Nope"));
}

// Ends with a line break as a file or a pipe gives it; the backup is opened below with the text
// alone, so the program drops the line ending.
const QByteArray kPassphrase = "correct horse battery staple\n";
const QString kWrongPassphrase =
    QStringLiteral("Wrong passphrase, or the backup file has been changed or damaged");

// The name the program proposes for a backup made now, in UTC.
QString backupNameToday() { return proposedBackupName(QDateTime::currentDateTimeUtc()); }

TEST_F(Cli, BackupThenVerifyBackupRoundTripsAndRecordsTheBackup) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    entry(ops, EntryType::Check, QStringLiteral("2025-03-02"), 12345);
    QTemporaryDir dir;
    const QString passFile = QDir(env.root.path()).filePath(QStringLiteral("pass"));
    QFile pf(passFile);
    ASSERT_TRUE(pf.open(QIODevice::WriteOnly));
    pf.write(kPassphrase);
    pf.close();
    // Owner read and write only; the test then expects no warning on standard error.
    pf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_FALSE(getLastBackup());

    // Taken before the run, one millisecond back, as the lower bound for the recorded backup time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const CliRun r = cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), dir.path(),
                                  QStringLiteral("--passphrase-file"), passFile});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();  // a 0600 file draws no warning
    const QString path = QDir(dir.path()).filePath(backupNameToday());
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Backup saved to ") + path);
    // recorded as a backup the user saved, at the time it was made
    const std::optional<QString> last = getLastBackup();
    ASSERT_TRUE(last);
    const QDateTime at = parseBackupTime(*last);
    EXPECT_TRUE(at >= before && at <= QDateTime::currentDateTimeUtc()) << last->toStdString();

    // The file opens with the passphrase (without its line ending) and holds this data and key.
    const OpenedBackup opened =
        openBackupFile(fileBytes(path), QStringLiteral("correct horse battery staple"));
    // The backup carries this data's master key along with the database.
    EXPECT_EQ(opened.keyHex, getMasterKeyHex());
    const QString restored = QDir(env.root.path()).filePath(QStringLiteral("restored.db"));
    QFile rf(restored);
    ASSERT_TRUE(rf.open(QIODevice::WriteOnly));
    rf.write(opened.database);
    rf.close();
    {
        // Opened read-only from the restored bytes; decryptAccountNumber uses this process's key,
        // the same one the backup carried.
        Database db(restored, Database::OpenMode::ReadOnly);
        const DbRows rows =
            db.select(QStringLiteral("SELECT name, account_number_enc FROM accounts"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].text(QStringLiteral("name")), QStringLiteral("Operating"));
        EXPECT_EQ(decryptAccountNumber(rows[0].text(QStringLiteral("account_number_enc"))),
                  QStringLiteral("987654321"));
        EXPECT_EQ(db.select(QStringLiteral("SELECT amount_cents FROM transactions"))
                      .value(0)
                      .integer(QStringLiteral("amount_cents")),
                  12345);
    }

    // verify-backup: the header always; with the passphrase on standard input, that it opens.
    const CliRun header = cli({QStringLiteral("verify-backup"), path, QStringLiteral("--json")});
    ASSERT_EQ(header.code, 0) << header.err.toStdString();
    const json h = json::parse(header.out.toStdString());
    EXPECT_EQ(h["header"]["created"], opened.header.created.toStdString());
    EXPECT_EQ(h["header"]["dbBytes"], opened.database.size());
    EXPECT_EQ(h["header"]["appVersion"], appVersionText().toStdString());
    EXPECT_EQ(h["passphraseGiven"], false);
    EXPECT_TRUE(h["opens"].is_null());

    // The passphrase on standard input gives the plain text report.
    const CliRun good = cli({QStringLiteral("verify-backup"), path}, false, kPassphrase);
    ASSERT_EQ(good.code, 0) << good.err.toStdString();
    EXPECT_TRUE(good.out.contains(QStringLiteral("Made\t") + opened.header.created));
    EXPECT_TRUE(good.out.contains(QStringLiteral("Opens with this passphrase")));
    // The passphrase file gives the same result as standard input.
    const CliRun fromFile =
        cli({QStringLiteral("verify-backup"), path, QStringLiteral("--passphrase-file"), passFile,
             QStringLiteral("--json")});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err.toStdString();
    EXPECT_EQ(json::parse(fromFile.out.toStdString())["opens"], true);

    // A passphrase one letter off: exit 5, the message on standard error, and still a JSON report
    // with opens false and the error text.
    const CliRun wrong = cli({QStringLiteral("verify-backup"), path, QStringLiteral("--json")},
                             false, "correct horse battery stapler\n");
    EXPECT_EQ(wrong.code, 5);
    EXPECT_EQ(wrong.err.trimmed(), kWrongPassphrase);
    const json w = json::parse(wrong.out.toStdString());
    EXPECT_EQ(w["opens"], false);
    EXPECT_EQ(w["error"], kWrongPassphrase.toStdString());

    // Any other file, here the passphrase file, is not a backup: exit 5.
    const CliRun notBackup = cli({QStringLiteral("verify-backup"), passFile});
    EXPECT_EQ(notBackup.code, 5);
    EXPECT_EQ(notBackup.err.trimmed(), QStringLiteral("This is not a Tallivo backup file"));
}

TEST_F(Cli, BackupKeepsTheNewestBackupsAndNothingElseIsTouched) {
    QTemporaryDir dir;
    // Three dated backups named in no date order; the removal list below comes out newest first.
    const QStringList old{QStringLiteral("Tallivo-backup-2020-01-01.tvobak"),
                          QStringLiteral("Tallivo-backup-2020-01-03.tvobak"),
                          QStringLiteral("Tallivo-backup-2020-01-02.tvobak")};
    // Names close to a backup's but not one: an extra extension, no date, another prefix. Pruning
    // must leave them.
    const QStringList unrelated{QStringLiteral("notes.txt"),
                                QStringLiteral("Tallivo-backup-2019-12-31.tvobak.bak"),
                                QStringLiteral("Tallivo-backup-copy.tvobak"),
                                QStringLiteral("before-restore-2019-01-01T00-00-00.tvobak")};
    for (const QString& n : old + unrelated) {
        QFile f(QDir(dir.path()).filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // --keep 2 counts today's new backup, so only the newest old one stays.
    const CliRun r =
        cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), dir.path(),
                     QStringLiteral("--keep"), QStringLiteral("2"), QStringLiteral("--json")},
                    kPassphrase);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const json j = json::parse(r.out.toStdString());
    EXPECT_EQ(j["file"], QDir(dir.path()).filePath(backupNameToday()).toStdString());
    EXPECT_EQ(j["removed"], json::array({"Tallivo-backup-2020-01-02.tvobak",
                                         "Tallivo-backup-2020-01-01.tvobak"}));
    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QStringList want = unrelated;
    want << backupNameToday() << QStringLiteral("Tallivo-backup-2020-01-03.tvobak");
    want.sort();
    EXPECT_EQ(left, want);

    // Zero, a word and a negative number are refused as wrong use, and nothing in the folder
    // changes.
    for (const char* bad : {"0", "two", "-1"}) {
        const CliRun k = cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), dir.path(),
                                      QStringLiteral("--keep"), QString::fromLatin1(bad)},
                                     kPassphrase);
        EXPECT_EQ(k.code, 2) << bad;
        EXPECT_TRUE(k.err.startsWith(QStringLiteral("--keep must be a whole number")));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), want);
}

// A backup killed part-way leaves its snapshot and unfinished file; the next command that holds
// the folder removes them. A reading command, which may run beside a window making a backup,
// leaves them alone.
TEST_F(Cli, AWritingCommandRemovesWhatAStoppedBackupLeft) {
    // Names as a killed backup leaves them: a snapshot in the data folder and files in the work
    // folder.
    const QDir cfg(env.configDir());
    const QStringList debris{
        QStringLiteral("backup-tmp-1740837909123.db"),
        QString::fromLatin1(kBackupWorkFolder) + QStringLiteral("/backup-tmp-1740837909555.db"),
        QString::fromLatin1(kBackupWorkFolder) + QStringLiteral("/backup-1740837909555-1.tvobak")};
    for (const QString& n : debris) {
        QDir().mkpath(QFileInfo(cfg.filePath(n)).path());
        QFile f(cfg.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3");
    }
    // A reading command leaves all of them in place.
    ASSERT_EQ(cli({QStringLiteral("accounts")}).code, 0);
    for (const QString& n : debris) EXPECT_TRUE(cfg.exists(n)) << n.toStdString();

    QTemporaryDir dir;
    // The backup, a writing command, removes all of them, hidden files in the work folder
    // included, and still makes its backup.
    const CliRun r =
        cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), dir.path()}, kPassphrase);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const QString& n : debris) EXPECT_FALSE(cfg.exists(n)) << n.toStdString();
    EXPECT_TRUE(QDir(cfg.filePath(QString::fromLatin1(kBackupWorkFolder)))
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(backupNameToday())));
}

TEST_F(Cli, BackupRefusesAMissingOrWeakPassphraseAndAnUnreachableKeychain) {
    QTemporaryDir dir;
    const QStringList args{QStringLiteral("backup"), QStringLiteral("--to"), dir.path()};
    // Each bad passphrase input exits 1 with its own message; the keychain is present, so the
    // input alone stops the backup.
    const struct {
        QByteArray input;
        QString message;
    } cases[] = {
        {"", QStringLiteral("A passphrase is required (from --passphrase-file FILE or standard "
                            "input)")},
        {"short\n", QStringLiteral("Use at least 10 characters (a few words works well)")},
        {"aaaaaaaaaaaa\n", QStringLiteral("Choose something less repetitive")},
        {"two lines of\npassphrase\n",
         QStringLiteral("Standard input must hold the passphrase on one line")},
    };
    for (const auto& c : cases) {
        const CliRun r = cliWithKeys(args, c.input);
        EXPECT_EQ(r.code, 1) << c.input.constData();
        EXPECT_EQ(r.err.trimmed(), c.message);
    }
    // A good passphrase but no keychain: exit 4, with neither a file nor a record of a backup.
    const CliRun noBus = cli(args, true, kPassphrase);
    EXPECT_EQ(noBus.code, 4);
    EXPECT_TRUE(noBus.err.startsWith(kKeychainProblem)) << noBus.err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_FALSE(getLastBackup());
}

TEST_F(Cli, WritingCommandsWaitForTheWindowWhileReadingOnesRun) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    const qint64 id = entry(ops, EntryType::Check, QStringLiteral("2025-03-02"), 12345);
    QTemporaryDir dir, earlier;
    // A backup made before the window takes the folder gives verify-backup a file to read later.
    ASSERT_EQ(
        cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), earlier.path()}, kPassphrase)
            .code,
        0);
    const std::optional<QString> lastBefore = getLastBackup();
    // The window's own hold on the data folder, taken by this process as the app takes it.
    auto window = std::make_unique<SingleInstance>(env.configDir());
    ASSERT_EQ(window->acquire(), SingleInstance::Role::Primary);

    const QString busy = QStringLiteral(
        "Tallivo has this data folder open (the window, or another tallivo-cli command that "
        "writes), so this command, which writes to it, did not run. Close the window or let the "
        "other command finish, then run it again.");
    // Writing commands exit 3 with the busy message.
    const CliRun backup =
        cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), dir.path()}, kPassphrase);
    EXPECT_EQ(backup.code, 3);
    EXPECT_EQ(backup.err.trimmed(), busy);
    const CliRun print =
        cliWithKeys({QStringLiteral("print-queue"), QStringLiteral("--out"), dir.path()});
    EXPECT_EQ(print.code, 3);
    EXPECT_EQ(print.err.trimmed(), busy);
    // Neither command wrote anything: no file, no new backup record, and the check is still
    // queued.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_EQ(getLastBackup(), lastBefore);
    EXPECT_EQ(getTransaction(id)->status, EntryStatus::Queued);

    // Reading commands run beside the window; verify-backup gets the passphrase on standard input.
    for (const QStringList& args :
         {QStringList{QStringLiteral("accounts")}, QStringList{QStringLiteral("queue")},
          QStringList{QStringLiteral("register"), QStringLiteral("--account=Operating")},
          QStringList{QStringLiteral("verify-backup"),
                      QDir(earlier.path()).filePath(backupNameToday())}}) {
        const CliRun r = cli(args, false, kPassphrase);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << r.err.toStdString();
    }

    // Once the window has gone, the same commands run.
    window.reset();
    const CliRun after =
        cliWithKeys({QStringLiteral("backup"), QStringLiteral("--to"), dir.path()}, kPassphrase);
    EXPECT_EQ(after.code, 0) << after.err.toStdString();
    EXPECT_NE(getLastBackup(), lastBefore);
    const CliRun printed =
        cliWithKeys({QStringLiteral("print-queue"), QStringLiteral("--out"), dir.path()});
    EXPECT_EQ(printed.code, 0) << printed.err.toStdString();
    EXPECT_EQ(getTransaction(id)->status, EntryStatus::Printed);
}

// --- the start-up and the exit codes: one row per cause ---

TEST_F(Cli, AFolderWithoutDataIsRefusedByEveryCommandAndLeftAsItWas) {
    // One folder that does not exist and one that exists but is empty.
    const QString typo = QDir(env.root.path()).filePath(QStringLiteral("tallivo-typo"));
    const QString empty = QDir(env.root.path()).filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    for (const QString& folder : {typo, empty}) {
        for (const QStringList& args :
             {QStringList{QStringLiteral("accounts")}, QStringList{QStringLiteral("queue")},
              QStringList{QStringLiteral("register"), QStringLiteral("--account=Operating")},
              QStringList{QStringLiteral("loan"), QStringLiteral("L-0001")},
              QStringList{QStringLiteral("print-queue"), QStringLiteral("--out"), env.root.path()},
              QStringList{QStringLiteral("backup"), QStringLiteral("--to"), env.root.path()}}) {
            // Every command, reading or writing, exits 7 and names the folder.
            const CliRun r = inFolder(folder, args, kPassphrase);
            EXPECT_EQ(r.code, 7) << args.join(' ').toStdString();
            EXPECT_EQ(r.err.trimmed(), QStringLiteral("No Tallivo data in ") + folder)
                << args.join(' ').toStdString();
        }
    }
    // The missing folder is not created, and the empty one stays empty with hidden files counted,
    // so nothing such as a lock or a log was written into it.
    EXPECT_FALSE(QFileInfo::exists(typo));
    EXPECT_EQ(QDir(empty).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST_F(Cli, AFolderOpenToOthersIsClosedByAnyCommandAndTheLogSaysWhat) {
    const QString dir = env.configDir();
    const QString db = QDir(dir).filePath(QStringLiteral("tallivo.db"));
    const QString log = QDir(dir).filePath(QStringLiteral("tallivo.log"));
    resetDatabaseForTesting();  // the window is closed: only the command opens the database
    {
        // The log must exist for the chmod below; its line stands for content written earlier.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("2026-01-01T00:00:00.000Z [earlier] a line from an older version\n");
    }
    // Uses lstat, so a link's own mode is read; returns -1 when the path does not exist.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777)
                                                                       : -1;
    };
    // Opens the folder and both files to group and others.
    for (const auto& [path, m] :
         std::initializer_list<std::pair<QString, int>>{{dir, 0755}, {db, 0644}, {log, 0644}})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(m)), 0);

    // A reading command does it as well as a writing one.
    const CliRun r = cli({QStringLiteral("accounts")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The folder drops to 0700 and both files to 0600.
    EXPECT_EQ(mode(dir), 0700);
    EXPECT_EQ(mode(db), 0600);
    EXPECT_EQ(mode(log), 0600);
    const QString text = QString::fromUtf8(fileBytes(log));
    // One line announces the change, and one line per path gives the old and new mode.
    EXPECT_EQ(text.count(QStringLiteral("Closed the data folder to other users")), 1)
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tallivo.db 0644 -> 0600")));
    EXPECT_TRUE(text.contains(QStringLiteral("tallivo.log 0644 -> 0600")));
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(dir) + QStringLiteral(" 0755 -> 0700")));

    // Nothing left to close: a second command adds no line.
    EXPECT_EQ(cli({QStringLiteral("queue")}).code, 0);
    // A second command finds nothing to change and adds no line.
    EXPECT_EQ(QString::fromUtf8(fileBytes(log)).count(QStringLiteral("Closed the data folder")), 1);
}

TEST_F(Cli, AnInterruptedRestoreIsFinishedBeforeAnythingReadsTheFolder) {
    // The account is renamed to Restored before the staged copy is made, so the name read at the
    // end tells which database the command opened.
    account(QStringLiteral("Before the restore"), QStringLiteral("987654321"));
    // A data folder as a kill left it after the swap's first rename: the database in use moved
    // aside, the restored one still staged, the journal naming where the old one went.
    const QString folder = QDir(env.root.path()).filePath(QStringLiteral("swapping"));
    QDir().mkpath(folder);
    // VACUUM INTO writes a copy of the open database, here the one the swap moved aside.
    dbExecute(QStringLiteral("VACUUM INTO $1"),
              {QDir(folder).filePath(QStringLiteral("tallivo.replaced-1.db"))});
    dbExecute(QStringLiteral("UPDATE accounts SET name='Restored'"));
    dbExecute(QStringLiteral("VACUUM INTO $1"),
              {QDir(folder).filePath(QStringLiteral("restore-staged.db"))});
    QFile journal(QDir(folder).filePath(QStringLiteral("restore-swap.journal")));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("replaced=tallivo.replaced-1.db\n");
    journal.close();

    // The window holds the folder: nothing is touched.
    {
        // While the window holds the folder, a command exits 3 and leaves the swap unfinished,
        // with no tallivo.db in place.
        SingleInstance window(folder);
        ASSERT_EQ(window.acquire(), SingleInstance::Role::Primary);
        const CliRun busy = inFolder(folder, {QStringLiteral("accounts")});
        EXPECT_EQ(busy.code, 3);
        EXPECT_TRUE(busy.err.startsWith(QStringLiteral("A restore of this data folder is waiting")))
            << busy.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("tallivo.db"))));
    }

    // With the restored data's key waiting in the keychain, the swap is finished as the
    // window's start would finish it, and the command reads the restored data.
    QFile pending(QDir(keysDir()).filePath(QStringLiteral("pending-master-key")));
    ASSERT_TRUE(pending.open(QIODevice::WriteOnly));
    pending.write(getMasterKeyHex().toUtf8());
    pending.close();
    // start is called directly so that the data folder and the keychain folder are both this
    // test's; cliWithKeys would use the fixture's data folder.
    const CliRun r = start(QStringLiteral(TALLIVO_CLI_WITH_FAKE_KEYCHAIN),
                           {QStringLiteral("accounts"), QStringLiteral("--json")}, QByteArray(),
                           [&](QProcessEnvironment& e) {
                               e.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), folder);
                               e.insert(QStringLiteral("TALLIVO_FAKE_KEYCHAIN_DIR"), keysDir());
                           });
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const json list = json::parse(r.out.toStdString());
    ASSERT_EQ(list.size(), 1u);
    // The staged database became the one in use, and the journal and the staged file are gone.
    EXPECT_EQ(list[0]["name"], "Restored");
    EXPECT_FALSE(QFileInfo::exists(journal.fileName()));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("restore-staged.db"))));
}

TEST_F(Cli, PrintQueueFailingOnTheSecondAccountPrintsNothingAndSaysWhatTheWindowSays) {
    const qint64 a = account(QStringLiteral("Alpha"), QStringLiteral("12345678"));
    const qint64 b = account(QStringLiteral("Beta"), QStringLiteral("87654321"));
    const qint64 first = entry(a, EntryType::Check, QStringLiteral("2025-03-01"), 100);
    const qint64 second = entry(b, EntryType::Check, QStringLiteral("2025-03-01"), 200);
    QTemporaryDir out;

    // Nothing queued at all for a named account with no checks: nothing to do.
    const qint64 c = account(QStringLiteral("Gamma"), QStringLiteral("55555555"));
    Q_UNUSED(c);
    // A named account with no queued checks exits 6.
    const CliRun none = cliWithKeys({QStringLiteral("print-queue"), QStringLiteral("--account"),
                                     QStringLiteral("Gamma"), QStringLiteral("--out"), out.path()});
    EXPECT_EQ(none.code, 6);
    EXPECT_EQ(none.err.trimmed(), QStringLiteral("No checks in the print queue"));

    // Beta's stored number can no longer be decrypted.
    dbExecute(QStringLiteral("UPDATE accounts SET account_number_enc='garbage' WHERE id=$1"), {b});
    const CliRun r =
        cliWithKeys({QStringLiteral("print-queue"), QStringLiteral("--out"), out.path()});
    EXPECT_EQ(r.code, 1);
    // The message matches what accountNumberProblem gives in this process for Beta.
    EXPECT_EQ(r.err.trimmed(), accountNumberProblem(*getAccount(b)));
    // Alpha's check could be printed, yet no document, hidden or not, was written and neither
    // check was marked: the failure stops the whole run.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(getTransaction(first)->status, EntryStatus::Queued);
    EXPECT_EQ(getTransaction(second)->status, EntryStatus::Queued);
}

TEST_F(Cli, PrintQueueWhoseMarkFailsLeavesNoDocumentOfUnmarkedChecks) {
    const qint64 a = account(QStringLiteral("Alpha"), QStringLiteral("12345678"));
    const qint64 b = account(QStringLiteral("Beta"), QStringLiteral("87654321"));
    const qint64 first = entry(a, EntryType::Check, QStringLiteral("2025-03-01"), 100);
    const qint64 second = entry(b, EntryType::Check, QStringLiteral("2025-03-01"), 200);
    // Equal check numbers print in the register's order, newest first: Beta, then Alpha.
    // Marking Alpha's check fails as a full disk would make it fail.
    dbExecute(QStringLiteral("CREATE TRIGGER refuse_a BEFORE UPDATE OF status ON transactions "
                             "WHEN NEW.id=%1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                  .arg(first));
    QTemporaryDir out;
    const CliRun r = cliWithKeys(
        {QStringLiteral("print-queue"), QStringLiteral("--out"), out.path(), QStringLiteral("--json")});
    // The run exits 1 with the general data-file message, yet its JSON lists the account that
    // finished.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(),
              QStringLiteral("Couldn't print the checks: the data file could not be read or "
                             "written. The details were written to the log."));
    // Standard output still holds JSON after the failure.
    const json done = json::parse(r.out.toStdString());
    ASSERT_EQ(done.size(), 1u) << r.out.toStdString();
    EXPECT_EQ(done[0]["account"], "Beta");
    const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 1);
    // Only Beta's document remains; none stays for Alpha, whose check could not be marked.
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("checks-Beta-")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The document is closed to group and others.
    EXPECT_FALSE(QFile(QDir(out.path()).filePath(files[0])).permissions() & others);
    EXPECT_EQ(getTransaction(first)->status, EntryStatus::Queued);
    EXPECT_EQ(getTransaction(second)->status, EntryStatus::Printed);
}

// print-queue --printer holds the same rule as the window: marked printed only when the printer
// has taken the job; a paused printer leaves the check queued with the window's words.
TEST_F(Cli, PrintQueueToAPrinterMarksOnlyWhatThePrinterTook) {
    // A print server of the test's own, with one printer named Office.
    test::CupsServer cups;
    QString why;
    ASSERT_TRUE(cups.start(&why)) << why.toStdString();
    ASSERT_TRUE(cups.addPrinter(QStringLiteral("Office"), &why)) << why.toStdString();
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("12345678"));
    const qint64 id = entry(ops, EntryType::Check, QStringLiteral("2025-03-01"), 12345);
    const QStringList toOffice{QStringLiteral("print-queue"), QStringLiteral("--printer"),
                               QStringLiteral("Office")};

    // With the printer paused the command exits 1 with the printer's words, and the check stays
    // queued.
    ASSERT_TRUE(cups.command(QStringLiteral("cupsdisable"), {QStringLiteral("Office")}));
    const CliRun paused = cliWithKeys(toOffice);
    EXPECT_EQ(paused.code, 1);
    EXPECT_EQ(paused.err.trimmed(),
              QStringLiteral("The printer \u201COffice\u201D is paused. Resume it in your "
                             "printer settings, then print again."));
    EXPECT_EQ(getTransaction(id)->status, EntryStatus::Queued);

    // --printer and --out together are wrong use, exit 2.
    const CliRun both = cliWithKeys(toOffice + QStringList{QStringLiteral("--out"), env.root.path()});
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(getTransaction(id)->status, EntryStatus::Queued);

    ASSERT_TRUE(cups.command(QStringLiteral("cupsenable"), {QStringLiteral("Office")}));
    const CliRun sent = cliWithKeys(toOffice + QStringList{QStringLiteral("--json")});
    ASSERT_EQ(sent.code, 0) << sent.err.toStdString();
    const json j = json::parse(sent.out.toStdString());
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["printer"], "Office");
    EXPECT_EQ(j[0]["checks"], 1);
    // A job id from the printer shows that it took the job.
    EXPECT_GT(j[0]["job"].get<int>(), 0);
    EXPECT_EQ(getTransaction(id)->status, EntryStatus::Printed);
    // Waits for the job to finish before reading what the printer produced; the payee's text
    // appears in it.
    ASSERT_TRUE(cups.waitUntilIdle());
    QFile printed(cups.outputOf(QStringLiteral("Office")));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(test::extractPdfText(printed.readAll()).find(QStringLiteral("Acme,")).has_value());
}

}  // namespace
}  // namespace tallivo
