// The loan operations as every front end calls them: a new loan with its borrower's contact,
// escrow bills and entries, and the delete of a ledger entry. Each refuses in the words the
// screens show and writes nothing then; each write commits with its audit rows or not at all.

#include <gtest/gtest.h>

#include <functional>

#include "../accounts/test_helpers.h"
#include "contacts/contacts.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "loans/loan_form.h"
#include "loans/loan_store.h"
#include "loans/payment.h"
#include "loans/receipt.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// Runs the action and returns the message of the UserError it throws. Any other exception, such as
// a DbError, is not caught and escapes to the test. A run that throws nothing returns the marker
// text, so an EXPECT_EQ against an expected message fails and prints that marker instead of
// passing.
QString refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("(no refusal)");
}

// A valid new-loan input that each case starts from. The borrower is padded with spaces so
// trimming can be checked ("Dana Reyes" is read back). The principal "10,000.00" carries a
// thousands separator and is stored as 1000000 cents. The payment "860.66" becomes 86066 cents.
// The notes are set so a test can show they stay on the loan and do not go to the contact.
NewLoanInput danaReyes() {
    NewLoanInput in;
    in.terms.borrower = QStringLiteral("  Dana Reyes ");
    in.terms.principal = QStringLiteral("10,000.00");
    in.terms.rate = QStringLiteral("6%");
    in.terms.termMonths = 12;
    in.terms.originationDate = QStringLiteral("2024-01-15");
    in.terms.firstPaymentDate = QStringLiteral("2024-02-15");
    in.terms.payment = QStringLiteral("860.66");
    in.address1 = QStringLiteral("12 Elm St");
    in.city = QStringLiteral("Springfield");
    in.phone = QStringLiteral("5551234567");
    in.notes = QStringLiteral("Family loan");
    return in;
}

// gtest builds a new fixture for each test, so each test works against its own TestEnv member.
struct LoanOperations : ::testing::Test {
    test::TestEnv env;

    /// Nothing of a new loan stands: no loan, no contact, the audit log as it was.
    static void expectNoLoanNorContact(const QStringList& auditBefore, const char* what) {
        EXPECT_EQ(test::countRows(QStringLiteral("loans")), 0) << what;
        EXPECT_EQ(test::countRows(QStringLiteral("contacts")), 0) << what;
        // The whole audit list is compared, not its length, so a changed row fails the check just
        // as an added row does.
        EXPECT_EQ(test::auditRows(), auditBefore) << what;
    }
};

TEST_F(LoanOperations, ARefusedNewLoanWritesNeitherLoanNorContact) {
    // Each case changes one field of the valid input and names the exact refusal text. The first
    // four are refused by form checks. The last one passes those checks and is refused only at
    // storage, after the contact step, which proves the contact write is undone with it.
    const struct {
        const char* name;
        std::function<void(NewLoanInput&)> change;
        QString message;
    } cases[] = {
        {"blank borrower", [](NewLoanInput& in) { in.terms.borrower = QStringLiteral(" "); },
         QStringLiteral("Borrower name is required")},
        {"no principal", [](NewLoanInput& in) { in.terms.principal.clear(); },
         QStringLiteral("Enter the principal amount")},
        {"rate over 100", [](NewLoanInput& in) { in.terms.rate = QStringLiteral("101"); },
         QStringLiteral("Interest rate must be between 0 and 100")},
        {"no payment", [](NewLoanInput& in) { in.terms.payment.clear(); },
         QStringLiteral("Enter the monthly payment, or click Calculate")},
        // Refused by the storage after the contact would have been filed.
        {"borrower that cannot print",
         [](NewLoanInput& in) { in.terms.borrower = QStringLiteral("山田 Taro"); },
         QStringLiteral("The borrower name has characters that cannot be printed: 山 田")},
    };
    // Taken once before the loop, so each later check also shows that no earlier refused case left
    // an audit row behind.
    const QStringList auditBefore = test::auditRows();
    for (const auto& c : cases) {
        // A fresh copy for each case, so one case's change never reaches the next.
        NewLoanInput in = danaReyes();
        c.change(in);
        EXPECT_EQ(refusalOf([&] { createLoan(in); }), c.message) << c.name;
        expectNoLoanNorContact(auditBefore, c.name);
    }
}

