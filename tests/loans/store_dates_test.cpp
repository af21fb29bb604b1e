// Every loan store function that writes a date refuses a text that is not a real date, whoever
// calls it (a screen, the command line), and writes nothing: no row, no audit row.

#include <gtest/gtest.h>

#include <functional>

#include "../accounts/test_helpers.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "loans/escrow.h"
#include "loans/loan_store.h"
#include "support/bad_dates.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Fixture giving each test one loan with escrow switched on, one annual escrow item and a deposit.
// The ids are kept so the update cases below change rows that already exist.
struct LoanStoreDates : ::testing::Test {
    test::TestEnv env;
    std::int64_t loanId = 0;
    std::int64_t itemId = 0;

    void SetUp() override {
        // saveLoan returns the id of the row it stored, which later calls use to attach escrow
        // settings, items and events.
        loanId = saveLoan(goodLoan());
        saveEscrowSettings(loanId, EscrowSettingsChange{.enabled = true});
        EscrowItem item;
        item.description = QStringLiteral("County tax");
        item.payee = QStringLiteral("Collector");
        item.amountCents = 120000;
        item.firstDueDate = QStringLiteral("2024-10-01");
        item.frequency = QStringLiteral("annual");
        itemId = saveEscrowItem(loanId, item);
        // Money in escrow, so a disbursement is refused only for its date.
        NewEscrowEvent deposit;
        deposit.date = QStringLiteral("2024-02-01");
        deposit.type = QStringLiteral("deposit");
        deposit.amountCents = 500000;
        // The third argument is a list of loan events. The deposit passes an empty one, while the
        // disbursement case below passes listLoanEvents(loan).
        addEscrowEvent(loanId, deposit, {});
    }

    // A loan that saveLoan accepts: 1000000 cents at 6% over 12 months, paying 86066 cents, first
    // payment a month after origination. Each bad-date case changes exactly one date field of it,
    // so a refusal can come only from that date.
    static Loan goodLoan() {
        Loan l;
        l.borrower_name = QStringLiteral("Dana Reyes");
        l.principal_cents = 1000000;
        l.annual_rate_pct = 6.0;
        l.origination_date = QStringLiteral("2024-01-15");
        l.first_payment_date = QStringLiteral("2024-02-15");
        l.term_months = 12;
        l.payment_cents = 86066;
        return l;
    }

    /// Everything the stores write dates into, and the audit trail, as one comparable text.
    static QString snapshot() {
        QString out;
        // Each query renames its columns to id, a, b and c, so one formatter serves every table.
        // ORDER BY makes the text the same on every run, so two snapshots differ only when a row
        // was written, changed or removed.
        for (const QString& sql :
             {QStringLiteral("SELECT id, origination_date AS a, first_payment_date AS b, "
                             "escrow_monthly_cents AS c FROM loans ORDER BY id"),
              QStringLiteral("SELECT id, date AS a, type AS b, amount_cents AS c FROM loan_events "
                             "ORDER BY id"),
              QStringLiteral("SELECT id, first_due_date AS a, description AS b, amount_cents AS c "
                             "FROM escrow_items ORDER BY id"),
              QStringLiteral("SELECT id, date AS a, type AS b, amount_cents AS c FROM "
                             "escrow_events ORDER BY id"),
              QStringLiteral("SELECT loan_id AS id, effective_date AS a, '' AS b, "
                             "monthly_cents AS c FROM escrow_rates ORDER BY loan_id, "
                             "effective_date"),
              QStringLiteral("SELECT id, action AS a, detail AS b, 0 AS c FROM audit_log "
                             "ORDER BY id")}) {
            for (const DbRow& r : dbSelect(sql))
                out += r.text(QStringLiteral("id")) + u'|' + r.text(QStringLiteral("a")) + u'|' +
                       r.text(QStringLiteral("b")) + u'|' + r.text(QStringLiteral("c")) + u'\n';
            // Marks the end of each table's rows, so a row that leaves one table and appears in
            // another still changes the text.
            out += QStringLiteral("--\n");
        }
        return out;
    }
};

