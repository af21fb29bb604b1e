// tallivo-cli run as a scheduler runs it: the real executable against a scratch data folder,
// its output compared with what the same functions give inside this process.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/db/db.h"
#include "core/format/money.h"
#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"
#include "loans/statement_document.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

using json = nlohmann::json;

struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

struct Cli : ::testing::Test {
    test::TestEnv env;

    CliRun cli(const QStringList& args, bool noSessionBus = false) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("TALLIVO_CONFIG_DIR"), env.configDir());
        // A cron job's environment: no session bus, so no Secret Service.
        if (noSessionBus)
            e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent/tallivo-test-bus"));
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(TALLIVO_CLI), args);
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
        return submitAccountForm(in);
    }

    qint64 entry(qint64 accountId, const QString& type, const QString& date, Cents cents,
                 const QString& payee = QStringLiteral("Acme, Inc.")) {
        return addEntry({accountId, type, date, payee, QString(), QString(), cents}).id;
    }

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
        l.payment_cents = static_cast<Cents>(principal / 1000000.0 * 86066);
        return saveLoan(l);
    }

    void lender(const QString& name) {
        LenderProfile p;
        p.name = name;
        p.address1 = QStringLiteral("1 Main St");
        saveLender(p);
    }
};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString allText(const QByteArray& pdf) {
    const test::PdfText t = test::extractPdfText(pdf);
    QStringList pages;
    for (int i = 0; i < t.pages.size(); ++i) pages << t.pageText(i);
    return pages.join(QStringLiteral("\n"));
}

TEST_F(Cli, EveryCommandHasHelpAndWrongUseFailsWithUsage) {
    for (const char* c : {"accounts", "queue", "print-queue", "test-check", "register",
                          "statements", "receipts", "loan"}) {
        const CliRun r = cli({QString::fromLatin1(c), QStringLiteral("--help")});
        EXPECT_EQ(r.code, 0) << c;
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: tallivo-cli ") + QLatin1String(c)))
            << c << r.out.toStdString();
    }
    EXPECT_EQ(cli({}).code, 2);
    EXPECT_EQ(cli({QStringLiteral("--help")}).code, 0);
    const CliRun unknown = cli({QStringLiteral("nonsense")});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("Unknown command nonsense")));
    const CliRun missing = cli({QStringLiteral("register")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("Missing --account")))
        << missing.err.toStdString();
    const CliRun badDate = cli({QStringLiteral("loan"), QStringLiteral("L-0001"),
                                QStringLiteral("--as-of"), QStringLiteral("2025-02-30")});
    EXPECT_EQ(badDate.code, 2);
}

TEST_F(Cli, PassphraseOnTheCommandLineIsRefused) {
    for (const QStringList& args :
         {QStringList{QStringLiteral("backup"), QStringLiteral("--to"), QStringLiteral("/tmp"),
                      QStringLiteral("--passphrase"), QStringLiteral("hunter2")},
          QStringList{QStringLiteral("accounts"), QStringLiteral("--passphrase=hunter2")},
          QStringList{QStringLiteral("queue"), QStringLiteral("--password"),
                      QStringLiteral("x")}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.trimmed(),
                  QStringLiteral("A passphrase is never taken from the command line; "
                                 "use --passphrase-file FILE or standard input."));
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(Cli, AccountsAndQueueAsJsonNeverShowTheNumber) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    entry(ops, QStringLiteral("check"), QStringLiteral("2025-03-02"), 12345);
    entry(ops, QStringLiteral("check"), QStringLiteral("2025-03-01"), 500);

    const CliRun acc = cli({QStringLiteral("accounts"), QStringLiteral("--json")});
    ASSERT_EQ(acc.code, 0) << acc.err.toStdString();
    EXPECT_FALSE(acc.out.contains(QStringLiteral("987654321")));
    const json a = json::parse(acc.out.toStdString());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["name"], "Operating");
    EXPECT_EQ(a[0]["accountLast4"], "4321");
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
    entry(ops, QStringLiteral("deposit"), QStringLiteral("2025-01-05"), 50000);
    entry(ops, QStringLiteral("check"), QStringLiteral("2025-02-10"), 12345,
          QStringLiteral("=cmd, \"quoted\""));
    const qint64 voided =
        entry(ops, QStringLiteral("withdrawal"), QStringLiteral("2025-02-11"), 999);
    voidEntry(voided, QStringLiteral("mistake"));
    entry(ops, QStringLiteral("ach"), QStringLiteral("2025-03-20"), 1000);

    const CliRun all = cli({QStringLiteral("register"), QStringLiteral("--account"),
                            QStringLiteral("Operating"), QStringLiteral("--json")});
    ASSERT_EQ(all.code, 0) << all.err.toStdString();
    const json rows = json::parse(all.out.toStdString());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["balanceCents"], accountBalance(ops));  // newest first
    EXPECT_EQ(rows[0]["balanceCents"], 100000 + 50000 - 12345 - 1000);
    EXPECT_EQ(rows[3]["balanceCents"], 150000);
    EXPECT_EQ(rows[1]["amountCents"], 0);  // the voided withdrawal

    const QString csv = QDir(env.root.path()).filePath(QStringLiteral("register.csv"));
    const CliRun window =
        cli({QStringLiteral("register"), QStringLiteral("--account=Operating"),
             QStringLiteral("--from"), QStringLiteral("2025-02-01"), QStringLiteral("--to"),
             QStringLiteral("2025-02-28"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(window.code, 0) << window.err.toStdString();
    const QStringList lines = QString::fromUtf8(fileBytes(csv)).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);  // heading and the two February entries
    // balances stay those of the whole register, not restarted at the window
    EXPECT_EQ(
        lines[2],
        QStringLiteral("2025-02-10,check,1001,\"'=cmd, \"\"quoted\"\"\",,,queued,-123.45,1376.55"))
        << lines[2].toStdString();

    const CliRun none =
        cli({QStringLiteral("register"), QStringLiteral("--account"), QStringLiteral("Nope")});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err.trimmed(), QStringLiteral("No account named Nope"));
}