TEST_F(LoanOperations, NewLoanFilesItsBorrowerAndLinksThem) {
    const std::int64_t id = createLoan(danaReyes());
    const Loan loan = *getLoan(id);
    // Stored trimmed: the leading and trailing spaces of "  Dana Reyes " are gone.
    EXPECT_EQ(loan.borrower_name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(loan.principal_cents, 1000000);
    EXPECT_EQ(loan.payment_cents, 86066);
    EXPECT_EQ(loan.notes, QStringLiteral("Family loan"));
    const QList<Contact> contacts = listContacts();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].name, QStringLiteral("Dana Reyes"));
    EXPECT_EQ(contacts[0].address1, QStringLiteral("12 Elm St"));
    EXPECT_EQ(contacts[0].notes, QString());  // the loan's notes are not the contact's
    EXPECT_EQ(loan.contact_id, contacts[0].id);
    const QStringList audit = test::auditRows();
    // The contact row is logged just before the loan row. The contact is filed first and the loan
    // is then linked to it in the same write.
    ASSERT_GE(audit.size(), 2);
    EXPECT_TRUE(audit[audit.size() - 2].startsWith(QStringLiteral("contact_created|")));
    EXPECT_TRUE(audit.last().startsWith(QStringLiteral("loan_created|null|null|loan ") +
                                        QString::number(id)));

    // A picked contact is brought up to date rather than filed again.
    NewLoanInput again = danaReyes();
    // Choosing an existing contact by id makes createLoan update that contact with the input's
    // address fields instead of adding a new one.
    again.contactId = contacts[0].id;
    again.city = QStringLiteral("Shelbyville");
    // The second loan links to the same contact; the next two checks show no second contact and
    // that the new city took effect.
    EXPECT_EQ(getLoan(createLoan(again))->contact_id, contacts[0].id);
    EXPECT_EQ(listContacts().size(), 1);
    EXPECT_EQ(listContacts()[0].city, QStringLiteral("Shelbyville"));
}

