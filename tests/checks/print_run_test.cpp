// The print run as one operation: every account's number read before anything is written; per
// account its document and its marks land together or not at all, also when the process is
// killed at any statement of the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "accounts/accounts.h"
#include "accounts/key_status.h"
#include "accounts/register.h"
#include "checks/paper_config.h"
#include "checks/print_run.h"
#include "core/crypto/master_key.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// The same credential value the fixtures and the child process store under the master-key item.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);
// When this environment variable names a directory, the binary runs as the child of the kill test.
const char* const kChildDir = "TALLIVO_PRINT_RUN_CHILD_DIR";

// The first check numbers differ, 1001 for Alpha and 2001 for Beta, so each account's checks can
// be told apart by number.
qint64 makeAccount(const QString& name, const QString& number, qint64 firstNumber) {
    AccountForm f;
    f.name = name;
    f.holder_name = QStringLiteral("Pat Doe");
    f.bank_name = QStringLiteral("First Bank");
    f.routing_number = QStringLiteral("021000021");
    f.accountNumber = number;
    f.next_check_number = firstNumber;
    return saveAccount(f);
}

// Every check gets the same date, so only account order and number order set the print order.
qint64 check(qint64 account, const QString& payee, Cents cents) {
    return addEntry(EntryInput{account, EntryType::Check, QStringLiteral("2025-03-01"), payee,
                               QString(), QString(), cents})
        .id;
}

/// Two accounts with two queued checks each; A's checks come first in print order.
struct TwoAccounts {
    // Alpha's id goes in a and Beta's in b; each list holds that account's two check ids in the
    // order they were added.
    qint64 a = 0, b = 0;
    QList<qint64> aChecks, bChecks;
    TwoAccounts() {
        a = makeAccount(QStringLiteral("Alpha"), QStringLiteral("12345678"), 1001);
        b = makeAccount(QStringLiteral("Beta"), QStringLiteral("87654321"), 2001);
        aChecks = {check(a, QStringLiteral("Alice"), 100), check(a, QStringLiteral("Adam"), 200)};
        bChecks = {check(b, QStringLiteral("Bob"), 300), check(b, QStringLiteral("Bea"), 400)};
    }
};

// Returns an empty array when the file cannot be opened.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

EntryStatus statusOf(qint64 id) { return getTransaction(id)->status; }

// Hidden files are included and names come sorted, so leftover ".partial" files show up and lists
// compare in a fixed order.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Each test gets a fresh environment with the master key stored and an empty output directory.
struct PrintRunTest : ::testing::Test {
    test::TestEnv env;
    QTemporaryDir out;
    PrintRunTest() { env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey; }
};

TEST_F(PrintRunTest, EachAccountsDocumentIsPrivateAndNamedInItsAuditRows) {
    const TwoAccounts t;
    // All four queued checks go in one run, which must give one document per account.
    const PrintRunResult r = printChecks(queuedChecks(), loadPaperConfig(), out.path());
    ASSERT_EQ(r.documents.size(), 2);
    EXPECT_EQ(r.documents[0].accountName, QStringLiteral("Alpha"));
    for (const PrintedDocument& d : r.documents) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(d.path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << d.path.toStdString();
        // The document's file name must be recorded against the checks it holds.
        EXPECT_TRUE(checksPrintedTo(QFileInfo(d.path).fileName()));
    }
    // Beta's document holds Beta's payees only.
    const test::PdfText beta = test::extractPdfText(bytesOf(r.documents[1].path));
    EXPECT_TRUE(beta.pageText(0).contains(QStringLiteral("Bob")));
    EXPECT_FALSE(beta.pageText(0).contains(QStringLiteral("Alice")));
    for (const qint64 id : t.aChecks + t.bChecks) EXPECT_EQ(statusOf(id), EntryStatus::Printed);
    // Two files means no temporary file was left beside the documents.
    EXPECT_EQ(filesIn(out.path()).size(), 2);  // no leftovers beside them
}

