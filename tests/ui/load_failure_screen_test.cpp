// Screens whose data cannot be read say why in their own message area and offer nothing that
// would write; a full disk during a save says so and leaves nothing half-written. Every case
// runs on a real database file that is damaged under the running screens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <unistd.h>

#include "accounts/register.h"
#include "check_road_support.h"
#include "contacts/contacts.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/migrations.h"
#include "loan_screens_support.h"
#include "ui/page.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

using test::makeAccount;
using test::Screen;

/// Runs SQL on the run's own connection, as a damaged or tampered file would present itself.
void onDatabase(const QString& sql) { openDatabase()->executeScript(sql); }

qint64 count(const QString& table) {
    return dbSelect(QStringLiteral("SELECT count(*) AS n FROM ") + table)
        .first()
        .integer(QStringLiteral("n"));
}

QString shownText(Screen& s, const QString& area) {
    auto* a = s.find<MessageArea>(area);
    return a ? a->text() : QStringLiteral("<no area %1>").arg(area);
}

/// A widget that would write: missing from the screen, or there but not usable.
bool offered(Screen& s, const QString& name) {
    auto* w = s.window->findChild<QWidget*>(name);
    return w && w->isEnabled() && w->isVisibleTo(s.window.get());
}

TEST(LoadFailure, AFailedReadShowsWhatCouldNotBeReadAndOffersNoWrite) {
    struct Case {
        const char* name;
        QString route;      // "%1" is the loan's id
        const char* sql;    // what breaks after start-up
        QString area;       // the screen's message area
        QString message;
        QStringList writes;  // object names of the actions that would write
    };
    const std::vector<Case> cases = {
        {"register", QStringLiteral("/transactions"), "DROP TABLE transactions",
         QStringLiteral("registerError"), QStringLiteral("The register could not be read."),
         {QStringLiteral("entryAdd"), QStringLiteral("entryDescription"),
          QStringLiteral("deleteSelected")}},
        {"contacts", QStringLiteral("/contacts"), "DROP TABLE contacts",
         QStringLiteral("contactsPageLoadError"), QStringLiteral("The contacts could not be read."),
         {QStringLiteral("newContact"), QStringLiteral("contactName")}},
        {"write check", QStringLiteral("/write-check"), "DROP TABLE accounts",
         QStringLiteral("writeCheckPageLoadError"),
         QStringLiteral("The bank accounts could not be read."),
         {QStringLiteral("printNow"), QStringLiteral("addToQueue")}},
        {"accounts", QStringLiteral("/accounts"), "DROP TABLE accounts",
         QStringLiteral("accountsListError"), QStringLiteral("The bank accounts could not be read."),
         {QStringLiteral("addAccount")}},
        {"loan detail", QStringLiteral("/loans/%1"), "DROP TABLE loan_events",
         QStringLiteral("loanLoadError"), QStringLiteral("The loan could not be read."),
         {QStringLiteral("deleteLoan"), QStringLiteral("closeOrReopenLoan")}},
        {"accept payment", QStringLiteral("/loans/payment?loan=%1"), "DROP TABLE loan_events",
         QStringLiteral("paymentLoadError"), QStringLiteral("The loan could not be read."),
         {QStringLiteral("recordPayment")}},
        {"print queue", QStringLiteral("/queue"), "DROP TABLE transactions",
         QStringLiteral("queueError"), QStringLiteral("The print queue could not be read."),
         {QStringLiteral("printAll")}},
        {"backup", QStringLiteral("/backup"), "DROP TABLE loans",
         QStringLiteral("backupError"), QStringLiteral("Your data could not be read."),
         {QStringLiteral("backupNow")}},
        {"dashboard", QStringLiteral("/"), "DROP TABLE transactions",
         QStringLiteral("errorArea"), QStringLiteral("The dashboard figures could not be read."),
         {}},
        {"loans dashboard", QStringLiteral("/loans"), "DROP TABLE loan_events",
         QStringLiteral("loansError"), QStringLiteral("The loans could not be read."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnv env;
        makeAccount({.isDefault = true});
        const qint64 loan = saveLoan(test::sampleLoan());
        Contact contact = newContact();
        contact.name = QStringLiteral("Acme Supply");
        saveContact(contact);
        // Foreign keys off, so the drop leaves the rest standing as a damaged file would.
        onDatabase(QStringLiteral("PRAGMA foreign_keys = OFF; ") + QString::fromUtf8(c.sql) +
                   QStringLiteral("; PRAGMA foreign_keys = ON"));

        Screen s(c.route.contains(QLatin1String("%1")) ? c.route.arg(loan) : c.route);
        EXPECT_EQ(shownText(s, c.area), c.message);
        // SQLite's own words go to the developer log, not to the user.
        EXPECT_FALSE(shownText(s, c.area).contains(QLatin1String("no such table")));
        for (const QString& w : c.writes) EXPECT_FALSE(offered(s, w)) << w.toStdString();
        // Nothing on the screen still says it is on its way.
        for (DataTable* t : s.window->findChildren<DataTable*>()) {
            if (t->isVisibleTo(s.window.get()) && t->showsEmptyText()) {
                EXPECT_NE(t->emptyText(), QStringLiteral("Loading…"))
                    << t->objectName().toStdString();
            }
        }
        test::saveScreenshot(s.window.get(),
                             QStringLiteral("load-failure-") +
                                 QString::fromUtf8(c.name).replace(QLatin1Char(' '), '-'));
    }
}

TEST(LoadFailure, WriteActionsStayOffWhileTheFailureStandsAndComeBackAfter) {
    QWidget screen;
    auto* area = new MessageArea(MessageArea::Kind::Error, &screen);
    auto* add = new QPushButton(QStringLiteral("Add"), &screen);
    auto* form = new QWidget(&screen);
    auto* field = new QLineEdit(form);
    LoadFailure failure(area, &screen);
    failure.addWriteActions({add, form});

    failure.show(QStringLiteral("The rows could not be read."));
    EXPECT_EQ(area->text(), QStringLiteral("The rows could not be read."));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    // The screen's own logic (a selection, a chosen account) may not switch them back on.
    add->setEnabled(true);
    form->setEnabled(true);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(field->isEnabled());

    failure.clear();
    EXPECT_FALSE(area->hasText());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(field->isEnabled());

    // A message the screen put there since is not the failure's to take away.
    failure.show(QStringLiteral("The rows could not be read."));
    area->setText(QStringLiteral("Enter a valid amount"));
    failure.clear();
    EXPECT_EQ(area->text(), QStringLiteral("Enter a valid amount"));
}

// --- start-up: the database cannot be opened ---

/// Builds a current database in the test's folder, then lets `tamper` spoil it.
void prepare(test::TestEnv& env, const std::function<void()>& tamper) {
    QDir().mkpath(env.configDir());
    {
        Database db(env.dbPath());
        migrate(db);
    }
    tamper();
    resetDatabaseForTesting();
}

TEST(StartupFailure, TheFirstScreenNamesTheCause) {
    struct Case {
        const char* name;
        std::function<void(test::TestEnv&)> tamper;
        std::function<QString(const test::TestEnv&)> message;
    };
    const std::vector<Case> cases = {
        {"newer schema",
         [](test::TestEnv& env) {
             Database db(env.dbPath());
             db.execute(QStringLiteral(
                            "INSERT INTO _schema_migrations(version,description,success,checksum,"
                            "execution_time) VALUES(%1,'future',1,x'00',1)")
                            .arg(latestSchemaVersion() + 1));
         },
         [](const test::TestEnv& env) {
             return QStringLiteral(
                        "Tallivo cannot open its database %1: it was written by a newer version "
                        "of Tallivo (migration %2 was previously applied but is missing in the "
                        "resolved migrations). Update Tallivo to open it.")
                 .arg(env.dbPath())
                 .arg(latestSchemaVersion() + 1);
         }},
        {"damaged file",
         [](test::TestEnv& env) {
             QFile::remove(env.dbPath() + QStringLiteral("-wal"));
             QFile::remove(env.dbPath() + QStringLiteral("-shm"));
             QFile f(env.dbPath());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         },
         [](const test::TestEnv& env) {
             return QStringLiteral("Tallivo cannot read its database %1: the file is damaged.")
                 .arg(env.dbPath());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnv env;
        prepare(env, [&] { c.tamper(env); });
        for (const QString& route : {QStringLiteral("/"), QStringLiteral("/contacts")}) {
            Screen s(route);
            const QString area =
                route == QLatin1String("/") ? QStringLiteral("errorArea")
                                            : QStringLiteral("contactsPageLoadError");
            EXPECT_EQ(shownText(s, area), c.message(env)) << route.toStdString();
            if (route != QLatin1String("/")) {
                EXPECT_FALSE(offered(s, QStringLiteral("newContact")));
            }
        }
        Screen s(QStringLiteral("/"));
        test::saveScreenshot(s.window.get(), QStringLiteral("startup-") +
                                                 QString::fromUtf8(c.name).replace(' ', '-'));
    }
}

TEST(StartupFailure, AReadOnlyDataFolderIsNamed) {
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    ASSERT_TRUE(QFile::setPermissions(env.configDir(),
                                      QFile::ReadOwner | QFile::ExeOwner));
    const bool stillWritable = ::access(env.configDir().toLocal8Bit().constData(), W_OK) == 0;
    if (stillWritable) {
        QFile::setPermissions(env.configDir(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GTEST_SKIP() << "running with rights that ignore folder permissions (root)";
    }
    {
        Screen s(QStringLiteral("/accounts"));
        EXPECT_EQ(shownText(s, QStringLiteral("accountsListError")),
                  QStringLiteral("Tallivo cannot write to %1: the folder is read-only.")
                      .arg(env.configDir()));
        EXPECT_FALSE(offered(s, QStringLiteral("addAccount")));
        test::saveScreenshot(s.window.get(), QStringLiteral("startup-read-only-folder"));
    }
    // A folder that is to be created below a read-only one names the folder that refused.
    QFile::setPermissions(env.configDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    resetDatabaseForTesting();
    const QString locked = env.root.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    env.paths.config = locked + QStringLiteral("/deeper/config");
    {
        Screen s(QStringLiteral("/"));
        EXPECT_EQ(shownText(s, QStringLiteral("errorArea")),
                  QStringLiteral("Tallivo cannot write to %1: the folder is read-only.")
                      .arg(locked));
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// --- a full disk during a save ---

/// Caps the database at the pages it has now, so the next write that needs a new page fails
/// with SQLITE_FULL as it would on a full disk.
void fillTheDisk() {
    const qint64 pages =
        dbSelect(QStringLiteral("PRAGMA page_count")).first().values.first().toLongLong();
    dbSelect(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
}

void freeTheDisk() { dbSelect(QStringLiteral("PRAGMA max_page_count = 1073741823")); }

TEST(FullDisk, ASaveOnAFullDiskSaysSoAndLeavesNothingHalfWritten) {
    test::TestEnv env;
    const qint64 acc = makeAccount({.isDefault = true});
    Screen s(QStringLiteral("/transactions"));
    const qint64 entries = count(QStringLiteral("transactions"));
    const qint64 audits = count(QStringLiteral("audit_log"));
    fillTheDisk();

    // A payee long enough to need pages of its own.
    const QString payee = QStringLiteral("Deposit ").repeated(2000);
    s.find<QLineEdit>(QStringLiteral("entryDescription"))->setText(payee);
    s.find<QLineEdit>(QStringLiteral("entryAmount"))->setText(QStringLiteral("12.34"));
    s.click(QStringLiteral("entryAdd"));
    QApplication::processEvents();

    EXPECT_EQ(shownText(s, QStringLiteral("registerError")),
              QStringLiteral("Tallivo cannot write to %1: the disk is full.").arg(env.configDir()));
    EXPECT_EQ(count(QStringLiteral("transactions")), entries);
    EXPECT_EQ(count(QStringLiteral("audit_log")), audits);
    // What was typed is kept for the next try.
    EXPECT_EQ(s.find<QLineEdit>(QStringLiteral("entryDescription"))->text(), payee);
    test::saveScreenshot(s.window.get(), QStringLiteral("register-disk-full"));

    // Once there is room the same save goes through whole.
    freeTheDisk();
    s.click(QStringLiteral("entryAdd"));
    QApplication::processEvents();
    EXPECT_EQ(shownText(s, QStringLiteral("registerError")), QString());
    EXPECT_EQ(count(QStringLiteral("transactions")), entries + 1);
    EXPECT_EQ(count(QStringLiteral("audit_log")), audits + 1);
    TransactionFilters mine;
    mine.accountId = acc;
    EXPECT_EQ(listTransactions(mine).size(), 1);
}

// --- the words for each cause ---

TEST(StorageProblem, EachCauseIsNamedWithItsFolder) {
    struct Case {
        int code;
        int systemErrno;
        const char* expected;  // "%1" is the folder, "%2" the file; empty: no words of its own
    };
    const std::vector<Case> cases = {
        {13 /* SQLITE_FULL */, 0, "Tallivo cannot write to %1: the disk is full."},
        {10 | (13 << 8) /* SQLITE_IOERR_WRITE */, ENOSPC,
         "Tallivo cannot write to %1: the disk is full."},
        {14 /* SQLITE_CANTOPEN */, EROFS, "Tallivo cannot write to %1: the folder is read-only."},
        {14 /* SQLITE_CANTOPEN */, EACCES, "Tallivo cannot write to %1: the folder is read-only."},
        {8 /* SQLITE_READONLY */, 0, "Tallivo cannot write to %1: the folder is read-only."},
        {26 /* SQLITE_NOTADB */, 0, "Tallivo cannot read its database %2: the file is damaged."},
        {11 /* SQLITE_CORRUPT */, 0, "Tallivo cannot read its database %2: the file is damaged."},
        {1 /* SQLITE_ERROR */, 0, ""},
        {19 /* SQLITE_CONSTRAINT */, 0, ""},
        {10 /* SQLITE_IOERR */, EIO, ""},
    };
    const QString folder = QStringLiteral("/home/x/.config/com.norvane.tallivo");
    const QString file = folder + QStringLiteral("/tallivo.db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString expected = QString::fromUtf8(c.expected);
        QString want = expected;
        want.replace(QLatin1String("%1"), folder).replace(QLatin1String("%2"), file);
        EXPECT_EQ(storageProblemText(c.code, c.systemErrno, file),
                  expected.isEmpty() ? QString() : want);
    }
}

}  // namespace
}  // namespace tallivo