TEST_F(Cli, LoanSnapshotMatchesTheDataLayer) {
    const auto id = loan(QStringLiteral("Dana Reyes"), 1000000);
    addLoanEvent(id, {QStringLiteral("2024-02-15"), QStringLiteral("payment"), 86066});
    const CliRun r = cli({QStringLiteral("loan"), loanNumber(id), QStringLiteral("--as-of"),
                          QStringLiteral("2024-05-01"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const json j = json::parse(r.out.toStdString());
    const LoanSnapshot s = loanSnapshot(*loadLoanBundle(id), QStringLiteral("2024-05-01"));
    EXPECT_EQ(j["principalCents"], s.state.principal);
    EXPECT_EQ(j["payoffCents"], s.state.payoffCents);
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
    addLoanEvent(a, {QStringLiteral("2024-02-15"), QStringLiteral("payment"), 86066});
    const QString out = QDir(env.root.path()).filePath(QStringLiteral("month-end.pdf"));
    const QStringList args{QStringLiteral("statements"), QStringLiteral("--date"),
                           QStringLiteral("2024-03-15"), QStringLiteral("--out"), out};

    const CliRun refused = cli(args);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err.trimmed(), QStringLiteral("Set your name under \"From\" first"));
    EXPECT_FALSE(QFile::exists(out));

    lender(QStringLiteral("Pat Lender"));
    const CliRun r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const LenderProfile l = loadLender();
    QList<StatementData> expected;
    for (const Loan& loan : listLoans())  // the screen's list order
        expected << statementFor(*loadLoanBundle(loan.id), l, QStringLiteral("2024-02-16"),
                                 QStringLiteral("2024-03-15"));
    ASSERT_EQ(expected.size(), 2);
    const QString want = allText(renderStatements(expected).toBytes());
    const QString got = allText(fileBytes(out));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(got.contains(loanNumber(a)) && got.contains(loanNumber(b)));

    const CliRun one =
        cli({QStringLiteral("statements"), QStringLiteral("--date"), QStringLiteral("2024-03-15"),
             QStringLiteral("--loan"), loanNumber(b), QStringLiteral("--out"), out});
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    EXPECT_FALSE(allText(fileBytes(out)).contains(QStringLiteral("Dana")));
}

TEST_F(Cli, ReceiptsNeedTheLenderAndListThePeriod) {
    const auto id = loan(QStringLiteral("Dana Reyes"), 1000000);
    addLoanEvent(id, {QStringLiteral("2024-02-15"), QStringLiteral("payment"), 86066});
    addLoanEvent(id, {QStringLiteral("2024-04-15"), QStringLiteral("payment"), 86066});
    const QString out = QDir(env.root.path()).filePath(QStringLiteral("receipts.pdf"));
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
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("1 payments written to ") + out);
    const QString text = allText(fileBytes(out));
    EXPECT_TRUE(text.contains(QStringLiteral("Pat Lender")));
    EXPECT_TRUE(text.contains(QStringLiteral("860.66")));
}

TEST_F(Cli, PrintQueueWithoutAKeychainSaysSoAndLeavesTheChecksQueued) {
    const qint64 ops = account(QStringLiteral("Operating"), QStringLiteral("987654321"));
    const qint64 id = entry(ops, QStringLiteral("check"), QStringLiteral("2025-03-02"), 12345);
    QTemporaryDir dir;
    for (const char* c : {"print-queue", "test-check"}) {
        const CliRun r = cli({QString::fromLatin1(c), QStringLiteral("--out"),
                              QString::fromLatin1(c) == QLatin1String("print-queue")
                                  ? dir.path()
                                  : QDir(dir.path()).filePath(QStringLiteral("t.pdf"))},
                             true);
        EXPECT_EQ(r.code, 1) << c;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("The keychain could not be reached (")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("systemd user timer or a launchd agent")));
    }
    EXPECT_EQ(getTransaction(id)->status, QStringLiteral("queued"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // listing needs no keychain at all, even without a session
    EXPECT_EQ(cli({QStringLiteral("queue")}, true).code, 0);
    const CliRun empty = cli({QStringLiteral("print-queue"), QStringLiteral("--account"),
                              QStringLiteral("Nope"), QStringLiteral("--out"), dir.path()},
                             true);
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.err.trimmed(), QStringLiteral("No account named Nope"));
}

}  // namespace
}  // namespace tallivo
