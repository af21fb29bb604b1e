// Positive Pay issue files: the bytes each ready layout gives for a known register, what "since
// the last export" sends again and what it never sends twice, and the refusals that leave no file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "checks/positive_pay.h"
#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Each fixture stores this value in the test credential store under the master-key item before any
// account is saved.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff").repeated(2);

// Every account made here has the same holder, bank and routing number and next check number 1001,
// so the expected files number this account's printed checks 1001, 1002 and so on.
qint64 makeAccount(const QString& name, const QString& number) {
    AccountForm f;
    f.name = name;
    f.holder_name = QStringLiteral("Pat Doe");
    f.bank_name = QStringLiteral("First Bank");
    f.routing_number = QStringLiteral("021000021");
    f.accountNumber = number;
    f.next_check_number = 1001;
    return saveAccount(f);
}

// Adds a Check entry with both optional text fields empty and returns its id. The check stays
// queued, and so stays out of any Positive Pay file, until markPrinted is called on it.
qint64 check(qint64 account, const QString& date, const QString& payee, Cents cents) {
    return addEntry(EntryInput{account, EntryType::Check, date, payee, QString(), QString(), cents})
        .id;
}

// Returns an empty array when the file cannot be opened, so a missing file fails the byte
// comparison instead of throwing.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps only the permission bits, so a private file gives 0600. It returns 0 when stat fails,
// which no expected mode equals.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// Reads the first column of the first row, so it suits single-row queries such as count(*).
qint64 countOf(const char* sql) {
    return dbSelect(QString::fromLatin1(sql)).first().values.first().toLongLong();
}

// Each test gets a fresh environment, an empty temporary output directory and the account
// "Operating". That account's number is 11 digits, which the narrow-field cases rely on.
struct PositivePayTest : ::testing::Test {
    test::TestEnv env;
    QTemporaryDir out;
    qint64 account = 0;

    PositivePayTest() {
        // The key is put in place before the account is saved, so saving and later reading the
        // account's number find a master key.
        env.credentials.items[QString::fromLatin1(kMasterKeyAccount)] = kKey;
        account = makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678901"));
    }

    // Every export target is inside the temporary directory, so the directory listings in the
    // tests see only the files this test made.
    QString path(const QString& name) const { return QDir(out.path()).filePath(name); }

    // The true flag asks for everything not yet sent, so both dates stay empty. An empty layout
    // name takes the account's default: its first saved layout, or the Plain CSV form when none is
    // saved, as the second test's bytes show.
    PositivePayResult sinceLast(const QString& file, const QString& layout = QString()) {
        return exportPositivePay({account, true, QString(), QString(), layout, path(file)});
    }
    // The false flag selects by date instead; the March range 2025-03-01 to 2025-03-31 takes in
    // the checks of 03-03 and 03-04.
    PositivePayResult range(const QString& from, const QString& to, const QString& file,
                            const QString& layout = QString()) {
        return exportPositivePay({account, false, from, to, layout, path(file)});
    }
};

