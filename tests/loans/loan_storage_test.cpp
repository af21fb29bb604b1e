// Loan, event, escrow and lender storage against a real database file, with the audit rows each
// write leaves.

#include <gtest/gtest.h>

#include <functional>

#include "../accounts/test_helpers.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "loans/escrow.h"
#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/loan_fixtures.h"
#include "loans/loan_store.h"
#include "loans/loan_types.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Runs the loan storage functions against the database that TestEnv provides, checking both the
// rows they store and the audit_log rows each write leaves. Most tests start from loanFor, a
// twelve-month loan of 1000000 cents at 6.5%, then add loan events, escrow items, escrow events
// and escrow settings, and read them back through the list, get and bundle functions.
// test::auditRows returns the audit entries as "action|null|null|detail" strings in write order,
// so tests pick them out by position. Several tests check that a refused write leaves no row and
// no audit entry. The last test calls computeLoan directly, without the database.
struct LoanStorage : ::testing::Test {
    // The tests expect the first loan they save to be audit[0], so each test relies on starting
    // with an empty audit log.
    test::TestEnv env;

    // Sets no day_count, so a saved loan gets the stored default "30/360".
    static Loan loanFor(const QString& borrower) {
        Loan l;
        l.borrower_name = borrower;
        l.principal_cents = 1000000;
        l.annual_rate_pct = 6.5;
        l.origination_date = QStringLiteral("2024-01-15");
        l.first_payment_date = QStringLiteral("2024-02-15");
        l.term_months = 12;
        l.payment_cents = 86066;
        return l;
    }
    // Keeps the list's order, so comparing the result also checks how the loans were sorted.
    static QStringList names(const QList<Loan>& loans) {
        QStringList out;
        for (const Loan& l : loans) out << l.borrower_name;
        return out;
    }
};

// Active loans come first, then names compare by byte, so "Baker" ('B' is 0x42) sorts before
// "adams" ('a' is 0x61). "Aaron" is closed, so it sorts last even though its name is smallest. The
// three audit rows are the three loan_created entries.
TEST_F(LoanStorage, ListOrdersActiveFirstThenBinaryName) {
    const auto adams = saveLoan(loanFor("adams"));
    saveLoan(loanFor("Baker"));
    const auto aaron = saveLoan(loanFor("Aaron"));
    setLoanStatus(aaron, LoanStatus::Closed);
    EXPECT_EQ(names(listLoans()), QStringList({"Baker", "adams", "Aaron"}));
    EXPECT_EQ(getLoan(adams)->status, LoanStatus::Active);
    // An id with no row gives an empty optional, not an error.
    EXPECT_FALSE(getLoan(999).has_value());
    // Status changes write no audit row.
    EXPECT_EQ(test::auditRows().size(), 3);
}

