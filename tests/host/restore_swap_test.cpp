/*
 * Tests the start-up step that moves a staged restore database into place and installs its pending
 * key as the master key. Each fixture test builds real migrated databases in a temporary config
 * directory, seeds the in-memory credential store, calls runRestoreSwap, then checks the outcome
 * and message, which marker each file holds, which keys the store keeps, and that no journal or
 * stray replaced file is left. Injected SwapFileOps make renames fail on chosen calls.
 * FileCredentialStore keeps keys on disk, so a child process killed at each swap step can be
 * followed by further starts in the parent, which check that the data in use matches the stored
 * key.
 */
#include "host/restore_swap.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "core/crypto/primitives.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/platform/errors.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

// Item names in the credential store: the master key, and the pending key the staged database is
// expected to open with.
const QString kMaster = QString::fromLatin1(kMasterKeyAccount);
const QString kPending = QString::fromLatin1(kPendingMasterKeyAccount);
// Both keys are 64 hex digits, which fromHex turns into 32 bytes; they differ, so a number sealed
// under one does not open under the other.
const QString kOldKey = QString(64, QLatin1Char('1'));
const QString kNewKey = QStringLiteral("0123456789abcdef").repeated(4);

// Seals a number as base64 of a random IV followed by the AES-GCM output, the layout decrypt below
// splits apart; a fresh IV each call makes two seals of the same number differ.
QString encrypt(const QString& keyHex, const QString& number) {
    const QByteArray iv = crypto::randomBytes(crypto::kGcmIvBytes);
    const QByteArray sealed =
        iv + crypto::aesGcmEncrypt(QByteArray::fromHex(keyHex.toLatin1()), iv, number.toUtf8());
    return QString::fromLatin1(sealed.toBase64());
}

// Returns nullopt when the key does not open the value, so comparing the result with the expected
// text also checks that the key matches the data.
std::optional<QString> decrypt(const QString& keyHex, const QString& b64) {
    const QByteArray raw = QByteArray::fromBase64(b64.toLatin1());
    // The first kGcmIvBytes bytes are the IV and the rest is the sealed text, mirroring encrypt.
    const auto plain =
        crypto::aesGcmDecrypt(QByteArray::fromHex(keyHex.toLatin1()), raw.left(crypto::kGcmIvBytes),
                              raw.mid(crypto::kGcmIvBytes));
    if (!plain) return std::nullopt;
    return QString::fromUtf8(*plain);
}

// The assertion streams SQLite's error text so a failing statement says why; being a fatal
// assertion, it leaves only this helper, not the calling test.
void exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << err;
}

// A real Tallivo database (every migration applied) with a marker setting and one account whose
// number is encrypted under `keyHex` (none when keyHex is empty).
void makeDatabase(const QString& path, const QString& marker, const QString& keyHex) {
    // Removes any earlier file with its -wal and -shm companions first, so when loops reuse a path
    // a stale log is never replayed into the new database.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
    {
        // The inner scope closes Database before the raw handle below opens the same file.
        Database db(path);
        // Applies every migration, so the file passes the swap's check for Tallivo data.
        migrate(db);
        db.execute(QStringLiteral("INSERT INTO settings(key, value) VALUES('marker', $1)"),
                   {marker});
        // With an empty key the accounts table stays empty, which the no-key-check test relies on.
        if (!keyHex.isEmpty())
            db.execute(QStringLiteral("INSERT INTO accounts(name, holder_name, bank_name, "
                                      "routing_number, account_number_enc, account_last4) "
                                      "VALUES('Main', 'Pat Doe', 'First Bank', '021000021', $1, "
                                      "'mber')"),
                       {encrypt(keyHex, marker + QStringLiteral("-number"))});
    }
    // Folded into the file: the swap never sees a log that is not one of its cases.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
    // Set after the Database object has closed, DELETE mode leaves the single .db file as the
    // whole database.
    exec(raw, QStringLiteral("PRAGMA journal_mode=DELETE"));
    sqlite3_close(raw);
}

// A sound SQLite file that is not Tallivo's.
void makeForeignDatabase(const QString& path) {
    // It even has an accounts table with an account_number_enc column, so its refusal cannot rest
    // on that column alone.
    QFile::remove(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    exec(db, QStringLiteral("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                            "CREATE TABLE accounts(id INTEGER PRIMARY KEY, "
                            "account_number_enc TEXT); INSERT INTO notes(body) VALUES('hello');"));
    sqlite3_close(db);
}

QString query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // Closed even after a failed open, since the open can still hand back a handle.
        sqlite3_close(db);
        return QStringLiteral("<cannot open>");
    }
    QString out = QStringLiteral("<none>");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}