TEST_F(LoanOperations, AFailedLoanTakesBackTheContactFiledForIt) {
    Contact kept = newContact();
    kept.name = QStringLiteral("Dana Reyes");
    kept.city = QStringLiteral("Springfield");
    const qint64 keptId = saveContact(kept);
    const QStringList auditBefore = test::auditRows();
    // Makes every insert into loans fail inside SQLite with RAISE(ABORT, ...). The loan write
    // therefore fails after any contact work it did first, and createLoan reports it as a DbError
    // rather than a UserError.
    dbExecute(
        QStringLiteral("CREATE TRIGGER fault BEFORE INSERT ON loans "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // A new borrower: no contact stays. A picked one: its update is undone.
    NewLoanInput fresh = danaReyes();
    // A name that matches no stored contact, so this path would file a new contact before the loan
    // insert fails.
    fresh.terms.borrower = QStringLiteral("Lee Park");
    EXPECT_THROW(createLoan(fresh), DbError);
    NewLoanInput picked = danaReyes();
    // The picked path updates the kept contact's city before the loan insert fails.
    picked.contactId = keptId;
    picked.city = QStringLiteral("Shelbyville");
    EXPECT_THROW(createLoan(picked), DbError);
    // Only the kept contact remains and its city is still Springfield. Both the new contact and
    // the update were undone.
    EXPECT_EQ(listContacts().size(), 1);
    EXPECT_EQ(listContacts()[0].city, QStringLiteral("Springfield"));
    EXPECT_EQ(test::countRows(QStringLiteral("loans")), 0);
    // The audit log is unchanged, so neither contact step left a logged row behind.
    EXPECT_EQ(test::auditRows(), auditBefore);
}

// Reuses the loan fixture's TestEnv and sample input. SetUp runs after the env member is
// constructed and, before each test, adds one loan with escrow switched on.
struct EscrowOperations : LoanOperations {
    std::int64_t loanId = 0;
    void SetUp() override {
        loanId = createLoan(danaReyes());
        saveEscrowSettings(loanId, EscrowSettingsChange{.enabled = true});
    }
    // Reloads the loan on each call, so it reflects every write made since. It dereferences
    // without checking, relying on SetUp's loan existing.
    LoanBundle bundle() const { return *loadLoanBundle(loanId); }

    // A valid bill whose "1,200.00" is stored as 120000 cents.
    EscrowBillInput taxBill() const {
        EscrowBillInput b;
        b.description = QStringLiteral("County tax");
        b.payee = QStringLiteral("Collector");
        b.amount = QStringLiteral("1,200.00");
        b.frequency = QStringLiteral("annual");
        b.firstDueDate = QStringLiteral("2024-10-01");
        return b;
    }
    // The default date 2024-03-01 is the date that the negative-escrow refusals below name.
    EscrowRecordInput entry(EscrowRecordKind kind, const QString& amount,
                            const QString& date = QStringLiteral("2024-03-01")) const {
        EscrowRecordInput in;
        in.kind = kind;
        in.amount = amount;
        in.date = date;
        return in;
    }
};

// A zero amount is refused with the same text as a missing one. "2024-02-30" is refused like an
// empty date, so the due date must be a real calendar day.
TEST_F(EscrowOperations, BillRefusalsNameTheFieldAndWriteNothing) {
    const struct {
        const char* name;
        std::function<void(EscrowBillInput&)> change;
        QString message;
    } cases[] = {
        {"blank description", [](EscrowBillInput& b) { b.description = QStringLiteral("  "); },
         QStringLiteral("Description is required")},
        {"no amount", [](EscrowBillInput& b) { b.amount.clear(); },
         QStringLiteral("Enter a valid amount")},
        {"zero", [](EscrowBillInput& b) { b.amount = QStringLiteral("0"); },
         QStringLiteral("Enter a valid amount")},
        {"no due date", [](EscrowBillInput& b) { b.firstDueDate.clear(); },
         QStringLiteral("Pick the next due date")},
        {"impossible due date",
         [](EscrowBillInput& b) { b.firstDueDate = QStringLiteral("2024-02-30"); },
         QStringLiteral("Pick the next due date")},
    };
    const QStringList auditBefore = test::auditRows();
    for (const auto& c : cases) {
        EscrowBillInput b = taxBill();
        c.change(b);
        EXPECT_EQ(refusalOf([&] { saveEscrowBill(loanId, b); }), c.message) << c.name;
    }
    // After all five refusals, no bill and no audit row exist.
    EXPECT_TRUE(listEscrowItems(loanId).isEmpty());
    EXPECT_EQ(test::auditRows(), auditBefore);

    // The unchanged input is then accepted, and the id it returns is the id the listing shows.
    const std::int64_t id = saveEscrowBill(loanId, taxBill());
    ASSERT_EQ(listEscrowItems(loanId).size(), 1);
    EXPECT_EQ(listEscrowItems(loanId)[0].id, id);
    EXPECT_EQ(listEscrowItems(loanId)[0].amountCents, 120000);
    EXPECT_TRUE(test::auditRows().last().startsWith(QStringLiteral("escrow_item_added|")));
}

TEST_F(EscrowOperations, AStoredBillShownInItsFormSavesBackUnchanged) {
    EscrowBillInput typed = taxBill();
    // Two thousands separators: stored as 123456789 cents.
    typed.amount = QStringLiteral("1,234,567.89");
    const std::int64_t id = saveEscrowBill(loanId, typed);
    const EscrowBillInput shown = escrowBillInput(listEscrowItems(loanId)[0]);
    // The form shows the stored cents without separators, in a form the same save path reads back
    // as the same amount.
    EXPECT_EQ(shown.amount, QStringLiteral("1234567.89"));  // reads back as shown
    EXPECT_EQ(shown.frequency, QStringLiteral("annual"));
    // Saving the shown input returns the stored id, so it updates the bill instead of adding a
    // second one. The audit row that follows confirms this.
    EXPECT_EQ(saveEscrowBill(loanId, shown), id);  // the same bill, not a second one
    ASSERT_EQ(listEscrowItems(loanId).size(), 1);
    EXPECT_EQ(listEscrowItems(loanId)[0].amountCents, 123456789);
    EXPECT_TRUE(test::auditRows().last().startsWith(QStringLiteral("escrow_item_updated|")));
    // A new bill's form starts without an amount.
    EXPECT_EQ(escrowBillInput(EscrowItem{}).amount, QString());
}

TEST_F(EscrowOperations, EntryRefusalsAndWhatEachKindRecords) {
    const QStringList auditBefore = test::auditRows();
    // An empty, a zero and a non-numeric amount are each refused with one text. An empty loan
    // event list is passed, so only escrow rows take part.
    for (const QString& amount : {QString(), QStringLiteral("0"), QStringLiteral("abc")})
        EXPECT_EQ(refusalOf([&] {
                      recordEscrowEntry(loanId, entry(EscrowRecordKind::Deposit, amount), {});
                  }),
                  QStringLiteral("Enter a valid amount"))
            << amount.toStdString();
    EXPECT_EQ(refusalOf([&] {
                  recordEscrowEntry(loanId,
                                    entry(EscrowRecordKind::Deposit, QStringLiteral("5"),
                                          QStringLiteral("2024-02-30")),
                                    {});
              }),
              QStringLiteral("Enter a valid date"));
    // Nothing in escrow yet: a bill paid from it would take it below zero.
    EXPECT_TRUE(refusalOf([&] {
                    recordEscrowEntry(loanId,
                                      entry(EscrowRecordKind::PayBill, QStringLiteral("10")), {});
                }).startsWith(QStringLiteral("Escrow would go negative on 2024-03-01")));
    // None of the refused entries was stored.
    EXPECT_TRUE(listEscrowEvents(loanId).isEmpty());
    EXPECT_EQ(test::auditRows(), auditBefore);

    // Balances after each entry on 2024-03-01: 500.00, then 700.00, then 580.00 after the bill,
    // then 550.00 after the refund. None goes below zero, so all four are kept.
    const std::int64_t bill = saveEscrowBill(loanId, taxBill());
    EscrowRecordInput deposit = entry(EscrowRecordKind::Deposit, QStringLiteral("500.00"));
    deposit.itemId = bill;  // only a bill paid keeps the bill
    // The return value is the amount recorded, in cents.
    EXPECT_EQ(recordEscrowEntry(loanId, deposit, {}), 50000);
    recordEscrowEntry(loanId, entry(EscrowRecordKind::PrepayInstallments, QStringLiteral("200")),
                      {});
    EscrowRecordInput paid = entry(EscrowRecordKind::PayBill, QStringLiteral("120.00"));
    paid.itemId = bill;
    paid.payee = QStringLiteral("Collector");
    recordEscrowEntry(loanId, paid, {});
    recordEscrowEntry(loanId, entry(EscrowRecordKind::Refund, QStringLiteral("30")), {});
    // All four share one date, so the rows come back in the order they were recorded.
    const QList<EscrowEventRow> rows = listEscrowEvents(loanId);
    ASSERT_EQ(rows.size(), 4);
    const struct {
        const char* type;
        Cents cents;
        bool credits;
        std::optional<std::int64_t> item;
    } expected[] = {{"deposit", 50000, false, std::nullopt},
                    {"deposit", 20000, true, std::nullopt},
                    {"disbursement", 12000, false, bill},
                    {"refund", 3000, false, std::nullopt}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].type, QString::fromLatin1(expected[i].type)) << i;
        EXPECT_EQ(rows[i].amount_cents, expected[i].cents) << i;
        EXPECT_EQ(rows[i].credits_installments != 0, expected[i].credits) << i;
        EXPECT_EQ(rows[i].item_id, expected[i].item) << i;
    }
    EXPECT_TRUE(test::auditRows().last().startsWith(QStringLiteral("escrow_refund|")));
}

