/*
 * Tests the SQLite data layer as callers see it. openDatabase makes one shared connection on first
 * use, creating the config folder and running migrations, and later calls and threads reuse it; a
 * failure to open is kept and rethrown for the rest of the run. dbSelect and dbExecute bind $N
 * parameters by number and map values between QVariant and SQLite types, and the audit and
 * settings helpers build on them. Each test makes its own test::TestEnv, and some tests replace
 * its paths or services before the first database call.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <thread>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/migrations.h"
#include "core/platform/errors.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

// Returns the what() text of any std::exception, or <no error> if nothing is thrown, so tests
// compare messages and a missing throw shows in the output.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// Inserts an account with fixed bank details and returns its id. next_check_number takes its
// column default, which the RETURNING test expects to be 1001.
qint64 addAccount(const QString& name = QStringLiteral("Main")) {
    return dbExecute(
               QStringLiteral("INSERT INTO accounts(name,holder_name,bank_name,routing_number,"
                              "account_number_enc,account_last4) "
                              "VALUES($1,'Pat Doe','First Bank','011000015','enc','6789')"),
               {name})
        .lastInsertId;
}

}  // namespace

TEST(DataAccess, FirstLoadCreatesConfigDirAndMigratesToLatest) {
    test::TestEnv env;
    // Removing the config folder makes the first database call create it again.
    QDir(env.configDir()).removeRecursively();
    EXPECT_EQ(schemaVersion(), latestSchemaVersion());
    EXPECT_TRUE(QFile::exists(env.dbPath()));
    const DbRows mode = dbSelect(QStringLiteral("PRAGMA journal_mode"));
    EXPECT_EQ(mode.first().values.first().toString(), QStringLiteral("wal"));
    EXPECT_EQ(dbSelect(QStringLiteral("PRAGMA foreign_keys")).first().values.first(),
              QVariant(qlonglong(1)));
    // Later calls share the one connection.
    EXPECT_EQ(openDatabase().get(), openDatabase().get());
}

TEST(DataAccess, ConcurrentFirstCallsShareOneLoad) {
    test::TestEnv env;
    // Eight threads race to make the first openDatabase call. All must receive one Database
    // object, and the migration table must hold latestSchemaVersion() rows.
    std::vector<std::shared_ptr<Database>> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = openDatabase(); });
    }
    for (auto& t : threads) t.join();
    for (const auto& db : seen) EXPECT_EQ(db.get(), seen.front().get());
    // One migration run: each version recorded once.
    EXPECT_EQ(dbSelect(QStringLiteral("SELECT count(*) AS n FROM _schema_migrations"))
                  .first()
                  .integer(QStringLiteral("n")),
              latestSchemaVersion());
}

TEST(DataAccess, RepeatedDollarParameterBindsTheSameValue) {
    test::TestEnv env;
    const DbRows rows =
        dbSelect(QStringLiteral("SELECT $1 AS a, $1 || '-' || $1 AS b"), {QStringLiteral("x")});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().text(QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_EQ(rows.first().text(QStringLiteral("b")), QStringLiteral("x-x"));
}

// $2 comes first in the SQL but still takes the second value.
TEST(DataAccess, ParametersBindByNumberNotByFirstAppearance) {
    test::TestEnv env;
    const DbRows rows =
        dbSelect(QStringLiteral("SELECT $2 AS second, $1 AS first"), {qlonglong(1), qlonglong(2)});
    EXPECT_EQ(rows.first().integer(QStringLiteral("second")), 2);
    EXPECT_EQ(rows.first().integer(QStringLiteral("first")), 1);
}

TEST(DataAccess, MissingParameterValueIsAnError) {
    test::TestEnv env;
    EXPECT_EQ(errorOf([] { dbSelect(QStringLiteral("SELECT $2"), {1}); }),
              QStringLiteral("SQL parameter $2 has no value (1 given)"));
}

TEST(DataAccess, ValuesComeBackByStoredType) {
    test::TestEnv env;
    const DbRows rows = dbSelect(
        QStringLiteral("SELECT count(*) AS n, 1.5 AS r, 'text' AS t, NULL AS z, x'0102' AS b, "
                       "9007199254740993 AS big"));
    const DbRow& row = rows.first();
    EXPECT_EQ(row.columns, (QStringList{"n", "r", "t", "z", "b", "big"}));
    EXPECT_EQ(row.value("n").typeId(), QMetaType::LongLong);
    EXPECT_EQ(row.value("n").toLongLong(), 1);
    EXPECT_EQ(row.value("r").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(row.value("r").toDouble(), 1.5);
    EXPECT_EQ(row.value("t").typeId(), QMetaType::QString);
    EXPECT_TRUE(row.value("z").isNull());
    // SQL NULL reads back as an invalid QVariant, not a valid one holding null.
    EXPECT_FALSE(row.value("z").isValid());
    EXPECT_EQ(row.value("b").toByteArray(), QByteArray("\x01\x02", 2));
    // Above 2^53: an exact 64-bit integer, not a rounded double.
    EXPECT_EQ(row.value("big").toLongLong(), 9007199254740993LL);
}

TEST(DataAccess, ParameterTypesBindAsSqliteTypes) {
    test::TestEnv env;
    struct Case {
        QVariant value;
        const char* type;
        QString asText;
    };
    // bool binds as integer 1 or 0 and unsigned as integer. A null QString binds as empty text,
    // not NULL, while an invalid QVariant and an empty dbOptional bind NULL; a NULL cast to text
    // reads back as an empty QString.
    const std::vector<Case> cases = {
        {QVariant(), "null", QString()},
        {QVariant(true), "integer", "1"},
        {QVariant(false), "integer", "0"},
        {QVariant(42), "integer", "42"},
        {QVariant(42u), "integer", "42"},
        {QVariant(qlonglong(-5000000000)), "integer", "-5000000000"},
        {QVariant(2.25), "real", "2.25"},
        {QVariant(QStringLiteral("héllo")), "text", "héllo"},
        {QVariant(QString()), "text", ""},
        {QVariant(QByteArray("ab")), "blob", "ab"},
        {dbOptional(std::optional<qint64>()), "null", QString()},
        {dbOptional(std::optional<qint64>(7)), "integer", "7"},
    };
    for (const Case& c : cases) {
        const DbRow row =
            dbSelect(QStringLiteral("SELECT typeof($1) AS t, CAST($1 AS TEXT) AS v"), {c.value})
                .first();
        EXPECT_EQ(row.text("t"), QString::fromLatin1(c.type)) << c.value.typeName();
        EXPECT_EQ(row.value("v").toString(), c.asText) << c.type;
    }
}

TEST(DataAccess, ExecuteReportsRowsAffectedAndLastInsertId) {
    test::TestEnv env;
    const qint64 first = addAccount(QStringLiteral("A"));
    const qint64 second = addAccount(QStringLiteral("B"));
    EXPECT_EQ(second, first + 1);
    // Both accounts made above match, and rowsAffected counts only this statement's rows.
    const ExecResult upd = dbExecute(QStringLiteral("UPDATE accounts SET is_active = 0"));
    EXPECT_EQ(upd.rowsAffected, 2);
    const ExecResult none =
        dbExecute(QStringLiteral("UPDATE accounts SET is_active = 0 WHERE id = -1"));
    EXPECT_EQ(none.rowsAffected, 0);
    // A statement that changes no rows does not report an earlier one's count.
    const ExecResult ddl = dbExecute(QStringLiteral("CREATE TEMP TABLE scratch(x)"));
    EXPECT_EQ(ddl.rowsAffected, 0);
}

// RETURNING sees the row after the update, so subtracting 1 gives the number taken: the default
// 1001 comes back and the column is left at 1002.
TEST(DataAccess, UpdateReturningGivesOldValueInOneStatement) {
    test::TestEnv env;
    const qint64 id = addAccount();
    const DbRows rows =
        dbSelect(QStringLiteral(
                     "UPDATE accounts SET next_check_number = next_check_number + 1 WHERE id = $1 "
                     "RETURNING next_check_number - 1 AS taken"),
                 {id});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().integer("taken"), 1001);
    EXPECT_EQ(
        dbSelect("SELECT next_check_number FROM accounts").first().integer("next_check_number"),
        1002);
}

TEST(DataAccess, NegativeAmountFailsWithSqliteCheckTextAndCallerWritesNoAudit) {
    test::TestEnv env;
    const qint64 account = addAccount();
    // dbExecute throws on the CHECK failure, so logAudit inside the lambda never runs. The message
    // is SQLite's own text, and neither table gains a row.
    const QString err = errorOf([&] {
        const ExecResult r =
            dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,amount_cents) "
                                     "VALUES($1,'deposit','2025-03-01',$2)"),
                      {account, qlonglong(-1)});
        logAudit(QStringLiteral("entry_created"), account, r.lastInsertId, QStringLiteral("x"));
    });
    EXPECT_EQ(err, QStringLiteral("CHECK constraint failed: amount_cents >= 0"));
    EXPECT_EQ(dbSelect("SELECT count(*) AS n FROM audit_log").first().integer("n"), 0);
    EXPECT_EQ(dbSelect("SELECT count(*) AS n FROM transactions").first().integer("n"), 0);
}

TEST(DataAccess, LogAuditWritesTheRow) {
    test::TestEnv env;
    // std::nullopt stores NULL in account_id or tx_id. A call with no detail stores empty text,
    // which the checks below tell apart from NULL.
    logAudit(QStringLiteral("check_printed"), std::nullopt, qint64(12));
    logAudit(QStringLiteral("account_created"), qint64(3), std::nullopt,
             QStringLiteral("Main · First Bank"));
    const DbRows rows =
        dbSelect(QStringLiteral("SELECT id, ts, action, account_id, tx_id, detail FROM audit_log "
                                "ORDER BY id"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].text("action"), QStringLiteral("check_printed"));
    EXPECT_TRUE(rows[0].isNull("account_id"));
    EXPECT_EQ(rows[0].integer("tx_id"), 12);
    EXPECT_EQ(rows[0].value("detail"), QVariant(QString()));
    EXPECT_FALSE(rows[0].isNull("detail"));
    EXPECT_EQ(rows[1].integer("account_id"), 3);
    EXPECT_TRUE(rows[1].isNull("tx_id"));
    EXPECT_EQ(rows[1].text("detail"), QStringLiteral("Main · First Bank"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(rows[0].text("ts"))
                    .hasMatch());
}

TEST(DataAccess, LastBackupIsNoneThenTheLatestValueInOneRow) {
    test::TestEnv env;
    EXPECT_FALSE(getLastBackup().has_value());
    // Two writes under one key leave a single settings row holding the later value.
    setLastBackup(QStringLiteral("2025-03-01T14:05:09.123Z"));
    setLastBackup(QStringLiteral("2025-03-02T08:00:00.000Z"));
    EXPECT_EQ(getLastBackup(), std::optional<QString>(QStringLiteral("2025-03-02T08:00:00.000Z")));
    const DbRows rows = dbSelect(QStringLiteral("SELECT key, value FROM settings"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().text("key"), QStringLiteral("last_backup"));
}

TEST(DataAccess, JsonSettingLaysStoredFieldsOverDefaults) {
    test::TestEnv env;
    const nlohmann::ordered_json defaults = {{"a", 1}, {"b", "two"}, {"c", true}};
    EXPECT_EQ(loadJsonSetting(QStringLiteral("paper"), defaults), defaults);

    dbExecute(QStringLiteral("INSERT INTO settings(key,value) VALUES('paper',$1)"),
              {QStringLiteral(R"({"extra":[1,2],"b":"stored"})")});
    const nlohmann::ordered_json got = loadJsonSetting(QStringLiteral("paper"), defaults);
    // Stored b replaces the default in place, keys missing from storage keep their defaults, and
    // the stored-only key extra is kept after the default keys: a, b, c, extra.
    EXPECT_EQ(got.dump(), R"({"a":1,"b":"stored","c":true,"extra":[1,2]})");
    // Other keys are not affected.
    EXPECT_EQ(loadJsonSetting(QStringLiteral("lender"), defaults), defaults);
}

TEST(DataAccess, JsonSettingRoundTripsAndReplaces) {
    test::TestEnv env;
    saveJsonSetting(QStringLiteral("lender"), {{"name", "Lee"}, {"phone", "(555) 123-4567"}});
    // The second save replaces the whole value, so phone is gone rather than merged. On load, name
    // comes from storage and email from the defaults, in the defaults' key order.
    saveJsonSetting(QStringLiteral("lender"), {{"name", "Kim"}});
    const DbRows rows = dbSelect(QStringLiteral("SELECT value FROM settings WHERE key='lender'"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().text("value"), QStringLiteral(R"({"name":"Kim"})"));
    EXPECT_EQ(loadJsonSetting(QStringLiteral("lender"), {{"name", ""}, {"email", ""}}).dump(),
              R"({"name":"Kim","email":""})");
}

TEST(DataAccess, InvalidStoredJsonIsAClearError) {
    test::TestEnv env;
    dbExecute(QStringLiteral("INSERT INTO settings(key,value) VALUES('paper','{not json')"));
    EXPECT_EQ(errorOf([] {
                  loadJsonSetting(QStringLiteral("paper"), {{"a", 1}});
              }),
              QStringLiteral("the saved setting \"paper\" is not valid JSON"));
    dbExecute(QStringLiteral("UPDATE settings SET value='[1]' WHERE key='paper'"));
    EXPECT_EQ(errorOf([] {
                  loadJsonSetting(QStringLiteral("paper"), {{"a", 1}});
              }),
              QStringLiteral("the saved setting \"paper\" is not a JSON object"));
}

TEST(DataAccess, GarbageDatabaseFileIsNotOverwrittenAndTheFailureSticks) {
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    const QByteArray garbage(4096, 'x');
    {
        QFile f(env.dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // The 4096-byte file of x is not a database: the first call fails with SQLite's message, and
    // dbExecute and logAudit then get that same message.
    const QString first = errorOf([] { dbSelect(QStringLiteral("SELECT 1")); });
    EXPECT_EQ(first, QStringLiteral("file is not a database"));
    EXPECT_EQ(errorOf([] { dbExecute(QStringLiteral("SELECT 1")); }), first);
    EXPECT_EQ(errorOf([] { logAudit(QStringLiteral("x"), std::nullopt, std::nullopt); }), first);
    QFile f(env.dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
    // The file is left byte for byte and no -wal file is created beside it.
    EXPECT_FALSE(QFile::exists(env.dbPath() + QStringLiteral("-wal")));
}

TEST(DataAccess, ConfigDirFailures) {
    {
        test::TestEnv env;
        // An empty config path fails before any folder is made.
        env.paths.config.clear();
        EXPECT_EQ(errorOf([] { dbSelect(QStringLiteral("SELECT 1")); }),
                  QStringLiteral("No App config path was found!"));
    }
    {
        test::TestEnv env;
        // A plain file where a parent directory would have to be created.
        const QString blocker = env.root.filePath(QStringLiteral("blocker"));
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The config path runs through blocker, a plain file, so the folder cannot be created.
        env.paths.config = blocker + QStringLiteral("/config");
        EXPECT_EQ(errorOf([] { dbSelect(QStringLiteral("SELECT 1")); }),
                  QStringLiteral("Couldn't create app config dir"));
        // The failure stays for the run even once the cause is gone.
        QFile::remove(blocker);
        EXPECT_EQ(errorOf([] { dbSelect(QStringLiteral("SELECT 1")); }),
                  QStringLiteral("Couldn't create app config dir"));
    }
}

TEST(DataAccess, ConfigDirResolverThrowingMeansNoPath) {
    class ThrowingPaths final : public AppPaths {
    public:
        QString configDir() const override { throw UserError("no home"); }
        QString tempDir() const override { return QString(); }
        QString resourceDir() const override { return QString(); }
    };
    test::TestEnv env;
    ThrowingPaths paths;
    Services s = services();
    s.paths = &paths;
    installServices(s);
    // A resolver that throws counts as no path at all: openDatabase reports the missing-path
    // message, not the resolver's no home.
    EXPECT_EQ(errorOf([] { openDatabase(); }), QStringLiteral("No App config path was found!"));
}

TEST(DataAccess, ConnectionIsUsableFromWorkerThreads) {
    test::TestEnv env;
    const qint64 account = addAccount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([account] {
            // Four threads make 25 inserts each, 100 in all, and every audit row takes the
            // lastInsertId returned by that same dbExecute call, not a value read afterwards.
            for (int i = 0; i < 25; ++i) {
                const ExecResult r =
                    dbExecute(QStringLiteral("INSERT INTO transactions(account_id,type,date,"
                                             "amount_cents) VALUES($1,'deposit','2025-03-01',1)"),
                              {account});
                logAudit(QStringLiteral("entry_created"), account, r.lastInsertId);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Each audit row names its own entry: last-insert ids never crossed between threads.
    EXPECT_EQ(dbSelect("SELECT count(DISTINCT tx_id) AS n FROM audit_log").first().integer("n"),
              100);
    EXPECT_EQ(
        dbSelect("SELECT count(*) AS n FROM audit_log a JOIN transactions t ON t.id = a.tx_id")
            .first()
            .integer("n"),
        100);
}