// The second account's number is unreadable, or the key is gone: refused before the first
// document, whatever the order.
TEST_F(PrintRunTest, AnUnreadableNumberOrAMissingKeyRefusesTheWholeRunFirst) {
    // The cases are not undone between runs. In the second case Beta's number is still unreadable,
    // yet the missing key's message is the one expected.
    const TwoAccounts t;
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<QString()> message;
    };
    const Case cases[] = {
        {"second account's number unreadable",
         [&] {
             // A value that cannot be decrypted as an account number is stored in Beta's encrypted
             // number column.
             dbExecute(QStringLiteral("UPDATE accounts SET account_number_enc='garbage' WHERE "
                                      "id=$1"),
                       {t.b});
         },
         [&] { return accountNumberProblem(*getAccount(t.b)); }},
        {"keychain item removed",
         [&] {
             env.credentials.items.erase(QString::fromLatin1(kMasterKeyAccount));
             // Reloading makes the process see the removed credential.
             reloadMasterKey();
         },
         [&] { return masterKeyProblem(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        // Worked out after breaking, because the message describes the state as it now is. The
        // emptiness check below keeps two empty strings from passing as equal.
        const QString expected = c.message();
        ASSERT_FALSE(expected.isEmpty());
        try {
            printChecks(queuedChecks(), loadPaperConfig(), out.path());
            ADD_FAILURE() << "the run went ahead";
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), expected);
        }
        EXPECT_EQ(filesIn(out.path()), QStringList());
        // Alpha's checks, which come first in print order, stay queued as well, so the refusal
        // came before any account was handled.
        for (const qint64 id : t.aChecks + t.bChecks) EXPECT_EQ(statusOf(id), EntryStatus::Queued);
        EXPECT_EQ(dbSelect(QStringLiteral("SELECT 1 FROM audit_log WHERE "
                                          "action='check_printed'"))
                      .size(),
                  0);
    }
}

// A reprint is a run of one printed check: its document named for the reprint and marked
// "check_reprinted" with it, or, when its mark fails, no document at all.
TEST_F(PrintRunTest, AReprintNamesItsDocumentAndItsMarkOrLeavesNeither) {
    const TwoAccounts t;
    const qint64 id = t.aChecks.first();
    // The check is printed first, because a reprint starts from a printed check.
    markPrinted({id});
    // Runs the reprint in steps: start the run, render its only batch, then finish that batch with
    // the reprint flag.
    const auto reprint = [&] {
        const PrintRun run = startReprintRun(id, out.path());
        RenderedChecks r = renderChecks(run.batches.first().checks, loadPaperConfig());
        return finishPrintBatch(run, run.batches.first(), r.doc, /*reprint=*/true);
    };
    dbExecute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON audit_log WHEN "
                       "NEW.action='check_reprinted' BEGIN "
                       "SELECT RAISE(ABORT, 'disk I/O error'); END"));
    // With the audit insert refused, the document must not survive.
    EXPECT_THROW(reprint(), DbError);
    EXPECT_EQ(filesIn(out.path()), QStringList());
    dbExecute(QStringLiteral("DROP TRIGGER refuse"));

    const QString name = QFileInfo(reprint()).fileName();
    // The name carries the check number 1001 and the word reprint, followed by a suffix that is
    // not checked here.
    EXPECT_TRUE(name.startsWith(QStringLiteral("check-1001-reprint-"))) << name.toStdString();
    EXPECT_EQ(filesIn(out.path()), QStringList{name});
    // The audit row's detail names the file, which ties the document to its mark.
    EXPECT_EQ(dbSelect(QStringLiteral("SELECT tx_id FROM audit_log WHERE action='check_reprinted' "
                                      "AND detail=$1"),
                       {name})
                  .size(),
              1);
    // A reprint leaves the check printed.
    EXPECT_EQ(statusOf(id), EntryStatus::Printed);

    // Its account gone (foreign keys off for the moment), the reprint is refused in the words
    // the Register shows.
    dbExecute(QStringLiteral("PRAGMA foreign_keys=OFF"));
    dbExecute(QStringLiteral("DELETE FROM accounts WHERE id=$1"), {t.a});
    dbExecute(QStringLiteral("PRAGMA foreign_keys=ON"));
    try {
        startReprintRun(id, out.path());
        ADD_FAILURE() << "the reprint went ahead";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Account not found. Cannot reprint this check."));
    }
}