// An insert fills defaults for the columns it was not given. A later save with the same id updates
// only the fields saveLoan writes.
TEST_F(LoanStorage, SaveInsertsWithDefaultsAndUpdatesTheWritableFields) {
    Loan l = loanFor("Dana");
    l.address1 = "1 Main";
    l.notes = "n";
    const auto id = saveLoan(l);
    Loan got = *getLoan(id);
    EXPECT_EQ(got.address1, QStringLiteral("1 Main"));
    EXPECT_EQ(got.annual_rate_pct, 6.5);
    EXPECT_EQ(got.day_count, QStringLiteral("30/360"));
    EXPECT_EQ(got.escrow_enabled, 0);
    EXPECT_EQ(got.escrow_monthly_cents, 0);
    EXPECT_FALSE(got.contact_id.has_value());
    EXPECT_FALSE(got.created_at.isEmpty());

    // Fields in order: enabled, monthly cents, effective date, cushion months. Only enabled and
    // cushion are given here.
    saveEscrowSettings(id, EscrowSettingsChange{true, std::nullopt, std::nullopt, 1});
    got.borrower_name = "Dana Reyes";
    got.term_months = 24;
    got.escrow_enabled = 0;  // not writable through saveLoan
    // A loan that already has an id is updated in place, and the same id comes back.
    EXPECT_EQ(saveLoan(got), id);
    const Loan after = *getLoan(id);
    EXPECT_EQ(after.borrower_name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(after.term_months, 24);
    // The saveLoan above left the escrow columns alone, so the values set by saveEscrowSettings
    // survive.
    EXPECT_EQ(after.escrow_enabled, 1);
    EXPECT_EQ(after.escrow_cushion_months, 1);
    const QStringList audit = test::auditRows();
    // The creation entry names the borrower as they were at insert time. The update entry carries
    // only the id.
    EXPECT_EQ(audit[0], QStringLiteral("loan_created|null|null|loan %1 Dana").arg(id));
    // The settings audit JSON holds only the fields that were given, so monthlyCents and effective
    // are absent.
    EXPECT_EQ(audit[1], QStringLiteral("escrow_settings|null|null|{\"loanId\":%1,\"enabled\":true,"
                                       "\"cushionMonths\":1}")
                            .arg(id));
    EXPECT_EQ(audit[2], QStringLiteral("loan_updated|null|null|loan %1").arg(id));
}

// loanTerms copies the stored columns into the engine's input. An explicit day_count replaces the
// "30/360" default.
TEST_F(LoanStorage, StoredLoanGivesTheEngineItsSevenTerms) {
    Loan l = loanFor("Ann Lee");
    l.annual_rate_pct = 6.25;
    l.day_count = QStringLiteral("actual/365");
    const LoanTerms t = loanTerms(*getLoan(saveLoan(l)));
    EXPECT_EQ(t.principalCents, 1000000);
    EXPECT_DOUBLE_EQ(t.annualRatePct, 6.25);
    EXPECT_EQ(t.originationDate, QStringLiteral("2024-01-15"));
    EXPECT_EQ(t.firstPaymentDate, QStringLiteral("2024-02-15"));
    EXPECT_EQ(t.termMonths, 12);
    EXPECT_EQ(t.paymentCents, 86066);
    EXPECT_EQ(t.dayCount, QStringLiteral("actual/365"));
}

// Events are sorted by date and then by id: e2 (February) comes first, then e1 and e3, which share
// a March date and were inserted in that order.
TEST_F(LoanStorage, EventsComeBackByDateThenIdAndAuditTheirFields) {
    const auto id = saveLoan(loanFor("Dana"));
    const auto e1 =
        addLoanEvent(id, {"2024-03-15", LoanEventType::Payment, 86066, std::nullopt, std::nullopt});
    const auto e2 =
        addLoanEvent(id, {"2024-02-15", LoanEventType::Payment, 100, QString("Feb"), 20000});
    const auto e3 =
        addLoanEvent(id, {"2024-03-15", LoanEventType::ExtraPrincipal, 5, QString(), 0});
    const QList<LoanEvent> events = listLoanEvents(id);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].id, e2);
    EXPECT_EQ(events[1].id, e1);
    EXPECT_EQ(events[2].id, e3);
    // A null memo reads back as an empty string, and a null escrow portion reads back as 0.
    EXPECT_EQ(events[1].memo, QString(""));
    EXPECT_EQ(events[1].escrowCents, 0);
    EXPECT_EQ(events[0].escrowCents, 20000);

    deleteLoanEvent(e2);
    EXPECT_EQ(listLoanEvents(id).size(), 2);
    const QStringList audit = test::auditRows();
    // audit[0] is the loan's creation. The entry for e1 leaves out memo and escrowCents because
    // both were null.
    EXPECT_EQ(audit[1],
              QStringLiteral("loan_event_added|null|null|{\"loanId\":%1,\"date\":\"2024-03-15\","
                             "\"type\":\"payment\",\"amountCents\":86066}")
                  .arg(id));
    EXPECT_EQ(audit[2],
              QStringLiteral("loan_event_added|null|null|{\"loanId\":%1,\"date\":\"2024-02-15\","
                             "\"type\":\"payment\",\"amountCents\":100,\"memo\":\"Feb\","
                             "\"escrowCents\":20000}")
                  .arg(id));
    // audit[3] is e3's add, so audit[4] is the delete. It copies the deleted row under its column
    // names ("loan_id"), while the add entries use loanId.
    EXPECT_TRUE(audit[4].startsWith(
        QStringLiteral("loan_event_deleted|null|null|{\"id\":%1,\"loan_id\":%2,").arg(e2).arg(id)));
    EXPECT_TRUE(audit[4].contains(QStringLiteral("\"memo\":\"Feb\"")));
}