// Nine store calls, each tried with every text from badDates(). Each call must throw UserError
// with the one shared message and leave the snapshot unchanged. Because the snapshot includes
// audit_log, a function that logs before it refuses also fails.
TEST_F(LoanStoreDates, EveryStoreFunctionRefusesEveryBadDateAndWritesNothing) {
    struct StoreCall {
        const char* name;
        std::function<void(const QString&)> write;
    };
    // Copied into locals so the lambdas capture plain values, not the fixture.
    const std::int64_t loan = loanId;
    const std::int64_t item = itemId;
    const QList<StoreCall> calls{
        {"saveLoan new, loan date",
         [](const QString& d) {
             Loan l = goodLoan();
             l.origination_date = d;
             saveLoan(l);
         }},
        {"saveLoan new, first payment",
         [](const QString& d) {
             Loan l = goodLoan();
             l.first_payment_date = d;
             saveLoan(l);
         }},
        {"saveLoan update, loan date",
         [loan](const QString& d) {
             // Starts from the loan stored in SetUp, so only the date differs from a row already
             // saved.
             Loan l = *getLoan(loan);
             l.origination_date = d;
             saveLoan(l);
         }},
        {"saveLoan update, first payment",
         [loan](const QString& d) {
             Loan l = *getLoan(loan);
             l.first_payment_date = d;
             saveLoan(l);
         }},
        {"addLoanEvent",
         [loan](const QString& d) {
             // The amount equals the loan's payment, so nothing but the date can be at fault.
             addLoanEvent(loan, NewLoanEvent{d, LoanEventType::Payment, 86066, std::nullopt,
                                             std::nullopt});
         }},
        {"saveEscrowItem new",
         [loan](const QString& d) {
             EscrowItem i;
             i.description = QStringLiteral("Insurance");
             i.amountCents = 90000;
             i.firstDueDate = d;
             i.frequency = QStringLiteral("annual");
             saveEscrowItem(loan, i);
         }},
        {"saveEscrowItem update",
         [loan, item](const QString& d) {
             EscrowItem i = listEscrowItems(loan).first();
             // If this fails, ASSERT_EQ returns from the lambda without throwing. The loop then
             // also reports "stored", so a wrong item shows as two failures.
             ASSERT_EQ(i.id, item);
             i.firstDueDate = d;
             saveEscrowItem(loan, i);
         }},
        {"addEscrowEvent",
         [loan](const QString& d) {
             NewEscrowEvent e;
             e.date = d;
             e.type = QStringLiteral("disbursement");
             e.amountCents = 1000;
             // A 1000-cent disbursement against the 500000-cent deposit from SetUp.
             addEscrowEvent(loan, e, listLoanEvents(loan));
         }},
        {"saveEscrowSettings",
         [loan](const QString& d) {
             // Monthly amount and cushion are plausible; only the effective date varies.
             saveEscrowSettings(loan, EscrowSettingsChange{.monthlyCents = 20000,
                                                           .effective = d,
                                                           .cushionMonths = 1});
         }},
    };

    // Taken once. Each comparison is made right after one call, so a stray write is traced to the
    // first call and date that made it.
    const QString before = snapshot();
    for (const StoreCall& call : calls) {
        for (const QString& bad : test::badDates()) {
            // Names the call and the bad text in every failure raised during this iteration.
            SCOPED_TRACE(std::string(call.name) + " with \"" + bad.toStdString() + "\"");
            try {
                call.write(bad);
                // Reached only when the write returned normally, that is, it accepted the date.
                ADD_FAILURE() << "stored";
            } catch (const UserError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Enter a valid date"));
            }
            // Checked after a refusal as well, so a function that writes and then throws is still
            // caught.
            EXPECT_EQ(snapshot(), before);
        }
    }
}

// The same checks must let real dates through: a leap day in 2024, the last day of a year, and the
// leap day of 2000.
TEST_F(LoanStoreDates, RealDatesStillStoreIncludingALeapDay) {
    Loan l = goodLoan();
    l.origination_date = QStringLiteral("2024-02-29");
    l.first_payment_date = QStringLiteral("2024-03-29");
    const std::int64_t id = saveLoan(l);
    // The date is read back exactly as it was given.
    EXPECT_EQ(getLoan(id)->origination_date, QStringLiteral("2024-02-29"));
    addLoanEvent(id, NewLoanEvent{QStringLiteral("2024-12-31"), LoanEventType::Payment, 100,
                                  std::nullopt, std::nullopt});
    EXPECT_EQ(listLoanEvents(id).first().date, QStringLiteral("2024-12-31"));
    NewEscrowEvent e;
    e.date = QStringLiteral("2000-02-29");  // a century divisible by 400 keeps its leap day
    e.type = QStringLiteral("deposit");
    e.amountCents = 100;
    addEscrowEvent(id, e, {});
    EXPECT_EQ(listEscrowEvents(id).first().date, QStringLiteral("2000-02-29"));
}

}  // namespace
}  // namespace tallivo
