#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/db/database.h"
#include "core/db/db.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

qint64 count(const QString& table) {
    return dbSelect(QStringLiteral("SELECT count(*) AS n FROM ") + table)
        .first()
        .integer(QStringLiteral("n"));
}

void addContact(const QString& name) {
    dbExecute(QStringLiteral("INSERT INTO contacts(name) VALUES($1)"), {name});
    logAudit(QStringLiteral("contact_created"), std::nullopt, std::nullopt, name);
}

struct Transactions : ::testing::Test {
    test::TestEnv env;
};

}  // namespace

TEST_F(Transactions, CommittedWritesStayAndAnExceptionUndoesEveryWriteOfTheScope) {
    {
        DbTransaction tx;
        addContact(QStringLiteral("Kept"));
        tx.commit();
    }
    EXPECT_THROW(
        {
            DbTransaction tx;
            addContact(QStringLiteral("Lost"));
            throw std::runtime_error("fails after the row, before the commit");
        },
        std::runtime_error);
    {
        DbTransaction tx;  // an early return without commit undoes as well
        addContact(QStringLiteral("Also lost"));
    }
    EXPECT_EQ(count(QStringLiteral("contacts")), 1);
    EXPECT_EQ(count(QStringLiteral("audit_log")), 1);
    // The connection is out of every transaction again: a plain statement commits on its own.
    EXPECT_NO_THROW(dbExecute(QStringLiteral("BEGIN; COMMIT")));
}

TEST_F(Transactions, NestedScopesAreSavepointsOfTheOuterOne) {
    {
        DbTransaction outer;
        addContact(QStringLiteral("Outer"));
        try {
            DbTransaction inner;
            addContact(QStringLiteral("Inner, rolled back"));
            throw std::runtime_error("inner fails");
        } catch (const std::runtime_error&) {
        }
        inTransaction([] { addContact(QStringLiteral("Inner, kept")); });
        outer.commit();
    }
    QStringList names;
    for (const DbRow& r : dbSelect(QStringLiteral("SELECT name FROM contacts ORDER BY id")))
        names << r.text(QStringLiteral("name"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Outer"), QStringLiteral("Inner, kept")}));

    {
        DbTransaction outer;
        inTransaction([] { addContact(QStringLiteral("Inner of a failed outer")); });
    }
    EXPECT_EQ(count(QStringLiteral("contacts")), 2);
    EXPECT_EQ(count(QStringLiteral("audit_log")), 2);
}

TEST_F(Transactions, AFailedStatementInsideRollsBackTheWholeScope) {
    EXPECT_THROW(inTransaction([] {
                     addContact(QStringLiteral("Before the failure"));
                     dbExecute(QStringLiteral("INSERT INTO contacts(name) VALUES(NULL)"));
                 }),
                 DbError);
    EXPECT_EQ(count(QStringLiteral("contacts")), 0);
    EXPECT_EQ(count(QStringLiteral("audit_log")), 0);
}

// Another thread on the shared connection waits for the transaction instead of slipping its
// statement into it, so a rollback never takes that thread's write with it.
TEST_F(Transactions, OtherThreadsWaitAndAreNotPartOfTheTransaction) {
    std::atomic<bool> started{false};
    std::thread other;
    {
        DbTransaction tx;
        addContact(QStringLiteral("Rolled back"));
        other = std::thread([&] {
            started = true;
            addContact(QStringLiteral("Other thread"));
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(count(QStringLiteral("contacts")), 1);  // the other insert is still waiting
    }
    other.join();
    QStringList names;
    for (const DbRow& r : dbSelect(QStringLiteral("SELECT name FROM contacts")))
        names << r.text(QStringLiteral("name"));
    EXPECT_EQ(names, QStringList{QStringLiteral("Other thread")});
}

// A second connection (another process) sees nothing of an open transaction, and cannot write
// until it ends: the write lock is taken when the transaction begins.
TEST_F(Transactions, ASecondConnectionSeesOnlyCommittedWork) {
    openDatabase();
    Database second(env.dbPath(), Database::OpenMode::ReadWrite);
    {
        DbTransaction tx;
        addContact(QStringLiteral("Pending"));
        EXPECT_EQ(second.select(QStringLiteral("SELECT count(*) AS n FROM contacts"))
                      .first()
                      .integer(QStringLiteral("n")),
                  0);
        tx.commit();
    }
    EXPECT_EQ(second.select(QStringLiteral("SELECT count(*) AS n FROM contacts"))
                  .first()
                  .integer(QStringLiteral("n")),
              1);
}