// Each loan gets one row in every child table. Deleting one loan must clear its own rows and leave
// the other loan's rows in place.
TEST_F(LoanStorage, DeletingALoanLeavesNothingBehindButItsAuditCopy) {
    const auto keep = saveLoan(loanFor("Keep"));
    const auto id = saveLoan(loanFor("Gone"));
    for (const auto loan : {keep, id}) {
        addLoanEvent(loan, {"2024-02-15", LoanEventType::Payment, 86066, std::nullopt, 20000});
        EscrowItem item;
        item.description = "Tax";
        item.amountCents = 100;
        item.firstDueDate = "2024-05-01";
        const auto itemId = saveEscrowItem(loan, item);
        // addEscrowEvent takes the loan's events because its overdraw check counts each payment's
        // escrow portion. Here that is the February payment's 20000, which covers the 100
        // disbursement.
        addEscrowEvent(loan, {"2024-03-01", "disbursement", 100, itemId, {}, {}, {}},
                       listLoanEvents(loan));
        // A monthly amount with an effective date records a row in escrow_rates.
        saveEscrowSettings(loan, {true, 20000, QString("2024-01-15"), std::nullopt});
    }
    // Counts the entries before the delete, so the check below sees only what deleteLoan adds.
    const int auditBefore = int(test::auditRows().size());
    deleteLoan(id);
    EXPECT_FALSE(getLoan(id).has_value());
    // For each table, the deleted loan has no rows and one row remains in total, which is the kept
    // loan's.
    for (const char* table : {"loan_events", "escrow_items", "escrow_events", "escrow_rates"}) {
        EXPECT_EQ(dbSelect(QStringLiteral("SELECT count(*) AS n FROM %1 WHERE loan_id=$1")
                               .arg(QLatin1String(table)),
                           {qint64(id)})
                      .first()
                      .integer("n"),
                  0)
            << table;
        EXPECT_EQ(test::countRows(QLatin1String(table)), 1) << table;
    }
    const QStringList audit = test::auditRows();
    // The delete writes exactly one audit entry, even though it removes rows from five tables.
    ASSERT_EQ(audit.size(), auditBefore + 1);
    EXPECT_TRUE(audit.last().startsWith(
        QStringLiteral("loan_deleted|null|null|{\"id\":%1,\"borrower_name\":\"Gone\",").arg(id)));
    // The audit copy holds the loan's columns, including the escrow flag set by
    // saveEscrowSettings.
    EXPECT_TRUE(audit.last().contains(QStringLiteral("\"escrow_enabled\":1")));
}