// Reads the settings value makeDatabase wrote, current or staged, which tells the two databases
// apart after renames.
QString marker(const QString& path) {
    return query(path, "SELECT value FROM settings WHERE key='marker'");
}
// The sealed number of the lowest-id account, for decrypt to try a key on.
QString storedNumber(const QString& path) {
    return query(path, "SELECT account_number_enc FROM accounts ORDER BY id LIMIT 1");
}

// A missing file reads as the text <missing>, which FileCredentialStore's load then parses into an
// empty JSON object, so an absent key file is an empty store.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// A credential store kept in a file, so it outlives a process killed part-way through a swap.
class FileCredentialStore final : public CredentialStore {
public:
    explicit FileCredentialStore(QString path) : path_(std::move(path)) {}
    // An absent account gives nullopt; a present one comes back as its JSON string.
    std::optional<QString> read(const QString& account) override {
        check();
        const QJsonObject o = load();
        if (!o.contains(account)) return std::nullopt;
        return o.value(account).toString();
    }
    void write(const QString& account, const QString& value) override {
        check();
        // failWrites refuses writes only, not reads or removes, with a CredentialError of the
        // default kind, which the swap treats as a failure rather than a wait.
        if (failWrites) throw CredentialError(QStringLiteral("The keychain refused the change"));
        QJsonObject o = load();
        o.insert(account, value);
        save(o);
    }
    // Removing an account that is absent just rewrites the same contents.
    void remove(const QString& account) override {
        check();
        QJsonObject o = load();
        o.remove(account);
        save(o);
    }
    // Writes made before this is set go through, so a test seeds its keys first and only then
    // turns refusal on.
    bool failWrites = false;
    /// When set, the store is locked or unreachable with this reason.
    std::optional<QString> unavailable;

private:
    // Called first by read, write and remove alike, so a store marked unavailable answers nothing
    // at all.
    void check() const {
        if (unavailable) throw CredentialError(*unavailable, CredentialFailure::Unavailable);
    }
    // Each call reloads the whole file, so changes made by another process, such as a killed
    // child, are seen.
    QJsonObject load() const { return QJsonDocument::fromJson(readAll(path_)).object(); }
    void save(const QJsonObject& o) const {
        // QSaveFile writes a temporary file and replaces the store only on commit, so a process
        // killed mid-write leaves the old contents whole.
        QSaveFile f(path_);
        if (!f.open(QIODevice::WriteOnly)) throw CredentialError(QStringLiteral("cannot write"));
        f.write(QJsonDocument(o).toJson());
        f.commit();
    }
    QString path_;
};

// Every test gets its own TestEnv, with a config directory, an in-memory credential store, a
// settable clock and a host reading the same store.
class SwapTest : public ::testing::Test {
public:
    void SetUp() override {
        QDir().mkpath(env.configDir());
        // These seconds, 1767225600, are the suffix tests expect in
        // tallivo.replaced-1767225600.db.
        env.clock.now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);  // 2026-01-01
    }
    // Resolves a bare file name inside the config directory.
    QString file(const QString& name) const { return QDir(env.configDir()).filePath(name); }
    void write(const QString& name, const QByteArray& content) const {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    bool exists(const QString& name) const { return QFileInfo::exists(file(name)); }
    // Matches replaced databases and their companions alike, so an empty list means no file was
    // left renamed aside.
    QStringList replacedFiles() const {
        return QDir(env.configDir()).entryList({QStringLiteral("tallivo.replaced-*")});
    }
    // The usual pair: the database in use under the old key, a staged one under the new key.
    void stage() {
        // Overwrites both files and both items each call, so loops can call stage() again every
        // round from the same starting point.
        makeDatabase(file(QStringLiteral("tallivo.db")), QStringLiteral("current"), kOldKey);
        makeDatabase(file(QStringLiteral("restore-staged.db")), QStringLiteral("staged"), kNewKey);
        env.credentials.items[kMaster] = kOldKey;
        env.credentials.items[kPending] = kNewKey;
    }
    // Passing ops lets a test replace single file operations; by default the real ones run.
    SwapResult swap(const SwapFileOps& ops = systemSwapFileOps()) {
        return runRestoreSwap(env.paths, env.credentials, env.clock, ops);
    }
    // Checks that a swap that did not go through left the old data and old master key in place and
    // removed its journal.
    void expectUnchanged(const SwapResult& r) {
        EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
        EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
        // A file that is not Tallivo's (an empty one is an empty SQLite database) has its own
        // refusal; every other one says the data is unchanged.
        if (r.message != QLatin1String(kNotTallivoData)) {
            EXPECT_TRUE(
                r.message.startsWith(QStringLiteral("The restore could not be completed: ")))
                << r.message.toStdString();
            EXPECT_TRUE(r.message.endsWith(QStringLiteral(". Your data is unchanged.")))
                << r.message.toStdString();
        }
        EXPECT_FALSE(exists(QString::fromLatin1(kSwapJournalName)));
    }

    test::TestEnv env;
};

}  // namespace