TEST_F(EscrowOperations, DeletingAPaymentWhoseEscrowPaidABillIsRefused) {
    PaymentInput pay;
    pay.date = QStringLiteral("2024-02-15");
    pay.amount = QStringLiteral("860.66");
    pay.escrow = QStringLiteral("300.00");
    const QString key = recordPayment(bundle(), pay, QStringLiteral("2024-02-15")).receiptKey;
    // Drops the first character of the receipt key and parses the rest as the payment's id.
    const std::int64_t paymentId = key.mid(1).toLongLong();
    EscrowRecordInput paid = entry(EscrowRecordKind::PayBill, QStringLiteral("250.00"));
    // The loan events are passed so the guard counts the payment's 300.00 escrow part. The bill
    // leaves 50.00 on 2024-03-01.
    recordEscrowEntry(loanId, paid, bundle().events);

    const QStringList auditBefore = test::auditRows();
    // Without the payment's 300.00, the 250.00 bill would leave -250.00 on 2024-03-01, so the
    // delete is refused.
    EXPECT_TRUE(refusalOf([&] {
                    deleteLoanEntry(bundle(), paymentId);
                }).startsWith(QStringLiteral("Escrow would go negative on 2024-03-01")));
    // The payment is still there, and no audit row was written.
    EXPECT_EQ(bundle().events.size(), 1);
    EXPECT_EQ(test::auditRows(), auditBefore);

    // Once the bill is gone the payment may go, with its audit copy.
    deleteEscrowEvent(loanId, listEscrowEvents(loanId)[0].id, bundle().events);
    deleteLoanEntry(bundle(), paymentId);
    EXPECT_TRUE(bundle().events.isEmpty());
    EXPECT_TRUE(test::auditRows().last().startsWith(QStringLiteral("loan_event_deleted|")));
}