TEST_F(LoanStorage, EscrowItemsSaveUpdateAndDeleteLeavingEventsUnlinked) {
    const auto id = saveLoan(loanFor("Dana"));
    EscrowItem item;
    item.description = "Tax";
    item.payee = "County";
    item.amountCents = 120000;
    item.firstDueDate = "2024-10-01";
    // An item with no id is inserted. Saving it again with the returned id updates the same row.
    const auto itemId = saveEscrowItem(id, item);
    item.id = itemId;
    item.frequency = "semiannual";
    EXPECT_EQ(saveEscrowItem(id, item), itemId);
    const QList<EscrowItem> items = listEscrowItems(id);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].frequency, QStringLiteral("semiannual"));
    EXPECT_EQ(items[0].payee, QStringLiteral("County"));

    // An empty loan-event list works here: the 200000 deposit comes before the 120000 bill, so the
    // balance never goes negative.
    addEscrowEvent(id, {"2024-01-20", "deposit", 200000, std::nullopt, {}, {}, {}}, {});
    const auto evId = addEscrowEvent(
        id, {"2024-10-01", "disbursement", 120000, itemId, QString("County"), {}, {}}, {});
    // Deleting the item keeps the disbursement that referred to it and clears that event's
    // item_id.
    deleteEscrowItem(itemId);
    const QList<EscrowEventRow> rows = listEscrowEvents(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].id, evId);
    EXPECT_FALSE(rows[1].item_id.has_value());

    const QStringList audit = test::auditRows();
    // frequency was not set before the first save, so the audit entry shows the stored default
    // "annual".
    EXPECT_EQ(audit[1], QStringLiteral("escrow_item_added|null|null|{\"loanId\":%1,"
                                       "\"description\":\"Tax\",\"payee\":\"County\","
                                       "\"amountCents\":120000,\"firstDueDate\":\"2024-10-01\","
                                       "\"frequency\":\"annual\"}")
                            .arg(id));
    EXPECT_TRUE(audit[2].startsWith(
        QStringLiteral("escrow_item_updated|null|null|{\"loanId\":%1,\"id\":%2,")
            .arg(id)
            .arg(itemId)));
    // The action word for an escrow event is "escrow_" followed by its type.
    EXPECT_EQ(audit[3],
              QStringLiteral("escrow_deposit|null|null|{\"loanId\":%1,\"date\":"
                             "\"2024-01-20\",\"type\":\"deposit\",\"amountCents\":200000}")
                  .arg(id));
    EXPECT_EQ(audit[4], QStringLiteral("escrow_disbursement|null|null|{\"loanId\":%1,\"date\":"
                                       "\"2024-10-01\",\"type\":\"disbursement\",\"amountCents\":"
                                       "120000,\"itemId\":%2,\"payee\":\"County\"}")
                            .arg(id)
                            .arg(itemId));
    EXPECT_EQ(audit[5], QStringLiteral("escrow_item_deleted|null|null|%1").arg(itemId));
}

// Refused escrow writes must change neither escrow_events nor audit_log.
TEST_F(LoanStorage, RefusedEscrowEventsWriteNothing) {
    const auto id = saveLoan(loanFor("Dana"));
    const auto payment =
        addLoanEvent(id, {"2024-05-01", LoanEventType::Payment, 86066, std::nullopt, 45000});
    const QList<LoanEvent> events = listLoanEvents(id);
    // This deposit is dated 06-15. The only escrow money before that date is the payment's 45000
    // portion on 05-01.
    addEscrowEvent(id, {"2024-06-15", "deposit", 100000, std::nullopt, {}, {}, {}}, events);
    const qint64 auditBefore = test::countRows("audit_log");
    const qint64 rowsBefore = test::countRows("escrow_events");
    try {
        // On 06-01 the balance is 45000 - 50000 = -5000 cents, which the message shows as $-50.00.
        // The later 06-15 deposit does not count.
        addEscrowEvent(id, {"2024-06-01", "disbursement", 50000, std::nullopt, {}, {}, {}}, events);
        FAIL() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Escrow would go negative on 2024-06-01 ($-50.00). "
                                              "Deposit the shortage first."));
    }
    EXPECT_EQ(test::countRows("escrow_events"), rowsBefore);
    EXPECT_EQ(test::countRows("audit_log"), auditBefore);

    // A deposit a later bill depends on cannot be deleted.
    const auto dep =
        addEscrowEvent(id, {"2024-06-01", "deposit", 5000, std::nullopt, {}, {}, true}, events);
    const auto bill =
        addEscrowEvent(id, {"2024-06-01", "disbursement", 50000, std::nullopt, {}, {}, {}}, events);
    // The bill is listed last (same date, higher id). Its credits_installments was left at {} and
    // reads back 0.
    EXPECT_EQ(listEscrowEvents(id).last().credits_installments, 0);
    const qint64 auditMid = test::countRows("audit_log");
    EXPECT_THROW(deleteEscrowEvent(id, dep, events), UserError);
    EXPECT_EQ(test::countRows("escrow_events"), rowsBefore + 2);
    EXPECT_EQ(test::countRows("audit_log"), auditMid);
    // Without the payment's portion the bill overdraws: the guard sees the given loan events.
    QList<LoanEvent> withoutPayment;
    // With an empty list the payment's 45000 is missing, so the 06-01 bill already overdraws. Even
    // a 1-cent deposit dated later is refused.
    EXPECT_THROW(
        addEscrowEvent(id, {"2024-07-01", "deposit", 1, std::nullopt, {}, {}, {}}, withoutPayment),
        UserError);
    // Nothing depends on the bill, so it can be deleted. The count drops back to the earlier
    // deposit plus dep.
    deleteEscrowEvent(id, bill, events);
    EXPECT_EQ(test::countRows("escrow_events"), rowsBefore + 1);
    EXPECT_EQ(test::auditRows().last(),
              QStringLiteral("escrow_event_deleted|null|null|%1").arg(bill));
    (void)payment;
}