// The full success path: the staged database takes the live name, the old one is renamed with the
// clock's seconds, the live log and index go, and the pending key becomes the master key.
TEST_F(SwapTest, StagedFileAndValidKeyReplaceTheDatabaseAndTheMasterKey) {
    stage();
    // An empty log and a non-empty index beside the live database; after the swap neither may
    // remain under the live name.
    write(QStringLiteral("tallivo.db-wal"), "");
    write(QStringLiteral("tallivo.db-shm"), "shm");

    const SwapResult r = swap();
    EXPECT_EQ(r.outcome, SwapOutcome::Swapped);
    EXPECT_EQ(r.message, QString());

    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.replaced-1767225600.db"))),
              QStringLiteral("current"));
    EXPECT_FALSE(exists(QStringLiteral("tallivo.db-wal")));
    EXPECT_FALSE(exists(QStringLiteral("tallivo.db-shm")));
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
    EXPECT_FALSE(exists(QString::fromLatin1(kSwapJournalName)));
    // Read through the host, so the new key is what the rest of the app would see.
    EXPECT_EQ(env.host->masterKey(), kNewKey);
    EXPECT_EQ(env.credentials.items.count(kPending), 0u);
    // The new key opening the staged number shows that data and key in use belong together.
    EXPECT_EQ(decrypt(kNewKey, storedNumber(file(QStringLiteral("tallivo.db")))),
              QStringLiteral("staged-number"));
}

// Committed work of a database that was not closed cleanly sits in its write-ahead log; moving
// it aside without the log would lose that work.
TEST_F(SwapTest, TheReplacedDatabaseKeepsItsWriteAheadLog) {
    stage();
    // The log must follow its database to the replaced name with -wal appended.
    write(QStringLiteral("tallivo.db-wal"), "log of the replaced database");
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(readAll(file(QStringLiteral("tallivo.replaced-1767225600.db-wal"))),
              "log of the replaced database");
    EXPECT_FALSE(exists(QStringLiteral("tallivo.db-wal")));
}

TEST_F(SwapTest, StagedFileWithoutAUsableKeyIsDeletedAndNothingElseChanges) {
    // Four pending values the swap rejects: no item, the right digits in upper case, one digit
    // short at 63, and an empty string.
    const std::optional<QString> pendings[] = {
        std::nullopt,
        kNewKey.toUpper(),
        kNewKey.left(63),
        QString(),
    };
    for (const auto& pending : pendings) {
        stage();
        write(QStringLiteral("tallivo.db-wal"), "wal");
        // Erased before the optional one is written, so the nullopt case leaves no pending item at
        // all.
        env.credentials.items.erase(kPending);
        if (pending) env.credentials.items[kPending] = *pending;

        const SwapResult r = swap();
        EXPECT_EQ(r.outcome, SwapOutcome::Discarded);
        expectUnchanged(r);
        EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
        // A discard leaves the live log untouched, unlike a swap, which moves it aside.
        EXPECT_EQ(readAll(file(QStringLiteral("tallivo.db-wal"))), "wal");
        EXPECT_TRUE(replacedFiles().isEmpty());
    }
}