// The form's preview and the recording read a typed payment the same way: what the preview
// shows is what recording applies, and the preview is absent exactly where it has nothing to
// show.
TEST_F(EscrowOperations, ThePreviewOfATypedPaymentIsWhatRecordingApplies) {
    const QString today = QStringLiteral("2024-02-15");
    PaymentInput pay;
    pay.date = today;
    pay.amount = QStringLiteral("860.66");
    pay.escrow = QStringLiteral("300.00");

    // Each case changes one field of a valid payment and states whether a preview should come
    // back.
    const struct {
        const char* name;
        std::function<void(PaymentInput&)> change;
        bool previewed;
    } cases[] = {
        {"as typed", [](PaymentInput&) {}, true},
        {"no amount", [](PaymentInput& p) { p.amount.clear(); }, false},
        {"zero", [](PaymentInput& p) { p.amount = QStringLiteral("0.00"); }, false},
        {"not a number", [](PaymentInput& p) { p.amount = QStringLiteral("ten"); }, false},
        {"no date", [](PaymentInput& p) { p.date.clear(); }, false},
        {"impossible date", [](PaymentInput& p) { p.date = QStringLiteral("2024-02-30"); }, false},
        {"escrow prepayment", [](PaymentInput& p) { p.kind = PaymentInput::Kind::PrepayEscrow; },
         false},
        // Shown without its escrow part; recording refuses it.
        {"escrow not an amount", [](PaymentInput& p) { p.escrow = QStringLiteral("12.345"); },
         true},
    };
    for (const auto& c : cases) {
        PaymentInput in = pay;
        c.change(in);
        EXPECT_EQ(previewTypedPayment(bundle(), in, today).has_value(), c.previewed) << c.name;
    }
    PaymentInput badEscrow = pay;
    badEscrow.escrow = QStringLiteral("12.345");
    // The preview keeps the rest of the split but puts nothing toward escrow. Amount parsing
    // yields no escrow value, and recording refuses it: three decimals are not a cent amount.
    EXPECT_EQ(previewTypedPayment(bundle(), badEscrow, today)->toEscrow, 0);
    EXPECT_EQ(paymentAmounts(bundle(), badEscrow).escrow, std::nullopt);
    EXPECT_EQ(refusalOf([&] { recordPayment(bundle(), badEscrow, today); }),
              QStringLiteral("Escrow amount is not valid"));

    // The preview is taken against the same bundle state the recording then uses.
    const PaymentPreview preview = *previewTypedPayment(bundle(), pay, today);
    const QString key = recordPayment(bundle(), pay, today).receiptKey;
    const LoanBundle after = bundle();
    std::optional<ReceiptLine> line;
    // Receipt lines through today, searched by the key the recording returned.
    for (const ReceiptLine& r : receiptLines(after.terms, after.events, after.raw, today))
        if (r.key == key) line = r;
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->toInterestCents, preview.toInterest);
    EXPECT_EQ(line->toPrincipalCents, preview.toPrincipal);
    EXPECT_EQ(line->toEscrowCents, preview.toEscrow);
    // The typed 300.00 goes to escrow in full: 30000 cents.
    EXPECT_EQ(line->toEscrowCents, 30000);
    EXPECT_EQ(line->principalBalance, preview.principalAfter);
}

}  // namespace
}  // namespace tallivo