// Each amount is recorded as a rate keyed by its effective date. A second amount on the same date
// replaces the first instead of adding a row.
TEST_F(LoanStorage, EscrowSettingsRecordRatesReplacingTheSameDate) {
    const auto id = saveLoan(loanFor("Dana"));
    saveEscrowSettings(id, {true, 20000, QString("2024-01-15"), 2});
    // enabled and cushion are not given, so they keep the values saved above (true and 2).
    saveEscrowSettings(id, {std::nullopt, 25000, QString("2024-07-01"), std::nullopt});
    // Same date as the line above, so 26000 replaces 25000 and the rate count stays at 2.
    saveEscrowSettings(id, {std::nullopt, 26000, QString("2024-07-01"), std::nullopt});
    // Turning escrow off keeps the monthly amount and cushion, as the checks below show.
    saveEscrowSettings(id, {false, std::nullopt, std::nullopt, std::nullopt});
    const QList<EscrowRate> rates = listEscrowRates(id);
    ASSERT_EQ(rates.size(), 2);
    EXPECT_EQ(rates[0].effective, QStringLiteral("2024-01-15"));
    EXPECT_EQ(rates[1].cents, 26000);
    const Loan l = *getLoan(id);
    EXPECT_EQ(l.escrow_enabled, 0);
    // The loan's monthly amount follows the latest saved rate.
    EXPECT_EQ(l.escrow_monthly_cents, 26000);
    EXPECT_EQ(l.escrow_cushion_months, 2);
    const QStringList audit = test::auditRows();
    EXPECT_EQ(audit[1], QStringLiteral("escrow_settings|null|null|{\"loanId\":%1,\"enabled\":true,"
                                       "\"monthlyCents\":20000,\"effective\":\"2024-01-15\","
                                       "\"cushionMonths\":2}")
                            .arg(id));
    // audit[2] and audit[3] are the two July changes, so audit[4] is the disable, which records
    // only the flag.
    EXPECT_EQ(
        audit[4],
        QStringLiteral("escrow_settings|null|null|{\"loanId\":%1,\"enabled\":false}").arg(id));

    // An amount without its effective date is refused whole: the flag given with it stays too.
    EXPECT_THROW(saveEscrowSettings(id, {true, 1, std::nullopt, std::nullopt}), DbError);
    EXPECT_EQ(getLoan(id)->escrow_enabled, 0);
    EXPECT_EQ(test::auditRows().size(), audit.size());
}

TEST_F(LoanStorage, BundleLoadsEverythingAndSnapshotsIt) {
    // An id with no loan gives no bundle.
    EXPECT_FALSE(loadLoanBundle(42).has_value());
    const auto id = saveLoan(loanFor("Dana"));
    saveEscrowSettings(id, {true, 20000, QString("2024-01-15"), std::nullopt});
    addLoanEvent(id, {"2024-02-15", LoanEventType::Payment, 86066, std::nullopt, 20000});
    addEscrowEvent(id, {"2024-01-20", "deposit", 5000, std::nullopt, {}, QString("Opening"), {}},
                   listLoanEvents(id));
    const auto bundle = loadLoanBundle(id);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->terms.annualRatePct, 6.5);
    // raw holds one entry per payment or escrow event. Here that is the payment and the deposit,
    // and raw[0] carries the payment's key, "p" followed by its event id.
    EXPECT_EQ(bundle->raw.size(), 2);
    EXPECT_EQ(bundle->raw[0].key, QStringLiteral("p%1").arg(bundle->events[0].id));
    const LoanSnapshot s = loanSnapshot(*bundle, "2024-02-20");
    // 5000 opening deposit + 20000 escrow portion of the February payment = 25000. escrowNow is
    // the 20000 monthly rate in effect on 2024-02-20.
    EXPECT_EQ(s.escrowBalance, 25000);
    EXPECT_EQ(s.escrowNow, 20000);
    // February's payment is made, so the next due date is 2024-03-15 and nothing is past due.
    EXPECT_EQ(s.due.dueDate, QStringLiteral("2024-03-15"));
    EXPECT_EQ(s.due.pastDueCents, 0);
}