// A keychain that cannot answer has said nothing about the pending key: the staged pair waits.
TEST_F(SwapTest, ALockedOrUnreachableKeychainKeepsTheStagedPairForTheNextStart) {
    // Each case breaks the store one way; all three, a plain error included, lead to Deferred
    // rather than Discarded.
    struct Case {
        const char* what;
        std::function<void(InMemoryCredentialStore&)> breakIt;
    };
    const Case cases[] = {
        {"locked",
         [](InMemoryCredentialStore& s) {
             s.unavailableWith = QStringLiteral("the keyring is locked");
         }},
        {"no bus",
         [](InMemoryCredentialStore& s) {
             s.unavailableWith = QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY");
         }},
        {"error", [](InMemoryCredentialStore& s) { s.failWith = QStringLiteral("timed out"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each round with a store that answers.
        env.credentials.failWith.reset();
        env.credentials.unavailableWith.reset();
        stage();
        c.breakIt(env.credentials);
        const SwapResult r = swap();
        EXPECT_EQ(r.outcome, SwapOutcome::Deferred);
        EXPECT_EQ(r.message, QString::fromLatin1(kSwapWaitsForKeychain));
        // detail carries the store's own reason while message stays the fixed waiting text.
        EXPECT_FALSE(r.detail.isEmpty());
        EXPECT_EQ(marker(file(QStringLiteral("restore-staged.db"))), QStringLiteral("staged"));
        EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
        // The pending key must survive the wait; without it the staged data could never be opened
        // on a later start.
        EXPECT_EQ(env.credentials.items.at(kPending), kNewKey);
        EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
        EXPECT_TRUE(replacedFiles().isEmpty());

        // Once it answers, the restore finishes.
        env.credentials.failWith.reset();
        // With the store answering again, the same staged pair now swaps.
        env.credentials.unavailableWith.reset();
        EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
        EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
        EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
        // Clears replaced files so the next round's empty-list check starts clean.
        for (const QString& f : replacedFiles()) QFile::remove(file(f));
    }
}

// A sound SQLite file without Tallivo's tables is not a restore: it would be migrated into an
// empty Tallivo database and the key of the data in use replaced.
TEST_F(SwapTest, AStagedDatabaseThatIsNotTallivosIsRefused) {
    stage();
    // Only the staged file is replaced; the store still holds a valid pending key, so the refusal
    // comes from the file's contents alone.
    makeForeignDatabase(file(QStringLiteral("restore-staged.db")));
    // Companions of the foreign file must be removed with it.
    write(QStringLiteral("restore-staged.db-wal"), "log");
    write(QStringLiteral("restore-staged.db-shm"), "index");
    const SwapResult r = swap();
    EXPECT_EQ(r.outcome, SwapOutcome::Discarded);
    EXPECT_EQ(r.message, QStringLiteral("This backup does not hold Tallivo data."));
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
    EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
    // The pending key is dropped with the refused file rather than kept for a later start.
    EXPECT_EQ(env.credentials.items.count(kPending), 0u);
    for (const char* name : {"restore-staged.db", "restore-staged.db-wal", "restore-staged.db-shm",
                             kSwapJournalName})
        EXPECT_FALSE(exists(QString::fromLatin1(name))) << name;
    // The data in use still passes the check that refused the staged file; an empty result means
    // no problem was found.
    EXPECT_EQ(tallivoDataProblem(file(QStringLiteral("tallivo.db"))), QString());
}

// A staged file discarded for any reason goes with its companion files.
TEST_F(SwapTest, DiscardingTheStagedDatabaseRemovesItsCompanions) {
    stage();
    // With no pending key the staged file is discarded, which here exercises removal of its log
    // and index.
    env.credentials.items.erase(kPending);
    write(QStringLiteral("restore-staged.db-wal"), "log");
    write(QStringLiteral("restore-staged.db-shm"), "index");
    EXPECT_EQ(swap().outcome, SwapOutcome::Discarded);
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db-wal")));
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db-shm")));
}

// A staged file that is not a sound database, or whose numbers the pending key does not open,
// never replaces the data in use, and the key that came with it is not installed.
TEST_F(SwapTest, ADamagedOrMismatchedStagedFileIsDiscardedWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(SwapTest&)> damage;
    };
    // Five ways the staged file can be unusable: plain text, zero bytes, its first half only,
    // bytes overwritten past its start, and a sound database sealed under a third key.
    const Case cases[] = {
        {"text",
         [](SwapTest& t) { t.write(QStringLiteral("restore-staged.db"), "just some text"); }},
        {"empty", [](SwapTest& t) { t.write(QStringLiteral("restore-staged.db"), ""); }},
        {"truncated",
         [](SwapTest& t) {
             // Reads the file stage() just built, then keeps only its first half.
             const QByteArray whole = readAll(t.file(QStringLiteral("restore-staged.db")));
             t.write(QStringLiteral("restore-staged.db"), whole.left(whole.size() / 2));
         }},
        {"corrupted page",
         [](SwapTest& t) {
             QByteArray whole = readAll(t.file(QStringLiteral("restore-staged.db")));
             // Leaves the first 4196 bytes as written and overwrites every seventh byte after
             // them.
             for (qsizetype i = 4096 + 100; i < whole.size(); i += 7) whole[i] = char(0x5a);
             t.write(QStringLiteral("restore-staged.db"), whole);
         }},
        {"other key",
         [](SwapTest& t) {
             // Sixty-four sevens differ from kNewKey, so the pending key cannot open this file's
             // account number.
             makeDatabase(t.file(QStringLiteral("restore-staged.db")), QStringLiteral("staged"),
                          QString(64, QLatin1Char('7')));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // stage() rebuilds both files each round, undoing the previous case's damage.
        stage();
        c.damage(*this);
        const SwapResult r = swap();
        EXPECT_EQ(r.outcome, SwapOutcome::Discarded);
        expectUnchanged(r);
        // An empty file is an empty SQLite database: intact, but not Tallivo's.
        EXPECT_EQ(r.message == QLatin1String(kNotTallivoData),
                  std::strcmp(c.what, "empty") == 0)
            << r.message.toStdString();
        EXPECT_FALSE(exists(QStringLiteral("restore-staged.db")));
        // Every discard also removes the pending item.
        EXPECT_EQ(env.credentials.items.count(kPending), 0u);
        EXPECT_TRUE(replacedFiles().isEmpty());
    }
}

TEST_F(SwapTest, AStagedDatabaseWithoutAccountNumbersNeedsNoKeyCheck) {
    stage();
    // With an empty key no account row is written, so there is no sealed number to try the pending
    // key on, and the swap still goes through.
    makeDatabase(file(QStringLiteral("restore-staged.db")), QStringLiteral("staged"), QString());
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
}

TEST_F(SwapTest, WithNoCurrentDatabaseTheStagedFileBecomesItAndNothingIsReplaced) {
    makeDatabase(file(QStringLiteral("restore-staged.db")), QStringLiteral("staged"), kNewKey);
    // No live database and no master item: the swap still installs the pending key.
    env.credentials.items[kPending] = kNewKey;
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
    // Nothing held the live name, so nothing is renamed aside.
    EXPECT_TRUE(replacedFiles().isEmpty());
    EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
}

TEST_F(SwapTest, NothingStagedLeavesEverythingAlone) {
    makeDatabase(file(QStringLiteral("tallivo.db")), QStringLiteral("current"), kOldKey);
    // A pending item with no staged file is left in place, as is the master key.
    env.credentials.items[kPending] = kNewKey;
    env.credentials.items[kMaster] = kOldKey;
    const SwapResult r = swap();
    EXPECT_EQ(r.outcome, SwapOutcome::NothingStaged);
    EXPECT_EQ(r.message, QString());
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
    EXPECT_EQ(env.credentials.items.at(kPending), kNewKey);
    EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
}

// A log or index of a staged file that is gone would be replayed into the next restore staged
// under that name; with no swap part-way, the start removes them.
TEST_F(SwapTest, CompanionsOfAStagedFileThatIsGoneAreRemoved) {
    makeDatabase(file(QStringLiteral("tallivo.db")), QStringLiteral("current"), kOldKey);
    env.credentials.items[kMaster] = kOldKey;
    // A log and index for the staged name with no staged database beside them.
    write(QStringLiteral("restore-staged.db-wal"), "log");
    write(QStringLiteral("restore-staged.db-shm"), "index");
    // Still NothingStaged: removing the orphans is not reported as a swap.
    EXPECT_EQ(swap().outcome, SwapOutcome::NothingStaged);
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db-wal")));
    EXPECT_FALSE(exists(QStringLiteral("restore-staged.db-shm")));
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
}

TEST_F(SwapTest, ClockBefore1970CountsAsZeroSeconds) {
    // A clock before 1970 gives negative seconds since the epoch; the replaced name uses 0
    // instead.
    env.clock.now = QDateTime(QDate(1960, 5, 1), QTime(0, 0), Qt::UTC);
    stage();
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.replaced-0.db"))), QStringLiteral("current"));
}

// Two swaps within one second never put one replaced database over another.
TEST_F(SwapTest, ReplacedNamesNeverCollide) {
    // The names a swap at the fixed clock second would try first are already taken, so the swap
    // steps past -2 to -3.
    write(QStringLiteral("tallivo.replaced-1767225600.db"), "earlier");
    write(QStringLiteral("tallivo.replaced-1767225600-2.db"), "earlier too");
    stage();
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(readAll(file(QStringLiteral("tallivo.replaced-1767225600.db"))), "earlier");
    EXPECT_EQ(readAll(file(QStringLiteral("tallivo.replaced-1767225600-2.db"))), "earlier too");
    // Earlier files keep their contents and the old data lands under the first free suffix.
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.replaced-1767225600-3.db"))),
              QStringLiteral("current"));
}

// A rename that fails is reported and undone; it never turns into a copy.
TEST_F(SwapTest, AFailedRenameLeavesTheDataInUseAndKeepsTheStagedPair) {
    // Fails the first rename in one round and the second in the next; every other call uses the
    // real operation.
    for (int failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        // Removes replaced files left by the earlier round so this round's empty-list check means
        // something.
        for (const QString& f : replacedFiles()) QFile::remove(file(f));
        stage();
        int calls = 0;
        SwapFileOps ops = systemSwapFileOps();
        // The real rename, kept so every call except the failing one passes through to it.
        const auto real = ops.rename;
        ops.rename = [&](const QString& from, const QString& to) {
            // The injected rename returns an errno value; ENOSPC is the error whose text the
            // message must carry.
            return ++calls == failing ? ENOSPC : real(from, to);
        };
        const SwapResult r = swap(ops);
        EXPECT_EQ(r.outcome, SwapOutcome::Failed);
        expectUnchanged(r);
        // strerror's text for the injected error, converted from the local encoding as the message
        // would be.
        EXPECT_TRUE(r.message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        EXPECT_EQ(marker(file(QStringLiteral("restore-staged.db"))), QStringLiteral("staged"));
        EXPECT_EQ(env.credentials.items.at(kPending), kNewKey);
        // The failed step is undone, so no replaced file remains.
        EXPECT_TRUE(replacedFiles().isEmpty());

        // The next start tries again and succeeds.
        EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
        // The retry runs with the real operations, since swap() is called without ops.
        EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
        EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
    }
}

// The restored database must not stay in use under the old key: when the key cannot be stored
// the renames are undone.
TEST_F(SwapTest, AKeychainThatRefusesTheKeyLeavesTheDataInUse) {
    // A file-backed store whose writes can be refused after the keys are seeded.
    const QString keys = QDir(env.root.path()).filePath(QStringLiteral("keys.json"));
    FileCredentialStore store(keys);
    makeDatabase(file(QStringLiteral("tallivo.db")), QStringLiteral("current"), kOldKey);
    makeDatabase(file(QStringLiteral("restore-staged.db")), QStringLiteral("staged"), kNewKey);
    store.write(kMaster, kOldKey);
    store.write(kPending, kNewKey);
    // Set only after seeding, so both items are in place when the swap runs.
    store.failWrites = true;

    // Uses the default file ops and this store instead of the fixture's in-memory one.
    const SwapResult r = runRestoreSwap(env.paths, store, env.clock);
    EXPECT_EQ(r.outcome, SwapOutcome::Failed);
    EXPECT_TRUE(r.message.contains(QStringLiteral("The keychain refused the change")));
    EXPECT_TRUE(r.message.endsWith(QStringLiteral("Your data is unchanged.")));
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("current"));
    EXPECT_EQ(marker(file(QStringLiteral("restore-staged.db"))), QStringLiteral("staged"));
    // Reads still work with failWrites set, so the items can be checked afterwards.
    EXPECT_EQ(store.read(kMaster), kOldKey);
    EXPECT_EQ(store.read(kPending), kNewKey);
    EXPECT_TRUE(replacedFiles().isEmpty());
    EXPECT_FALSE(exists(QString::fromLatin1(kSwapJournalName)));
}

TEST_F(SwapTest, AnUnresolvableConfigDirSkipsTheSwap) {
    // AppPaths whose configDir throws; the swap must report NoConfigDir instead of letting the
    // UserError out.
    struct NoConfig final : AppPaths {
        QString configDir() const override { throw UserError("No App config path was found!"); }
        QString tempDir() const override { return QString(); }
        QString resourceDir() const override { return QString(); }
    } paths;
    EXPECT_EQ(runRestoreSwap(paths, env.credentials, env.clock).outcome, SwapOutcome::NoConfigDir);
}

// Runs only inside the child processes of SwapKilled.AfterEachStepTheNextStartMatchesDataAndKey.
TEST(SwapChild, Run) {
    // The parent passes its temporary directory here; with none set, a normal test run skips this
    // test.
    const QString dir = qEnvironmentVariable("TALLIVO_SWAP_CHILD_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    // Points at the config directory the parent prepared.
    test::TempPaths paths;
    paths.config = QDir(dir).filePath(QStringLiteral("config"));
    // The same key file the parent seeded, so the parent sees whatever the child wrote before it
    // was killed.
    FileCredentialStore store(QDir(dir).filePath(QStringLiteral("keys.json")));
    test::FixedClock clock;
    // The kill step comes from TALLIVO_KILL_AT_SWAP_STEP, so the child is expected to die inside
    // this call.
    runRestoreSwap(paths, store, clock);
}

// The state the store is in at the start after a kill.
enum class Store { Available, Locked, NoBus, PendingMissing };
// Label for SCOPED_TRACE; the final return is reached only by a value outside the enum.
const char* storeName(Store s) {
    switch (s) {
        case Store::Available:
            return "available";
        case Store::Locked:
            return "locked";
        case Store::NoBus:
            return "no bus";
        case Store::PendingMissing:
            return "pending item missing";
    }
    return "";
}

// Every kill point of the swap, followed by a start with the keychain in each state, then (for
// a keychain that could not answer) one more start once it answers. After every start the
// database in use is wholly the old data or wholly the restored data; once the keychain has
// answered, the stored master key opens its account numbers.
TEST(SwapKilled, AfterEachStepAndEveryKeychainStateTheDataInUseMatchesTheStoredKey) {
    // Skips itself inside a child so the child runs only SwapChild.Run.
    if (!qEnvironmentVariable("TALLIVO_SWAP_CHILD_DIR").isEmpty()) GTEST_SKIP();
    // Seven kill points times four keychain states: 28 runs, each in its own temporary directory.
    for (int step = 1; step <= 7; ++step) {
        for (Store state : {Store::Available, Store::Locked, Store::NoBus, Store::PendingMissing}) {
            SCOPED_TRACE(QStringLiteral("killed after step %1, then the keychain %2")
                             .arg(step)
                             .arg(QString::fromLatin1(storeName(state)))
                             .toStdString());
            QTemporaryDir work;
            const QDir config(work.filePath(QStringLiteral("config")));
            QDir().mkpath(config.path());
            // A fresh pair for every run, with an empty live log beside the old database.
            makeDatabase(config.filePath(QStringLiteral("tallivo.db")), QStringLiteral("current"),
                         kOldKey);
            {
                QFile wal(config.filePath(QStringLiteral("tallivo.db-wal")));
                ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
            }
            makeDatabase(config.filePath(QStringLiteral("restore-staged.db")),
                         QStringLiteral("staged"), kNewKey);
            // The key file sits beside config, at the path the child opens.
            FileCredentialStore store(work.filePath(QStringLiteral("keys.json")));
            store.write(kMaster, kOldKey);
            store.write(kPending, kNewKey);

            QProcess child;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("TALLIVO_SWAP_CHILD_DIR"), work.path());
            // Tells the swap in the child after which step to kill itself.
            e.insert(QStringLiteral("TALLIVO_KILL_AT_SWAP_STEP"), QString::number(step));
            // The filter travels in the environment and picks the one test the relaunched runner
            // runs.
            e.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("SwapChild.Run"));
            child.setProcessEnvironment(e);
            child.setStandardOutputFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(), QStringList{});
            ASSERT_TRUE(child.waitForFinished(30000));
            // A normal exit would mean the kill point was never reached.
            ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "not killed at step " << step;

            // The test counts a kill at step 5 or later as coming after the pending key became the
            // master key.
            const bool keyWasInstalled = step >= 5;
            // Each state is applied to the key file after the kill, as the keychain would be found
            // at the next start.
            if (state == Store::PendingMissing) store.remove(kPending);
            if (state == Store::Locked) store.unavailable = QStringLiteral("the keyring is locked");
            if (state == Store::NoBus)
                store.unavailable =
                    QStringLiteral("there is no desktop session bus to reach the keyring on");

            test::TempPaths paths;
            paths.config = config.path();
            test::FixedClock clock;
            const QString live = config.filePath(QStringLiteral("tallivo.db"));
            // The live database must be wholly one of the two; a missing file reads as <cannot
            // open> and fails this check too.
            const auto wholeDatabase = [&] {
                const QString m = marker(live);
                EXPECT_TRUE(m == QLatin1String("current") || m == QLatin1String("staged"))
                    << m.toStdString();
            };

            // The next start.
            SwapResult r = runRestoreSwap(paths, store, clock);
            wholeDatabase();
            // A store that could not answer gets one more start once it answers again.
            if (store.unavailable) {
                if (step == 7) {
                    // After the last step nothing is staged any more, so the locked store has
                    // nothing to defer.
                    EXPECT_EQ(r.outcome, SwapOutcome::NothingStaged);
                } else {
                    EXPECT_EQ(r.outcome, SwapOutcome::Deferred) << r.message.toStdString();
                    EXPECT_EQ(r.message, QString::fromLatin1(kSwapWaitsForKeychain));
                    // A deferred swap keeps its journal for the next start.
                    EXPECT_TRUE(config.exists(QString::fromLatin1(kSwapJournalName)));
                }
                // The start after that, with the keychain answering again.
                store.unavailable.reset();
                r = runRestoreSwap(paths, store, clock);
                wholeDatabase();
            }
            // Once the store answers, the start neither waits nor stops.
            EXPECT_NE(r.outcome, SwapOutcome::Deferred);
            EXPECT_NE(r.outcome, SwapOutcome::Stopped);

            const std::optional<QString> key = store.read(kMaster);
            ASSERT_TRUE(key.has_value());
            // The stored master key must open the live account number, and that number names the
            // live marker, so key and data belong together.
            const std::optional<QString> number = decrypt(*key, storedNumber(live));
            EXPECT_EQ(number, marker(live) + QStringLiteral("-number"));
            // The restore goes through unless its key vanished before it was installed.
            const bool restored = state != Store::PendingMissing || keyWasInstalled;
            EXPECT_EQ(marker(live), restored ? QStringLiteral("staged") : QStringLiteral("current"));
            // Exactly one replaced database after a restore, holding the old data; none otherwise.
            const QStringList replaced =
                config.entryList({QStringLiteral("tallivo.replaced-*.db")});
            if (restored) {
                ASSERT_EQ(replaced.size(), 1);
                EXPECT_EQ(marker(config.filePath(replaced.first())), QStringLiteral("current"));
            } else {
                // Without a restore the staged file is gone as well, its key being lost.
                EXPECT_TRUE(replaced.isEmpty());
                EXPECT_FALSE(config.exists(QStringLiteral("restore-staged.db")));
            }
            // In every case the pending item and the journal are gone in the end.
            EXPECT_FALSE(store.read(kPending).has_value());
            EXPECT_FALSE(config.exists(QString::fromLatin1(kSwapJournalName)));
        }
    }
}

// When the restored database cannot take the name and the old one cannot go back either, no
// database is in place: the start stops, names both files, and the next start mends it.
TEST_F(SwapTest, WhenBothTheRenameAndItsUndoFailTheStartStopsNamingBothFiles) {
    stage();
    // Counts renames across the whole swap so that only the first database rename succeeds.
    int calls = 0;
    SwapFileOps ops = systemSwapFileOps();
    const auto real = ops.rename;
    // 1: tallivo.db aside (works); 2: staged into place (fails); 3: old back (fails) ...
    ops.rename = [&](const QString& from, const QString& to) {
        ++calls;
        if (calls == 1) return real(from, to);
        // Renames of -wal files still work, so only database renames fail with EIO, the move into
        // place and its undo included.
        return from.endsWith(QLatin1String("-wal")) ? real(from, to) : EIO;
    };
    const SwapResult r = swap(ops);
    // Stopped: nothing holds the live name, and the message names the staged, replaced and live
    // paths.
    EXPECT_EQ(r.outcome, SwapOutcome::Stopped);
    ASSERT_EQ(replacedFiles().size(), 1);
    const QString replaced = file(replacedFiles().first());
    EXPECT_TRUE(r.message.contains(file(QStringLiteral("restore-staged.db")))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(replaced)) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(file(QStringLiteral("tallivo.db"))));
    // The live name is empty while the old data sits under the replaced name and the staged data
    // under its own.
    EXPECT_FALSE(exists(QStringLiteral("tallivo.db")));
    EXPECT_EQ(marker(replaced), QStringLiteral("current"));
    EXPECT_EQ(marker(file(QStringLiteral("restore-staged.db"))), QStringLiteral("staged"));
    EXPECT_EQ(env.credentials.items.at(kMaster), kOldKey);
    // The journal stays, so the next start knows a swap was left part-way.
    EXPECT_TRUE(exists(QString::fromLatin1(kSwapJournalName)));

    // The next start, with renames working again, finishes the restore.
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
    EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
    // The new key opens the restored number after recovery, just as after a plain swap.
    EXPECT_EQ(decrypt(kNewKey, storedNumber(file(QStringLiteral("tallivo.db")))),
              QStringLiteral("staged-number"));
}