// Marking the second account's checks fails (as on a full disk): its document goes, the first
// account's stays printed with its document, and the words are plain.
TEST_F(PrintRunTest, AFailedMarkRemovesThatAccountsDocument) {
    // The trigger fails only the status update of Beta's second check, so Alpha's batch completes
    // before Beta's fails.
    const TwoAccounts t;
    dbExecute(QStringLiteral("CREATE TRIGGER refuse_b BEFORE UPDATE OF status ON transactions "
                             "WHEN NEW.id=%1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                  .arg(t.bChecks.last()));
    QList<PrintedDocument> told;
    try {
        // The callback is told about each document as it is finished, which shows what was
        // delivered before the failure.
        printChecks(queuedChecks(), loadPaperConfig(), out.path(),
                    [&](const PrintedDocument& d) { told << d; });
        ADD_FAILURE() << "the run went ahead";
    } catch (const std::exception& e) {
        // The plain message maps the database error to words about the data file.
        EXPECT_EQ(failureText(e, QStringLiteral("print the checks")),
                  QStringLiteral("Couldn't print the checks: the data file could not be read or "
                                 "written. The details were written to the log."));
    }
    // Only Alpha's document was delivered.
    ASSERT_EQ(told.size(), 1);
    // Beta's document was removed; only Alpha's stays.
    EXPECT_EQ(filesIn(out.path()), QStringList{QFileInfo(told[0].path).fileName()});
    for (const qint64 id : t.aChecks) EXPECT_EQ(statusOf(id), EntryStatus::Printed);
    // Beta's first check was not marked either, so an account's marks land together or not at all.
    for (const qint64 id : t.bChecks) EXPECT_EQ(statusOf(id), EntryStatus::Queued);
}

TEST_F(PrintRunTest, ARunKilledBeforeNamingItsDocumentIsSettledByTheNext) {
    const TwoAccounts t;
    // Alpha's marks are committed under the final name, as a run does just before it renames its
    // file.
    markPrinted(t.aChecks, false, QStringLiteral("checks-Alpha-1.pdf"));
    const auto leave = [&](const QString& name) {
        QFile f(QDir(out.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
    };
    leave(QStringLiteral(".checks-Alpha-1.pdf.partial"));  // its marks were committed
    leave(QStringLiteral(".checks-Beta-1.pdf.partial"));   // killed before they were
    leave(QStringLiteral("notes.pdf"));                    // not the run's: untouched
    // Settling uses the recorded marks: a partial whose final name is recorded gets that name, and
    // one with no marks is removed.
    finishInterruptedPrintRuns(out.path());
    EXPECT_EQ(filesIn(out.path()),
              (QStringList{QStringLiteral("checks-Alpha-1.pdf"), QStringLiteral("notes.pdf")}));
}

// --- killed at every statement of a run ---

// Runs only as the child process started by PrintRunKilled.LeavesDocumentsAndMarksTogether.
TEST(PrintRunChild, Work) {
    // Runs the whole print in a separate process against the copied database, so the parent can
    // kill it at a chosen statement.
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    test::TestEnv env;
    // Pointing the config path at the copy makes the child open that directory's tallivo.db.
    env.paths.config = dir;
    env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
    printChecks(queuedChecks(), loadPaperConfig(), QDir(dir).filePath(QStringLiteral("out")));
    QFile count(QDir(dir).filePath(QStringLiteral("statements.txt")));
    ASSERT_TRUE(count.open(QIODevice::WriteOnly));
    // The parent reads this count to learn how many statements a full run takes.
    count.write(QByteArray::number(statementsRunInProcess()));
}

// Returns true when the child crashed, which is taken as killed at the chosen statement. A normal
// finish must exit with 0. A killAfter of 0 sets no kill variable.
bool runChild(const QString& dir, long long killAfter) {
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QString::fromLatin1(kChildDir), dir);
    // The filter makes the child run only PrintRunChild.Work.
    e.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("PrintRunChild.Work"));
    if (killAfter > 0)
        e.insert(QStringLiteral("TALLIVO_KILL_AFTER_STATEMENTS"), QString::number(killAfter));
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    // The child is this same test binary.
    child.start(QCoreApplication::applicationFilePath(), QStringList{});
    EXPECT_TRUE(child.waitForFinished(60000));
    if (child.exitStatus() == QProcess::CrashExit) return true;
    EXPECT_EQ(child.exitCode(), 0);
    return false;
}

/// Each account: "printed" (all its checks marked and its one document there), "queued" (none
/// marked, no document), or what is wrong.
QString accountState(const QString& outDir, const QString& account, bool settled) {
    // The account is found by name among listAccounts(true), and its entries are listed with no
    // other filter.
    const QList<Transaction> entries = [&] {
        for (const Account& a : listAccounts(true))
            if (a.name == account) return listTransactions({a.id, {}, {}});
        return QList<Transaction>();
    }();
    int printed = 0;
    for (const Transaction& t : entries) printed += t.status == EntryStatus::Printed;
    // Final documents carry the account's name; partial ones are hidden files starting with
    // ".checks-".
    const QStringList docs = QDir(outDir).entryList(
        {QStringLiteral("checks-") + account + QStringLiteral("-*.pdf")}, QDir::Files);
    const QStringList partial =
        QDir(outDir).entryList({QStringLiteral(".checks-") + account + QStringLiteral("-*")},
                               QDir::Files | QDir::Hidden);
    // Before settling, a leftover partial is allowed for an account with no marks, since the kill
    // may come while its document is being written.
    if (printed == 0 && docs.isEmpty() && (partial.isEmpty() || !settled))
        return QStringLiteral("queued");
    if (printed == entries.size() && docs.size() == 1 && partial.isEmpty())
        return QStringLiteral("printed");
    // Killed between the commit and the name: the marks are there, the document is still
    // under its temporary name until the next run settles it.
    if (!settled && printed == entries.size() && docs.isEmpty() && partial.size() == 1)
        return QStringLiteral("printed, not yet named");
    // Any other mix is reported with its counts and fails the caller's expectation.
    return QStringLiteral("%1 of %2 marked, %3 documents, %4 partial")
        .arg(printed)
        .arg(entries.size())
        .arg(docs.size())
        .arg(partial.size());
}

TEST(PrintRunKilled, LeavesDocumentsAndMarksTogether) {
    // Inside the child process this test does nothing.
    if (!qEnvironmentVariable(kChildDir).isEmpty()) GTEST_SKIP();
    QTemporaryDir work;
    const QString prepared = work.filePath(QStringLiteral("prepared"));
    {
        // The database is built once in its own scope. The WAL checkpoint moves everything into
        // tallivo.db, so copying that single file carries all the data.
        test::TestEnv env;
        env.paths.config = prepared;
        env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
        const TwoAccounts t;
        dbExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Each run gets its own copy of the prepared database and an empty out directory.
    const auto freshCopy = [&](const QString& name) {
        const QString dir = work.filePath(name);
        QDir().mkpath(QDir(dir).filePath(QStringLiteral("out")));
        EXPECT_TRUE(QFile::copy(QDir(prepared).filePath(QStringLiteral("tallivo.db")),
                                QDir(dir).filePath(QStringLiteral("tallivo.db"))));
        return dir;
    };
    const QString full = freshCopy(QStringLiteral("full"));
    // A run without a kill must finish normally and report its statement count.
    ASSERT_FALSE(runChild(full, 0));
    QFile countFile(QDir(full).filePath(QStringLiteral("statements.txt")));
    ASSERT_TRUE(countFile.open(QIODevice::ReadOnly));
    const long long total = countFile.readAll().toLongLong();
    // Two accounts' documents and marks take more than 8 statements.
    ASSERT_GT(total, 8);

    int killed = 0;
    for (long long n = 1; n < total; ++n) {
        const QString dir = freshCopy(QStringLiteral("kill-%1").arg(n));
        // A child that finished normally passed its last statement before the kill point, so there
        // is nothing to check.
        if (!runChild(dir, n)) continue;  // past the run's last statement
        ++killed;
        test::TestEnv env;
        env.paths.config = dir;
        env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
        const QString outDir = QDir(dir).filePath(QStringLiteral("out"));
        for (const char* account : {"Alpha", "Beta"}) {
            // Before settling, an account may also be "printed, not yet named".
            const QString state = accountState(outDir, QString::fromLatin1(account), false);
            EXPECT_TRUE(state == QStringLiteral("queued") || state.startsWith(QStringLiteral("printed")))
                << "killed after statement " << n << ", " << account << ": " << state.toStdString();
        }
        // The next run (here only its settling step) names or removes what the kill left.
        finishInterruptedPrintRuns(outDir);
        QStringList states;
        for (const char* account : {"Alpha", "Beta"})
            states << accountState(outDir, QString::fromLatin1(account), true);
        // Alpha prints first, so Beta can never be printed while Alpha is queued.
        EXPECT_TRUE(states == (QStringList{QStringLiteral("queued"), QStringLiteral("queued")}) ||
                    states == (QStringList{QStringLiteral("printed"), QStringLiteral("queued")}) ||
                    states == (QStringList{QStringLiteral("printed"), QStringLiteral("printed")}))
            << "killed after statement " << n << ": "
            << states.join(QStringLiteral("; ")).toStdString();
    }
    // At most two kill points may fall after the run's work.
    EXPECT_GE(killed, total - 2);
}

// A sheet of three partly used: the run starts at the chosen slot, fills the sheet, goes on to the
// next, and remembers where the following print starts (back to 1 once a sheet is full).
TEST_F(PrintRunTest, APartlyUsedSheetIsFilledFromTheChosenPosition) {
    // The default paper holds three checks per sheet, each 3.5 units tall: slots start at 0, 3.5
    // and 7.0.
    const qint64 a = makeAccount(QStringLiteral("Alpha"), QStringLiteral("12345678"), 1001);
    const QStringList payees{QStringLiteral("Ann"), QStringLiteral("Ben"), QStringLiteral("Cy")};
    struct Case {
        int start;
        int checks;
        QList<std::pair<int, double>> pageAndZoneTop;  // per check, in print order
        int next;
    };
    // For example, start 3 with 2 checks puts the first at 7.0 on page 0 and the second at 0 on
    // page 1. The next start is then 2.
    const Case cases[] = {
        {1, 1, {{0, 0.0}}, 2},
        {2, 2, {{0, 3.5}, {0, 7.0}}, 1},
        {3, 2, {{0, 7.0}, {1, 0.0}}, 2},
        {2, 1, {{0, 3.5}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Each case queues new checks; those printed by earlier cases are no longer queued.
        for (int i = 0; i < c.checks; ++i) check(a, payees[i], 100 * (i + 1));
        const PrintRunResult r = printChecks(queuedChecks(), loadPaperConfig(), out.path(), {},
                                             QString(), c.start);
        ASSERT_EQ(r.documents.size(), 1);
        const test::PdfText t = test::extractPdfText(bytesOf(r.documents[0].path));
        // The page of the last check sets how many pages the document has.
        ASSERT_EQ(t.pages.size(), c.pageAndZoneTop.last().first + 1);
        for (int i = 0; i < c.checks; ++i) {
            const test::PdfWord w = t.one(payees[i]);
            EXPECT_EQ(w.page, c.pageAndZoneTop[i].first) << payees[i].toStdString();
            // The payee line stands about an inch and a half into its check.
            EXPECT_GT(w.yMin, c.pageAndZoneTop[i].second) << payees[i].toStdString();
            EXPECT_LT(w.yMin, c.pageAndZoneTop[i].second + 3.5) << payees[i].toStdString();
        }
        // The start position saved for the next print.
        EXPECT_EQ(loadStartPosition(), c.next);
    }
}

TEST(PrintStartPosition, ThePositionAfterAPrintWrapsAtAFullSheet) {
    // Each row is start, count, expected next on a sheet of three: from 2 with 7 checks, (2 - 1 +
    // 7) mod 3 + 1 = 3, and a count of 0 leaves the start as it was.
    const int table[][3] = {{1, 0, 1}, {1, 1, 2}, {1, 2, 3}, {1, 3, 1}, {2, 1, 3},
                            {2, 2, 1}, {3, 1, 1}, {3, 4, 1}, {2, 5, 1}, {2, 7, 3}};
    for (const auto& row : table)
        EXPECT_EQ(positionAfter(row[0], row[1]), row[2]) << row[0] << "+" << row[1];
}

TEST_F(PrintRunTest, OnePerSheetIgnoresAndKeepsTheStartPosition) {
    const qint64 a = makeAccount(QStringLiteral("Alpha"), QStringLiteral("12345678"), 1001);
    check(a, QStringLiteral("Ann"), 100);
    // The saved position is 3, and 3 is also passed to the run.
    saveStartPosition(3);
    PaperConfig one;
    one.checksPerPage = 1;
    const PrintRunResult r = printChecks(queuedChecks(), one, out.path(), {}, QString(), 3);
    const test::PdfText t = test::extractPdfText(bytesOf(r.documents[0].path));
    ASSERT_EQ(t.pages.size(), 1);
    EXPECT_LT(t.one(QStringLiteral("Ann")).yMin, 3.5);  // "top", the one-per-sheet position
    // A one-per-sheet run leaves the saved position untouched.
    EXPECT_EQ(loadStartPosition(), 3);
}

}  // namespace
}  // namespace tallivo