// Both loans get the same mix of data so the bulk loader can be compared field by field with the
// single-loan loader.
TEST_F(LoanStorage, BulkLoadGivesTheSameBundlesAsOneByOne) {
    // "Zed" is saved first, yet all[0] is "Amy", so the bulk list is ordered by name.
    const auto a = saveLoan(loanFor("Zed"));
    const auto b = saveLoan(loanFor("Amy"));
    for (const auto id : {a, b}) {
        saveEscrowSettings(id, {true, 20000, QString("2024-01-15"), std::nullopt});
        saveEscrowSettings(id, {std::nullopt, 21000, QString("2024-06-01"), std::nullopt});
        // Events are added out of date order, and two share 2024-02-15, so both loaders must sort
        // them the same way.
        addLoanEvent(id, {"2024-03-15", LoanEventType::Payment, 86066, QString("late"), 20000});
        addLoanEvent(id, {"2024-02-15", LoanEventType::Payment, 86066, std::nullopt, 20000});
        addLoanEvent(id, {"2024-02-15", LoanEventType::Advance, 500, std::nullopt, std::nullopt});
        EscrowItem item;
        item.description = "Tax";
        item.amountCents = 100;
        item.firstDueDate = "2024-05-01";
        saveEscrowItem(id, item);
        // The 100 disbursement is covered by the February payment's 20000 escrow portion in the
        // passed event list.
        addEscrowEvent(id,
                       {"2024-03-01", "disbursement", 100, std::nullopt, QString("County"), {}, {}},
                       listLoanEvents(id));
    }
    const QList<LoanBundle> all = loadLoanBundles();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].loan.borrower_name, QStringLiteral("Amy"));
    for (const LoanBundle& bulk : all) {
        const LoanBundle one = *loadLoanBundle(bulk.loan.id);
        ASSERT_EQ(bulk.events.size(), one.events.size());
        for (int i = 0; i < one.events.size(); ++i) {
            EXPECT_EQ(bulk.events[i].id, one.events[i].id);
            EXPECT_EQ(bulk.events[i].date, one.events[i].date);
            EXPECT_EQ(bulk.events[i].type, one.events[i].type);
            EXPECT_EQ(bulk.events[i].amountCents, one.events[i].amountCents);
            EXPECT_EQ(bulk.events[i].memo, one.events[i].memo);
            EXPECT_EQ(bulk.events[i].escrowCents, one.events[i].escrowCents);
        }
        ASSERT_EQ(bulk.rates.size(), 2);
        EXPECT_EQ(bulk.rates[1].cents, one.rates[1].cents);
        ASSERT_EQ(bulk.items.size(), 1);
        EXPECT_EQ(bulk.items[0].id, one.items[0].id);
        ASSERT_EQ(bulk.raw.size(), one.raw.size());
        for (int i = 0; i < one.raw.size(); ++i) {
            EXPECT_EQ(bulk.raw[i].key, one.raw[i].key);
            EXPECT_EQ(bulk.raw[i].description, one.raw[i].description);
        }
        // Matching due totals show the engine gets equivalent input from both loaders.
        EXPECT_EQ(loanSnapshot(bulk, "2024-07-01").due.totalCents,
                  loanSnapshot(one, "2024-07-01").due.totalCents);
    }
}