// A journal written before it named its keys is finished by which key opens which database.
TEST_F(SwapTest, AJournalWithoutKeyNamesIsFinishedByWhichKeyOpensWhichDatabase) {
    // As a kill after the key was installed and the pending item removed left it.
    makeDatabase(file(QStringLiteral("tallivo.db")), QStringLiteral("staged"), kNewKey);
    // First case: the live file already holds the staged data under the new key, the old data sits
    // under the replaced name, and no pending item is left.
    makeDatabase(file(QStringLiteral("tallivo.replaced-1767225600.db")), QStringLiteral("current"),
                 kOldKey);
    env.credentials.items[kMaster] = kNewKey;
    // The journal names only the replaced file, so the swap must tell the state apart by which key
    // opens which database.
    write(QString::fromLatin1(kSwapJournalName), "replaced=tallivo.replaced-1767225600.db\n");
    // Finishing here only removes the journal: data and master key are already the restored pair.
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
    EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
    EXPECT_FALSE(exists(QString::fromLatin1(kSwapJournalName)));

    // As a kill after the first rename left it, with the pending item still there.
    for (const QString& f : replacedFiles()) QFile::remove(file(f));
    // Second case: the old data is aside, nothing holds the live name, and the staged file and
    // pending key are still in place.
    makeDatabase(file(QStringLiteral("tallivo.replaced-1767225600.db")), QStringLiteral("current"),
                 kOldKey);
    QFile::remove(file(QStringLiteral("tallivo.db")));
    makeDatabase(file(QStringLiteral("restore-staged.db")), QStringLiteral("staged"), kNewKey);
    env.credentials.items[kMaster] = kOldKey;
    env.credentials.items[kPending] = kNewKey;
    write(QString::fromLatin1(kSwapJournalName), "replaced=tallivo.replaced-1767225600.db\n");
    // From the same journal text, the swap now completes the move and installs the pending key.
    EXPECT_EQ(swap().outcome, SwapOutcome::Swapped);
    EXPECT_EQ(marker(file(QStringLiteral("tallivo.db"))), QStringLiteral("staged"));
    EXPECT_EQ(env.credentials.items.at(kMaster), kNewKey);
}