// A printed check, a printed check voided afterwards, one still in the queue (not issued yet),
// a deposit (not a check) and another account's check: only the first two are the bank's news.
TEST_F(PositivePayTest, EachPresetWritesItsExactBytesPrivately) {
    // 123456 cents is written as 1234.56. The comma in the payee forces the CSV field to be
    // quoted.
    const qint64 acme = check(account, QStringLiteral("2025-03-03"), QStringLiteral("Acme, Inc."),
                              123456);
    // The embedded quotes must come out doubled inside a quoted CSV field.
    const qint64 bob = check(account, QStringLiteral("2025-03-04"),
                             QStringLiteral("Bob \"Bobby\" Jones"), 5000);
    check(account, QStringLiteral("2025-03-05"), QStringLiteral("Still queued"), 700);
    addEntry(EntryInput{account, EntryType::Deposit, QStringLiteral("2025-03-05"),
                        QStringLiteral("Payroll"), QString(), QString(), 90000});
    // Printed in the same call as this account's checks, yet it must appear in neither file,
    // because the export filters by account.
    const qint64 other = makeAccount(QStringLiteral("Other"), QStringLiteral("99999999"));
    const qint64 elsewhere = check(other, QStringLiteral("2025-03-03"), QStringLiteral("X"), 1);
    markPrinted({acme, bob, elsewhere});
    // Voiding after printing turns Bob's record into a V record. It still carries its issue date
    // 03/04 and its amount.
    voidEntry(bob, QStringLiteral("torn"));

    struct Case {
        const char* layout;
        QByteArray expected;
    };
    // Both layouts are run over the same range, and a range export may repeat what was already
    // sent, so the second export finds the same two checks.
    const Case cases[] = {
        {"Plain CSV",
         "Account Number,Check Number,Issue Date,Amount,Payee,Issue/Void\r\n"
         "12345678901,1001,03/03/2025,1234.56,\"Acme, Inc.\",I\r\n"
         "12345678901,1002,03/04/2025,50.00,\"Bob \"\"Bobby\"\" Jones\",V\r\n"},
        // account 15, check number 10, cents 12, MMDDYYYY, code; the trailer counts and sums
        // every record and carries the day the file was made (the test clock's 2025-03-01).
        {"Fixed width",
         "000012345678901000000100100000012345603032025I\r\n"
         "000012345678901000000100200000000500003042025V\r\n"
         "000012345678901000000000200000012845603012025T\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // The file name comes from the layout name, for example "Plain CSV.txt".
        const QString file = path(QString::fromLatin1(c.layout) + QStringLiteral(".txt"));
        // A file of that name open to others is replaced by one that is not.
        QFile old(file);
        // A file with mode 0644 and content "old" is planted first, so the export has to replace
        // both the bytes and the mode.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ReadOther));

        const PositivePayResult r = exportPositivePay(
            {account, false, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-31"),
             QString::fromLatin1(c.layout), file});
        EXPECT_EQ(bytesOf(file), c.expected);
        // 0600 even though the file it replaced was readable by group and others.
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(r.issued, 1);
        EXPECT_EQ(r.voided, 1);
        // The total counts the voided check as well: 123456 + 5000 = 128456 cents, the same sum
        // the fixed-width trailer carries.
        EXPECT_EQ(r.totalCents, 128456);
        EXPECT_EQ(r.layout, QString::fromLatin1(c.layout));
    }
    // Only the files themselves: no partial file left beside them.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // Each export adds one audit row, so two layouts give two rows.
    EXPECT_EQ(countOf("SELECT count(*) FROM audit_log WHERE action='positive_pay_exported'"), 2);
}

// Here no layout is saved, so both since-last exports use the Plain CSV form.
TEST_F(PositivePayTest, SinceLastSendsAVoidAfterTheIssueAndNeverTheIssueAgain) {
    const qint64 a = check(account, QStringLiteral("2025-03-03"), QStringLiteral("Alice"), 100);
    const qint64 b = check(account, QStringLiteral("2025-03-04"), QStringLiteral("Bob"), 200);
    markPrinted({a, b});
    const PositivePayResult first = sinceLast(QStringLiteral("first.csv"));
    EXPECT_EQ(first.issued, 2);
    EXPECT_EQ(first.voided, 0);

    // Voiding b after its issue was sent makes b due again, this time as a void. The new check c
    // (1003) is due as an issue.
    voidEntry(b, QStringLiteral("lost in the mail"));
    const qint64 c = check(account, QStringLiteral("2025-03-10"), QStringLiteral("Carol"), 300);
    markPrinted({c});
    const PositivePayResult second = sinceLast(QStringLiteral("second.csv"));
    // a is not repeated. b's 200 cents appears as 2.00, and its payee is unquoted because it has
    // no comma or quote.
    EXPECT_EQ(bytesOf(path(QStringLiteral("second.csv"))),
              QByteArray("Account Number,Check Number,Issue Date,Amount,Payee,Issue/Void\r\n"
                         "12345678901,1002,03/04/2025,2.00,Bob,V\r\n"
                         "12345678901,1003,03/10/2025,3.00,Carol,I\r\n"));
    EXPECT_EQ(second.issued, 1);
    EXPECT_EQ(second.voided, 1);

    // Nothing new: refused, and nothing written or recorded.
    EXPECT_THROW(sinceLast(QStringLiteral("third.csv")), NothingToExportError);
    // The refusal comes before any file is created.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("third.csv"))));
    // Still the two rows from the two successful exports; the refused call added none.
    EXPECT_EQ(countOf("SELECT count(*) FROM positive_pay_exports"), 2);
    EXPECT_EQ(countOf("SELECT count(*) FROM audit_log WHERE action='positive_pay_exported'"), 2);

    // A range sent again by hand is recorded too: the next "since last" does not repeat it.
    const qint64 d = check(account, QStringLiteral("2025-04-02"), QStringLiteral("Dan"), 400);
    // Dated 2025-04-02, so the April range below picks it up.
    markPrinted({d});
    range(QStringLiteral("2025-04-01"), QStringLiteral("2025-04-30"), QStringLiteral("april.csv"));
    // d went out in the range export, so the since-last export finds nothing left to send.
    EXPECT_THROW(sinceLast(QStringLiteral("fourth.csv")), NothingToExportError);
}

// Each case saves a fixed-width copy with one field narrowed. The export then refuses and leaves
// no trace, so the next case still finds check 1001 unsent.
TEST_F(PositivePayTest, AValueLongerThanItsFieldIsRefusedNamingTheFieldAndNothingIsWritten) {
    const qint64 a = check(account, QStringLiteral("2025-03-03"), QStringLiteral("Alice"), 100);
    markPrinted({a});
    struct Case {
        const char* name;
        PositivePayFieldKind kind;
        int width;
        QString message;
    };
    const Case cases[] = {
        {"Narrow account", PositivePayFieldKind::Account, 10,
         QStringLiteral("The account number (11 digits) does not fit the Account number field (10 "
                        "characters) of the layout \"Narrow account\". Widen the field: a cut "
                        "number would match none of the checks at the bank.")},
        {"Narrow number", PositivePayFieldKind::CheckNumber, 3,
         QStringLiteral("The check number 1001 does not fit the Check number field (3 characters) "
                        "of the layout \"Narrow number\". Widen the field.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 1 is the fixed-width preset, as the digits expected at the end of this test show.
        PositivePayLayout layout = positivePayPresets().at(1);
        layout.name = QString::fromLatin1(c.name);
        // Only the field of the case's kind is narrowed: 10 characters against the 11-digit
        // account number, or 3 against the four digits of 1001.
        for (PositivePayField& f : layout.fields)
            if (f.kind == c.kind) f.width = c.width;
        // Saving accepts the narrow width; the refusal comes only when a value is formatted at
        // export.
        savePositivePayLayout(account, layout);
        const QString file = path(QStringLiteral("narrow.txt"));
        try {
            // The default layout is bypassed by naming the narrowed copy.
            sinceLast(QStringLiteral("narrow.txt"), layout.name);
            ADD_FAILURE() << "not refused";
        } catch (const UserError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        // No file at all, hidden or partial.
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // No export or item rows either, so check 1001 is still unsent for the next case and for
        // the payee export below.
        EXPECT_EQ(countOf("SELECT count(*) FROM positive_pay_exports"), 0);
        EXPECT_EQ(countOf("SELECT count(*) FROM positive_pay_items"), 0);
    }
    // The payee alone is cut: banks match numbers and amounts whole, a payee by its start.
    PositivePayLayout payee = positivePayPresets().at(1);
    // A payee field 3 characters wide is appended after the code field.
    payee.name = QStringLiteral("With payee");
    payee.fields << PositivePayField{PositivePayFieldKind::Payee, QString(), 3};
    savePositivePayLayout(account, payee);
    // Not refused: "Alice" is cut to "Ali". The amount of 100 cents fills 12 digits as
    // 000000000100.
    sinceLast(QStringLiteral("payee.txt"), payee.name);
    EXPECT_TRUE(bytesOf(path(QStringLiteral("payee.txt")))
                    .startsWith("000012345678901000000100100000000010003032025IAli\r\n"));
}

// Making the final audit insert fail shows that the file and the export records stand or fall
// together.
TEST_F(PositivePayTest, ARecordThatCannotBeWrittenLeavesNoFile) {
    const qint64 a = check(account, QStringLiteral("2025-03-03"), QStringLiteral("Alice"), 100);
    markPrinted({a});
    // The trigger aborts only the positive_pay_exported insert, so every earlier step of the
    // export runs as usual.
    dbExecute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON audit_log WHEN "
                             "NEW.action='positive_pay_exported' BEGIN "
                             "SELECT RAISE(ABORT, 'disk I/O error'); END"));
    EXPECT_THROW(sinceLast(QStringLiteral("file.csv")), std::exception);
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(countOf("SELECT count(*) FROM positive_pay_exports"), 0);
    EXPECT_EQ(countOf("SELECT count(*) FROM positive_pay_items"), 0);
}

// Every refusal must be a UserError with exactly these words and must leave no file, saved layout
// or export row behind.
TEST_F(PositivePayTest, RangesAndLayoutsAreCheckedBeforeAnythingIsWritten) {
    const qint64 a = check(account, QStringLiteral("2025-03-03"), QStringLiteral("Alice"), 100);
    markPrinted({a});
    struct Case {
        const char* name;
        std::function<void()> call;
        QString message;
    };
    // Index 0 is the Plain CSV preset.
    PositivePayLayout noAmount = positivePayPresets().at(0);
    noAmount.name = QStringLiteral("Mine");
    noAmount.fields.removeIf(
        [](const PositivePayField& f) { return f.kind == PositivePayFieldKind::Amount; });
    PositivePayLayout badDate = positivePayPresets().at(0);
    badDate.name = QStringLiteral("Mine");
    // Not one of the formats listed in the expected message, so saving is refused.
    badDate.dateFormat = QStringLiteral("DD.MM.YYYY");
    // Name order matters: "preset's name" passes "plain csv" in lower case, and the refusal names
    // "Plain CSV", so preset names are matched without regard to case.
    const Case cases[] = {
        {"not a day", [&] { range("2025-02-30", "2025-03-31", "f"); },
         QStringLiteral("Enter a valid date")},
        {"backwards", [&] { range("2025-03-31", "2025-03-01", "f"); },
         QStringLiteral("The range ends before it starts")},
        {"empty range", [&] { range("2025-05-01", "2025-05-31", "f"); },
         QStringLiteral("No checks of Operating were issued or voided from 2025-05-01 to "
                        "2025-05-31")},
        {"unknown layout", [&] { sinceLast("f", "Bank of Nowhere"); },
         QStringLiteral("No Positive Pay layout named \"Bank of Nowhere\"")},
        {"preset's name", [&] {
             PositivePayLayout l = positivePayPresets().at(0);
             l.name = QStringLiteral("plain csv");
             savePositivePayLayout(account, l);
         },
         QStringLiteral("\"Plain CSV\" is a ready layout and stays as it ships; save your copy "
                        "under a name of its own.")},
        {"no amount", [&] { savePositivePayLayout(account, noAmount); },
         QStringLiteral("The layout \"Mine\" needs a Check number and an Amount field: the bank "
                        "matches every check on both.")},
        {"date format", [&] { savePositivePayLayout(account, badDate); },
         QStringLiteral("The layout \"Mine\" needs a date format of MMDDYY, MMDDYYYY, YYYYMMDD, "
                        "YYYY-MM-DD or MM/DD/YYYY.")},
    };
    // A call that returns normally is reported as a failure; any error other than UserError
    // escapes and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "not refused";
        } catch (const UserError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
    }
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // None of the three refused save attempts stored a layout.
    EXPECT_TRUE(savedPositivePayLayouts(account).isEmpty());
    EXPECT_EQ(countOf("SELECT count(*) FROM positive_pay_exports"), 0);
}

// A saved copy reads back as it was edited, and every option shows in the file: tab separator,
// every cell quoted, no header, YYYYMMDD dates, words for the codes, LF line ends, a trailer.
TEST_F(PositivePayTest, AnEditedCopyIsSavedPerAccountAndDrivesTheFile) {
    // Payee "Alice" is 100 cents and "Bob" is 123400 cents.
    const qint64 a = check(account, QStringLiteral("2025-03-03"), QStringLiteral("Alice"), 100);
    const qint64 b = check(account, QStringLiteral("2025-12-31"), QStringLiteral("Bob"), 123400);
    markPrinted({a, b});
    // Voided with an empty reason after printing, so Alice's line carries the void code.
    voidEntry(a, QString());
    PositivePayLayout mine = positivePayPresets().at(0);
    mine.name = QStringLiteral("My bank");
    mine.separator = QStringLiteral("\t");
    mine.quoting = QStringLiteral("all");
    mine.headerRow = false;
    mine.dateFormat = QStringLiteral("YYYYMMDD");
    mine.issueCode = QStringLiteral("ISSUE");
    mine.voidCode = QStringLiteral("VOID");
    mine.lineEnd = QStringLiteral("lf");
    // The first field is the constant text "D" with width 0. The check number is 8 wide and padded
    // with "0", which turns 1001 into 00001001.
    mine.fields = {{PositivePayFieldKind::Text, QString(), 0, QStringLiteral(" "), false,
                    QStringLiteral("D")},
                   {PositivePayFieldKind::Routing},
                   {PositivePayFieldKind::CheckNumber, QString(), 8, QStringLiteral("0"), true},
                   {PositivePayFieldKind::Amount},
                   {PositivePayFieldKind::IssueDate},
                   {PositivePayFieldKind::Code}};
    // The trailer writes "T", the record count 2 and the total 100 + 123400 = 123500 cents as
    // 1235.00, which counts the voided check too.
    mine.trailer = {{PositivePayFieldKind::Text, QString(), 0, QStringLiteral(" "), false,
                     QStringLiteral("T")},
                    {PositivePayFieldKind::Count},
                    {PositivePayFieldKind::Total}};
    savePositivePayLayout(account, mine);
    const QList<PositivePayLayout> saved = savedPositivePayLayouts(account);
    ASSERT_EQ(saved.size(), 1);
    // The JSON form is compared, so every field and option must survive the round trip through
    // storage.
    EXPECT_EQ(positivePayLayoutJson(saved[0]), positivePayLayoutJson(mine));
    // Saved for this account only.
    const qint64 other = makeAccount(QStringLiteral("Other"), QStringLiteral("99999999"));
    // The other account is made after the save, and it still has no layouts.
    EXPECT_TRUE(savedPositivePayLayouts(other).isEmpty());

    // The account's first saved layout is its default.
    sinceLast(QStringLiteral("mine.tsv"));
    // Quoting "all" wraps every cell, the trailer's included, and each line ends in a bare LF.
    EXPECT_EQ(bytesOf(path(QStringLiteral("mine.tsv"))),
              QByteArray("\"D\"\t\"021000021\"\t\"00001001\"\t\"1.00\"\t\"20250303\"\t\"VOID\"\n"
                         "\"D\"\t\"021000021\"\t\"00001002\"\t\"1234.00\"\t\"20251231\"\t"
                         "\"ISSUE\"\n"
                         "\"T\"\t\"2\"\t\"1235.00\"\n"));
}

}  // namespace
}  // namespace tallivo