TEST_F(LoanStorage, LenderProfileDefaultsOverlayAndUnknownKeys) {
    // The state is not loaded until load() is called.
    LenderState state = useLender();
    EXPECT_FALSE(state.loaded);
    state.load();
    EXPECT_TRUE(state.loaded);
    EXPECT_FALSE(state.lender.isSet());
    // With nothing stored, all eight known fields serialize as empty strings, in this fixed order.
    EXPECT_EQ(lenderToJson(state.lender).dump(),
              std::string(R"({"name":"","address1":"","address2":"","city":"","state":"","zip":"",)"
                          R"("phone":"","message":""})"));

    // Stores a profile with a key the profile has no field for.
    dbExecute("INSERT INTO settings(key,value) VALUES('lender',$1)",
              {QString(R"({"name":"Pat","city":"Austin","color":"blue"})")});
    // Known keys fill their fields, missing ones stay empty, and the unknown "color" is kept in
    // extra.
    LenderProfile p = loadLender();
    EXPECT_EQ(p.name, QStringLiteral("Pat"));
    EXPECT_EQ(p.city, QStringLiteral("Austin"));
    EXPECT_EQ(p.message, QString());
    EXPECT_EQ(p.extra.dump(), std::string(R"({"color":"blue"})"));

    // A name of only spaces does not count as set.
    p.name = "   ";
    EXPECT_FALSE(p.isSet());
    p.message = "Thanks";
    const qint64 auditBefore = test::countRows("audit_log");
    // Saving twice leaves one settings row, so the save replaces rather than appends.
    saveLender(p);
    saveLender(p);
    EXPECT_EQ(test::countRows("settings WHERE key='lender'"), 1);
    // The saved JSON lists the known fields in fixed order, then the extra keys. The name is
    // stored untrimmed.
    EXPECT_EQ(
        dbSelect("SELECT value FROM settings WHERE key='lender'").first().text("value"),
        QStringLiteral(R"({"name":"   ","address1":"","address2":"","city":"Austin",)"
                       R"("state":"","zip":"","phone":"","message":"Thanks","color":"blue"})"));
    // Lender saves write no audit entry.
    EXPECT_EQ(test::countRows("audit_log"), auditBefore);
}

TEST_F(LoanStorage, EveryStatusAndEventTypeIsStoredAsItsWordAndReadsBack) {
    const std::pair<const char*, LoanStatus> statuses[] = {{"active", LoanStatus::Active},
                                                           {"closed", LoanStatus::Closed}};
    const auto id = saveLoan(loanFor("Ellis"));
    // For each status, checks the word in both directions, the exact text in the column, and the
    // value read back by both readers.
    for (const auto& [word, status] : statuses) {
        SCOPED_TRACE(word);
        EXPECT_EQ(loanStatusText(status), QString::fromLatin1(word));
        EXPECT_EQ(loanStatusFromText(QLatin1StringView(word)), status);
        setLoanStatus(id, status);
        EXPECT_EQ(
            dbSelect("SELECT status FROM loans WHERE id=$1", {qint64(id)}).first().text("status"),
            QString::fromLatin1(word));
        EXPECT_EQ(getLoan(id)->status, status);
        // Only one loan exists, so first() is that loan.
        EXPECT_EQ(listLoans().first().status, status);
    }

    const std::pair<const char*, LoanEventType> types[] = {
        {"payment", LoanEventType::Payment},
        {"extra_principal", LoanEventType::ExtraPrincipal},
        {"advance", LoanEventType::Advance}};
    // Each event type is checked the same way, and its audit entry uses the same word.
    for (const auto& [word, type] : types) {
        SCOPED_TRACE(word);
        EXPECT_EQ(loanEventTypeText(type), QString::fromLatin1(word));
        EXPECT_EQ(loanEventTypeFromText(QLatin1StringView(word)), type);
        const auto ev = addLoanEvent(id, {"2024-02-15", type, 100, std::nullopt, std::nullopt});
        EXPECT_EQ(
            dbSelect("SELECT type FROM loan_events WHERE id=$1", {qint64(ev)}).first().text("type"),
            QString::fromLatin1(word));
        EXPECT_EQ(
            test::auditRows().last(),
            QStringLiteral("loan_event_added|null|null|{\"loanId\":%1,\"date\":\"2024-02-15\","
                           "\"type\":\"%2\",\"amountCents\":100}")
                .arg(id)
                .arg(QString::fromLatin1(word)));
        // All these events share one date, so the newest, with the highest id, is last.
        EXPECT_EQ(listLoanEvents(id).last().type, QString::fromLatin1(word));
    }
}

// A stored word that names no status or event type must raise DbError naming the word and the
// table, not fall back to a default.
TEST_F(LoanStorage, UnknownStoredStatusOrEventTypeIsRefusedOnReadNotDefaulted) {
    const auto good = saveLoan(loanFor("Fine"));
    addLoanEvent(good, {"2024-02-15", LoanEventType::Payment, 100, std::nullopt, std::nullopt});
    // An older or foreign writer that bypassed the tables' checks.
    dbExecute("PRAGMA ignore_check_constraints = ON");
    struct Case {
        const char* table;
        const char* column;
        const char* stored;
        const char* error;
    };
    // The bad words differ from valid ones only by case, by being empty, by a trailing space, or
    // by belonging to another kind, so no loose matching is allowed.
    const Case cases[] = {
        {"loans", "status", "Closed", "unknown loan status \"Closed\" in loans"},
        {"loans", "status", "", "unknown loan status \"\" in loans"},
        {"loans", "status", "active ", "unknown loan status \"active \" in loans"},
        {"loan_events", "type", "Payment", "unknown loan event type \"Payment\" in loan_events"},
        {"loan_events", "type", "deposit", "unknown loan event type \"deposit\" in loan_events"},
        {"loan_events", "type", "prepay_escrow",
         "unknown loan event type \"prepay_escrow\" in loan_events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A fresh loan and event for each case. It is deleted at the end, so the next case and the
        // final checks see only "Fine".
        const auto bad = saveLoan(loanFor("Corrupt"));
        const auto ev =
            addLoanEvent(bad, {"2024-02-15", LoanEventType::Payment, 100, std::nullopt, 0});
        dbExecute(
            QStringLiteral("UPDATE %1 SET %2=$1 WHERE id=$2")
                .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.column)),
            {QString::fromUtf8(c.stored), qint64(c.table == std::string("loans") ? bad : ev)});
        struct Read {
            const char* table;  // the table whose rows it maps ("" for both)
            std::function<void()> run;
        };
        const Read reads[] = {
            {"loans", [&] { listLoans(); }},
            {"loans", [&] { getLoan(bad); }},
            {"loan_events", [&] { listLoanEvents(bad); }},
            {"loan_events", [&] { listAllLoanEvents(); }},
            {"", [&] { loadLoanBundle(bad); }},
            {"", [&] { loadLoanBundles(); }},
        };
        for (std::size_t i = 0; i < std::size(reads); ++i) {
            const std::string table = reads[i].table;
            // A read that maps only the other table would not hit the corrupt column, so it is
            // skipped. Bundle reads map both tables.
            if (!table.empty() && table != c.table) continue;
            SCOPED_TRACE(i);
            try {
                reads[i].run();
                ADD_FAILURE() << "read without an error";
            } catch (const DbError& e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
            }
        }
        // Deleting works even while the row holds an unreadable word.
        deleteLoan(bad);
    }
    // Only the good loan remains, with its one event.
    EXPECT_EQ(listLoans().size(), 1);
    EXPECT_EQ(loadLoanBundles().first().events.size(), 1);
}

TEST(LoanEngineInput, AWordThatNamesNoEventTypeIsSkippedNotThrown) {
    // The engine never fails on data: an event whose type it cannot read takes no part.
    const LoanTerms t = test::tenThousandBundle(false).terms;
    const LoanEvent known{1, QStringLiteral("2024-02-15"), QStringLiteral("payment"), 86066, {}, 0};
    const LoanEvent unknown{2, QStringLiteral("2024-02-20"), QStringLiteral("Payment"), 5000, {},
                            0};
    // The unknown "Payment" event changes neither the lines nor the payoff.
    const LoanState with = computeLoan(t, {known, unknown}, QStringLiteral("2024-03-01"));
    const LoanState without = computeLoan(t, {known}, QStringLiteral("2024-03-01"));
    EXPECT_EQ(with.lines.size(), without.lines.size());
    EXPECT_EQ(with.payoffCents, without.payoffCents);
    // 1000000 - (86066 - 5000 interest) = 918934, the same result as with the known payment alone.
    EXPECT_EQ(with.principal, 918934);
}

}  // namespace
}  // namespace tallivo
