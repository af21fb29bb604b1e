/*
 * Exercises the account store through submitAccountForm, getAccount, listAccounts,
 * setAccountActive, checkDuplicateAccount and backfillFingerprints. Each test runs in a fresh
 * test::TestEnv and then checks the stored rows and the audit rows, which proves that a refused
 * submission wrote nothing. Duplicates are found by a fingerprint of the routing number and the
 * account number's digits, so dashes in the number do not make a different account. Parameterised
 * suites cover duplicate spellings, every refusal message and the order the checks run in, and the
 * numbers and opening balances that are accepted.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/accounts.h"
#include "core/crypto/account_crypto.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "support/test_env.h"
#include "test_helpers.h"

namespace tallivo {
namespace {

// kRouting is the routing number every helper-made account gets; kOtherRouting stands for a second
// bank in the routing-change and clash tests.
const QString kRouting = QStringLiteral("021000021");
const QString kOtherRouting = QStringLiteral("011000015");

// Builds a form that passes every check: the required names are filled and the number equals its
// confirmation. Optional fields keep their defaults, which later store as next check number 1001
// and co-holders "[]".
AccountFormInput formInput(const QString& name, const QString& number) {
    AccountFormInput in;
    in.name = name;
    in.holderName = QStringLiteral("John Smith");
    in.bankName = QStringLiteral("First Bank");
    in.routingNumber = kRouting;
    in.accountNumber = number;
    in.confirmAccountNumber = number;
    return in;
}

// Returns the new account's id; isDefault true makes it the default and takes the flag from any
// earlier default.
qint64 create(const QString& name, const QString& number, bool isDefault = false) {
    AccountFormInput in = formInput(name, number);
    in.isDefault = isDefault;
    return submitAccountForm(in);
}

// Returns the UserError message that f throws, or "<no refusal>", so a missing refusal shows as a
// readable mismatch. Any other exception type passes through and fails the test.
QString refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("<no refusal>");
}

// Each test gets its own TestEnv, so row counts and audit rows start from an empty store.
struct AccountsStore : ::testing::Test {
    test::TestEnv env;
};

TEST_F(AccountsStore, CreateStoresOnlyTheEncryptedNumberLastFourAndFingerprint) {
    AccountFormInput in = formInput(QStringLiteral("Operating"), QStringLiteral("12-3456789"));
    in.coHolderRows = {{QStringLiteral("or"), QStringLiteral(" Jane Smith ")},
                       {QStringLiteral("and"), QString()}};
    in.holderPhone = QStringLiteral("(555) 123-4567");
    in.bankWebsite = QStringLiteral("Bank.COM/");
    in.openingBalance = QStringLiteral("$1,234.56");
    in.nextCheckNumber = 2001;
    const qint64 id = submitAccountForm(in);

    const auto a = getAccount(id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, QStringLiteral("Operating"));
    EXPECT_EQ(a->account_last4, QStringLiteral("6789"));
    EXPECT_FALSE(a->account_number_enc.contains(QStringLiteral("3456789")));
    EXPECT_EQ(decryptAccountNumber(a->account_number_enc), QStringLiteral("12-3456789"));
    // The fingerprint is taken over digits only: "12-3456789" fingerprints the same as
    // "123456789".
    EXPECT_EQ(a->account_fingerprint, accountFingerprint(kRouting, QStringLiteral("123456789")));
    EXPECT_EQ(a->co_holders, QStringLiteral(R"([{"joiner":"or","name":"Jane Smith"}])"));
    EXPECT_EQ(a->bank_website, QStringLiteral("https://bank.com"));
    EXPECT_EQ(a->opening_balance_cents, 123456);
    EXPECT_EQ(a->next_check_number, 2001);
    EXPECT_TRUE(a->is_active);
    EXPECT_FALSE(a->signature_data_url.has_value());
    // A create writes exactly one audit row, account_created for this id.
    EXPECT_EQ(
        test::auditRows(),
        QStringList{QStringLiteral("account_created|%1|null|Operating · First Bank").arg(id)});
    // The plain number is nowhere in the database.
    for (const DbRow& r : dbSelect(QStringLiteral("SELECT * FROM accounts")))
        for (const QVariant& v : r.values)
            EXPECT_FALSE(v.toString().contains(QStringLiteral("3456789")));
}

// One duplicate attempt: the first account's number, the second's number, and whether the first is
// deactivated before the second is tried.
struct DuplicateCase {
    const char* first;
    const char* second;
    bool deactivateFirst;
};

class DuplicateAccounts : public AccountsStore,
                          public ::testing::WithParamInterface<DuplicateCase> {};

// The refusal names the first account by its name, with the inner quotes kept. It leaves one
// account row and the audit rows unchanged.
TEST_P(DuplicateAccounts, RefusedNamingTheFirstAndNothingWritten) {
    const auto& c = GetParam();
    const qint64 first = create(QStringLiteral("Main \"Ops\""), QString::fromLatin1(c.first));
    if (c.deactivateFirst) setAccountActive(first, false);
    const QStringList auditBefore = test::auditRows();

    AccountFormInput in = formInput(QStringLiteral("Second"), QString::fromLatin1(c.second));
    in.isDefault = true;
    EXPECT_EQ(refusal([&] { submitAccountForm(in); }),
              QStringLiteral("That routing and account number are already set up as \"Main "
                             "\"Ops\"\". The same account can only be added once."));
    EXPECT_EQ(test::countRows(QStringLiteral("accounts")), 1);
    EXPECT_EQ(test::auditRows(), auditBefore);
}

// Cases two and three show that dashes in either number are ignored: "1234-5678" and "12-34-5678"
// both match "12345678". Case four shows that an inactive account still blocks a duplicate.
INSTANTIATE_TEST_SUITE_P(Cases, DuplicateAccounts,
                         ::testing::Values(DuplicateCase{"12345678", "12345678", false},
                                           DuplicateCase{"1234-5678", "12345678", false},
                                           DuplicateCase{"12345678", "12-34-5678", false},
                                           DuplicateCase{"12345678", "1234-5678", true}));

// The fingerprint includes the routing number, so the same account number under kOtherRouting is a
// new account and is accepted.
TEST_F(AccountsStore, SameNumberAtAnotherBankIsADifferentAccount) {
    create(QStringLiteral("A"), QStringLiteral("12345678"));
    AccountFormInput in = formInput(QStringLiteral("B"), QStringLiteral("12345678"));
    in.routingNumber = kOtherRouting;
    EXPECT_NO_THROW(submitAccountForm(in));
    EXPECT_EQ(test::countRows(QStringLiteral("accounts")), 2);
}

// accountFormInputFrom leaves the number blank. A blank number on edit keeps the stored ciphertext
// and skips the confirmation, yet the fingerprint is recomputed from the stored number and the new
// routing, which fills one that was NULL.
TEST_F(AccountsStore, EditingWithBlankNumberKeepsNumberButRefreshesFingerprint) {
    const qint64 id = create(QStringLiteral("Operating"), QStringLiteral("9876-5432"));
    const Account before = *getAccount(id);
    // An account saved before fingerprints existed.
    dbExecute(QStringLiteral("UPDATE accounts SET account_fingerprint=NULL WHERE id=$1"), {id});

    AccountFormInput in = accountFormInputFrom(before);
    EXPECT_TRUE(in.accountNumber.isEmpty());
    in.confirmAccountNumber = QStringLiteral("junk that is never looked at");
    in.routingNumber = kOtherRouting;
    in.name = QStringLiteral("Renamed");
    EXPECT_EQ(submitAccountForm(in), id);

    const Account after = *getAccount(id);
    EXPECT_EQ(after.name, QStringLiteral("Renamed"));
    EXPECT_EQ(after.account_number_enc, before.account_number_enc);
    EXPECT_EQ(after.account_last4, QStringLiteral("5432"));
    EXPECT_EQ(after.account_fingerprint,
              accountFingerprint(kOtherRouting, QStringLiteral("98765432")));
    EXPECT_NE(after.account_fingerprint, before.account_fingerprint);
}

// A new number replaces the ciphertext. The last four counts characters including the dash
// ("333344-5" gives "44-5"), while the fingerprint uses the digits "3333445".
TEST_F(AccountsStore, EditingWithANewNumberReencryptsAndKeepsItsLastFour) {
    const qint64 id = create(QStringLiteral("Operating"), QStringLiteral("11112222"));
    AccountFormInput in = accountFormInputFrom(*getAccount(id));
    in.accountNumber = in.confirmAccountNumber = QStringLiteral("333344-5");
    submitAccountForm(in);
    const Account a = *getAccount(id);
    EXPECT_EQ(decryptAccountNumber(a.account_number_enc), QStringLiteral("333344-5"));
    EXPECT_EQ(a.account_last4, QStringLiteral("44-5"));
    EXPECT_EQ(a.account_fingerprint, accountFingerprint(kRouting, QStringLiteral("3333445")));
}

// The same digits written with dashes give the account's own fingerprint, which must not count as
// a duplicate of itself.
TEST_F(AccountsStore, EditingKeepsItsOwnFingerprintWithoutClashingWithItself) {
    const qint64 id = create(QStringLiteral("Operating"), QStringLiteral("11112222"));
    AccountFormInput in = accountFormInputFrom(*getAccount(id));
    in.accountNumber = in.confirmAccountNumber = QStringLiteral("1111-2222");
    EXPECT_NO_THROW(submitAccountForm(in));
}

// Moves the first account to kOtherRouting with a matching fingerprint, then edits the second onto
// that routing. The edit is refused naming the first account; the second keeps kRouting and no
// audit row is added.
TEST_F(AccountsStore, RoutingChangeOnEditCanClash) {
    create(QStringLiteral("At other bank"), QStringLiteral("55556666"));
    dbExecute(QStringLiteral("UPDATE accounts SET routing_number=$1"), {kOtherRouting});
    dbExecute(QStringLiteral("UPDATE accounts SET account_fingerprint=$1"),
              {accountFingerprint(kOtherRouting, QStringLiteral("55556666"))});
    const qint64 id = create(QStringLiteral("Mine"), QStringLiteral("55556666"));
    AccountFormInput in = accountFormInputFrom(*getAccount(id));
    in.routingNumber = kOtherRouting;
    const QStringList audit = test::auditRows();
    EXPECT_EQ(refusal([&] { submitAccountForm(in); }),
              QStringLiteral("That routing and account number are already set up as \"At other "
                             "bank\". The same account can only be added once."));
    EXPECT_EQ(getAccount(id)->routing_number, kRouting);
    EXPECT_EQ(test::auditRows(), audit);
}

// The account_updated detail is the row as it stood before the edit, written as JSON keys in the
// table's column order. It leaves out account_number_enc and signature_data_url, and its tx_id is
// NULL.
TEST_F(AccountsStore, AccountUpdatedAuditHoldsTheOldRowInColumnOrderWithoutSecrets) {
    AccountFormInput in = formInput(QStringLiteral("Old name"), QStringLiteral("12345678"));
    in.signatureDataUrl = QStringLiteral("data:image/png;base64,AAAA");
    const qint64 id = submitAccountForm(in);
    const DbRow old = dbSelect(QStringLiteral("SELECT * FROM accounts WHERE id=$1"), {id}).first();

    AccountFormInput edit = accountFormInputFrom(*getAccount(id));
    edit.name = QStringLiteral("New name");
    submitAccountForm(edit);

    const DbRows audit = dbSelect(QStringLiteral(
        "SELECT account_id, tx_id, detail FROM audit_log WHERE action='account_updated'"));
    ASSERT_EQ(audit.size(), 1);
    EXPECT_EQ(audit[0].integer(QStringLiteral("account_id")), id);
    EXPECT_TRUE(audit[0].isNull(QStringLiteral("tx_id")));
    const auto json =
        nlohmann::ordered_json::parse(audit[0].text(QStringLiteral("detail")).toStdString());
    QStringList keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys << QString::fromStdString(it.key());
    QStringList expected = old.columns;
    expected.removeAll(QStringLiteral("account_number_enc"));
    expected.removeAll(QStringLiteral("signature_data_url"));
    EXPECT_EQ(keys, expected);
    // With the two secret columns removed, 29 keys means the accounts table has 31 columns; adding
    // a column changes this count.
    EXPECT_EQ(keys.size(), 29);
    EXPECT_EQ(json["name"], "Old name");
    EXPECT_TRUE(json["id"].is_number_integer());
    EXPECT_EQ(json["next_check_number"], 1001);
    EXPECT_EQ(json["is_active"], 1);
    EXPECT_EQ(json["co_holders"], "[]");
    EXPECT_EQ(json["account_fingerprint"],
              old.text(QStringLiteral("account_fingerprint")).toStdString());
    // The detail must begin exactly with {"id":, with no leading whitespace and id as the first
    // key.
    EXPECT_EQ(audit[0].text(QStringLiteral("detail")).indexOf(QStringLiteral("{\"id\":")), 0);
}

// Making b the default clears a's flag, so one row at most has is_default=1; clearing b's flag on
// edit leaves no default at all.
TEST_F(AccountsStore, DefaultFlagMovesAndCanBeCleared) {
    const qint64 a = create(QStringLiteral("alpha"), QStringLiteral("11110000"), true);
    const qint64 b = create(QStringLiteral("Beta"), QStringLiteral("22220000"), true);
    EXPECT_FALSE(getAccount(a)->is_default);
    EXPECT_TRUE(getAccount(b)->is_default);
    EXPECT_EQ(dbSelect(QStringLiteral("SELECT count(*) AS n FROM accounts WHERE is_default=1"))
                  .first()
                  .integer(QStringLiteral("n")),
              1);

    AccountFormInput edit = accountFormInputFrom(*getAccount(b));
    edit.isDefault = false;
    submitAccountForm(edit);
    EXPECT_FALSE(getAccount(a)->is_default);
    EXPECT_FALSE(getAccount(b)->is_default);
    // With no default the screens take the first listed: "Beta" sorts before "alpha".
    EXPECT_EQ(listAccounts().first().id, b);
}

// Listing puts the default first, then sorts names by character code, so capitals come before
// lower case: "Bravo", "Zeta", "alpha". Inactive accounts appear only with listAccounts(true), in
// the same order.
TEST_F(AccountsStore, ListsDefaultFirstThenNamesByCharacterCode) {
    const qint64 zeta = create(QStringLiteral("Zeta"), QStringLiteral("10000001"));
    const qint64 alpha = create(QStringLiteral("alpha"), QStringLiteral("10000002"));
    const qint64 bravo = create(QStringLiteral("Bravo"), QStringLiteral("10000003"));
    const qint64 dflt = create(QStringLiteral("zz default"), QStringLiteral("10000004"), true);
    const qint64 gone = create(QStringLiteral("Archived"), QStringLiteral("10000005"));
    setAccountActive(gone, false);

    QList<qint64> ids;
    for (const Account& a : listAccounts()) ids << a.id;
    EXPECT_EQ(ids, (QList<qint64>{dflt, bravo, zeta, alpha}));
    ids.clear();
    for (const Account& a : listAccounts(true)) ids << a.id;
    EXPECT_EQ(ids, (QList<qint64>{dflt, gone, bravo, zeta, alpha}));

    setAccountActive(gone, true);
    EXPECT_TRUE(getAccount(gone)->is_active);
    // An unknown id gives an empty optional, not an error.
    EXPECT_FALSE(getAccount(999).has_value());
    // Activation changes write no audit rows.
    EXPECT_EQ(dbSelect(QStringLiteral(
                           "SELECT count(*) AS n FROM audit_log WHERE action<>'account_created'"))
                  .first()
                  .integer(QStringLiteral("n")),
              0);
}

// One refusal case: a label for failure output, the change made to a valid form, and the exact
// message expected.
struct FormRefusal {
    const char* why;
    std::function<void(AccountFormInput&)> change;
    const char* message;
};

class AccountFormRefuses : public AccountsStore,
                           public ::testing::WithParamInterface<FormRefusal> {};

// The existing account is the default and the new form asks to be default, so a refusal that came
// after the flag moved would fail the last check.
TEST_P(AccountFormRefuses, WithItsMessageAndWritesNothing) {
    const auto& c = GetParam();
    const qint64 existing = create(QStringLiteral("Existing"), QStringLiteral("99998888"), true);
    const QStringList audit = test::auditRows();
    AccountFormInput in = formInput(QStringLiteral("New"), QStringLiteral("12345678"));
    in.isDefault = true;
    c.change(in);
    EXPECT_EQ(refusal([&] { submitAccountForm(in); }), QString::fromUtf8(c.message)) << c.why;
    EXPECT_EQ(test::countRows(QStringLiteral("accounts")), 1) << c.why;
    EXPECT_EQ(test::auditRows(), audit) << c.why;
    EXPECT_TRUE(getAccount(existing)->is_default) << c.why;
}

using In = AccountFormInput;
// The last two cases fix the check order: names come before routing, and the number match comes
// before co-holder names.
INSTANTIATE_TEST_SUITE_P(
    Steps, AccountFormRefuses,
    ::testing::Values(
        FormRefusal{"no name", [](In& i) { i.name.clear(); },
                    "Name, account holder and bank name are required"},
        FormRefusal{"no holder", [](In& i) { i.holderName.clear(); },
                    "Name, account holder and bank name are required"},
        FormRefusal{"no bank", [](In& i) { i.bankName.clear(); },
                    "Name, account holder and bank name are required"},
        FormRefusal{"bad checksum", [](In& i) { i.routingNumber = QStringLiteral("021000022"); },
                    "Routing number must be 9 digits and pass the ABA checksum"},
        FormRefusal{"short routing", [](In& i) { i.routingNumber = QStringLiteral("02100002"); },
                    "Routing number must be 9 digits and pass the ABA checksum"},
        FormRefusal{"3 characters",
                    [](In& i) { i.accountNumber = i.confirmAccountNumber = QStringLiteral("123"); },
                    "Account number must be 4-17 digits"},
        FormRefusal{"18 characters",
                    [](In& i) {
                        // Eighteen characters is one more than the 17 allowed.
                        i.accountNumber = i.confirmAccountNumber =
                            QStringLiteral("123456789012345678");
                    },
                    "Account number must be 4-17 digits"},
        FormRefusal{
            "letters",
            [](In& i) { i.accountNumber = i.confirmAccountNumber = QStringLiteral("1234A678"); },
            "Account number must be 4-17 digits"},
        FormRefusal{
            "space",
            [](In& i) { i.accountNumber = i.confirmAccountNumber = QStringLiteral("1234 5678"); },
            "Account number must be 4-17 digits"},
        FormRefusal{"empty on create",
                    [](In& i) { i.accountNumber = i.confirmAccountNumber = QString(); },
                    "Account number must be 4-17 digits"},
        FormRefusal{"mismatch", [](In& i) { i.confirmAccountNumber = QStringLiteral("12345679"); },
                    "Account numbers do not match"},
        FormRefusal{"blank co-holder",
                    [](In& i) {
                        // A name made only of spaces counts as blank here, unlike the required
                        // fields.
                        i.coHolderRows = {{QStringLiteral("and"), QStringLiteral("   ")}};
                    },
                    "Each additional account holder needs a name"},
        FormRefusal{"bad website", [](In& i) { i.bankWebsite = QStringLiteral("intranet"); },
                    "That does not look like a web address"},
        FormRefusal{"ftp website", [](In& i) { i.bankWebsite = QStringLiteral("ftp://bank.com"); },
                    "Use a web address that starts with http:// or https://"},
        FormRefusal{"print empty website",
                    [](In& i) {
                        // Printing the website with only spaces for it gets its own message, not
                        // the address-format one.
                        i.printBankWebsite = true;
                        i.bankWebsite = QStringLiteral("  ");
                    },
                    "Enter the bank web address, or turn off printing it on checks"},
        FormRefusal{"negative opening", [](In& i) { i.openingBalance = QStringLiteral("-5"); },
                    "Opening balance is not a valid amount"},
        FormRefusal{"three decimals", [](In& i) { i.openingBalance = QStringLiteral("1.005"); },
                    "Opening balance is not a valid amount"},
        FormRefusal{"empty opening", [](In& i) { i.openingBalance = QString(); },
                    "Opening balance is not a valid amount"},
        FormRefusal{"next number 0", [](In& i) { i.nextCheckNumber = 0; },
                    "Next check number must be a whole number of at least 1"},
        FormRefusal{"order: name before routing",
                    [](In& i) {
                        // Routing "1" would also fail, but the name check runs first.
                        i.name.clear();
                        i.routingNumber = QStringLiteral("1");
                    },
                    "Name, account holder and bank name are required"},
        FormRefusal{"order: number before co-holder",
                    [](In& i) {
                        // The blank co-holder would also fail, but the mismatch is reported first.
                        i.confirmAccountNumber = QStringLiteral("x");
                        i.coHolderRows = {{QStringLiteral("and"), QStringLiteral(" ")}};
                    },
                    "Account numbers do not match"}));

// A number and an opening balance that are accepted, with the cents the balance should store.
struct Accepted {
    const char* number;
    const char* opening;
    Cents cents;
};

class AccountFormAccepts : public AccountsStore, public ::testing::WithParamInterface<Accepted> {};

// A single space passes for name, holder and bank. The last four are the number's last four
// characters as typed.
TEST_P(AccountFormAccepts, NumbersAndOpeningBalances) {
    const auto& c = GetParam();
    AccountFormInput in = formInput(QStringLiteral(" "), QString::fromLatin1(c.number));
    in.holderName = in.bankName = QStringLiteral(" ");  // a lone space passes
    in.openingBalance = QString::fromLatin1(c.opening);
    const qint64 id = submitAccountForm(in);
    EXPECT_EQ(getAccount(id)->opening_balance_cents, c.cents);
    EXPECT_EQ(getAccount(id)->account_last4, QString::fromLatin1(c.number).right(4));
}

// "----" passes as four characters with no digits, so dashes are allowed and counted toward the
// length. " 0 " is trimmed to 0 cents, and "$1234.56" and "1,234.56" both give 123456.
INSTANTIATE_TEST_SUITE_P(Cases, AccountFormAccepts,
                         ::testing::Values(Accepted{"12345678901234567", "1,234.56", 123456},
                                           Accepted{"1234", "$1234.56", 123456},
                                           Accepted{"----", " 0 ", 0},
                                           Accepted{"0001-2", "0.00", 0}));

TEST_F(AccountsStore, WebAddressIsNormalisedOnTheFormEvenWhenALaterStepRefuses) {
    AccountFormInput in = formInput(QStringLiteral("A"), QStringLiteral("12345678"));
    in.bankWebsite = QStringLiteral("  WWW.Bank.com/  ");
    in.openingBalance = QStringLiteral("abc");
    EXPECT_EQ(refusal([&] { submitAccountForm(in); }),
              QStringLiteral("Opening balance is not a valid amount"));
    EXPECT_EQ(in.bankWebsite, QStringLiteral("https://www.bank.com"));
}

// Rows with an empty name are dropped, not refused; only a row whose name is spaces is refused.
TEST_F(AccountsStore, EmptyCoHolderRowsAreDroppedSilently) {
    AccountFormInput in = formInput(QStringLiteral("A"), QStringLiteral("12345678"));
    in.coHolderRows = {{QStringLiteral("and"), QString()},
                       {QStringLiteral("and/or"), QStringLiteral("Ann")},
                       {QStringLiteral("or"), QString()}};
    const qint64 id = submitAccountForm(in);
    EXPECT_EQ(getAccount(id)->co_holders, QStringLiteral(R"([{"joiner":"and/or","name":"Ann"}])"));
}

// saveAccount takes the record built by accountFormRecord and runs its own check: a create with an
// empty number is refused with a message different from the form's, and neither an account nor an
// audit row is written.
TEST_F(AccountsStore, SaveAccountRefusesACreateWithoutANumber) {
    AccountForm f = accountFormRecord(*std::make_unique<AccountFormInput>(
        formInput(QStringLiteral("A"), QStringLiteral("12345678"))));
    f.accountNumber.clear();
    EXPECT_EQ(refusal([&] { saveAccount(f); }), QStringLiteral("Account number is required"));
    EXPECT_EQ(test::countRows(QStringLiteral("accounts")), 0);
    EXPECT_EQ(test::countRows(QStringLiteral("audit_log")), 0);
}

// Ciphertext that cannot be decrypted makes the edit throw AccountDecryptError rather than
// UserError. The name stays "A" and only the create's audit row exists.
TEST_F(AccountsStore, EditingAnUndecryptableAccountFailsWithTheDecryptionError) {
    const qint64 id = create(QStringLiteral("A"), QStringLiteral("12345678"));
    dbExecute(
        QStringLiteral("UPDATE accounts SET "
                       "account_number_enc='AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' WHERE id=$1"),
        {id});
    AccountFormInput in = accountFormInputFrom(*getAccount(id));
    in.name = QStringLiteral("B");
    EXPECT_THROW(submitAccountForm(in), AccountDecryptError);
    EXPECT_EQ(getAccount(id)->name, QStringLiteral("A"));
    EXPECT_EQ(test::countRows(QStringLiteral("audit_log")), 1);
}

// The unique index turns the insert into a generic "another account" refusal. The whole write is
// undone, including the trigger's own update and the default change, which the last checks
// confirm.
TEST_F(AccountsStore, FingerprintIndexRefusalBecomesAMessageAndWritesNothing) {
    const qint64 first = create(QStringLiteral("First"), QStringLiteral("11112222"), true);
    // Stand-in for a duplicate that slips past the check: just before the insert, another
    // account takes the same fingerprint, so the unique index refuses the statement.
    dbExecute(QStringLiteral(
        "CREATE TRIGGER race BEFORE INSERT ON accounts BEGIN "
        "UPDATE accounts SET account_fingerprint = NEW.account_fingerprint WHERE id = 1; END"));
    const QStringList audit = test::auditRows();
    AccountFormInput in = formInput(QStringLiteral("Second"), QStringLiteral("33334444"));
    in.isDefault = true;
    EXPECT_EQ(refusal([&] { submitAccountForm(in); }),
              QStringLiteral("That routing and account number are already set up on another "
                             "account. The same account can only be added once."));
    EXPECT_EQ(test::countRows(QStringLiteral("accounts")), 1);
    EXPECT_EQ(test::auditRows(), audit);
    EXPECT_TRUE(getAccount(first)->is_default);
    EXPECT_EQ(getAccount(first)->account_fingerprint,
              accountFingerprint(kRouting, QStringLiteral("11112222")));
}

// An id with no row is refused before the default flag moves or any audit row is written.
TEST_F(AccountsStore, UnknownIdIsRefusedBeforeAnythingIsWritten) {
    create(QStringLiteral("A"), QStringLiteral("11112222"), true);
    AccountFormInput in = formInput(QStringLiteral("Ghost"), QStringLiteral("55556666"));
    in.id = 42;
    in.isDefault = true;
    EXPECT_EQ(refusal([&] { submitAccountForm(in); }),
              QStringLiteral("That account no longer exists"));
    EXPECT_EQ(test::countRows(QStringLiteral("audit_log")), 1);
    EXPECT_TRUE(listAccounts().first().is_default);
}

// Without a number there is nothing to fingerprint, so the result is empty. With a number the
// dashes are dropped: "1-2-3-4" fingerprints as "1234".
TEST_F(AccountsStore, CheckDuplicateGivesNoneWithoutANumber) {
    AccountForm f;
    f.routing_number = kRouting;
    EXPECT_FALSE(checkDuplicateAccount(f).has_value());
    f.accountNumber = QStringLiteral("1-2-3-4");
    EXPECT_EQ(checkDuplicateAccount(f), accountFingerprint(kRouting, QStringLiteral("1234")));
}

// "Newer" has the same digits as the earlier "Older", so "Older" gets the fingerprint while
// "Newer" is reported as a clash and left NULL. "Unreadable" cannot be decrypted and is skipped
// without being reported.
TEST_F(AccountsStore, BackfillFillsTheFirstReportsTheSecondAndSkipsTheUnreadable) {
    const qint64 a = create(QStringLiteral("Older"), QStringLiteral("12345678"));
    const qint64 u = create(QStringLiteral("Unreadable"), QStringLiteral("87654321"));
    const qint64 b = create(QStringLiteral("Newer"), QStringLiteral("5555-0000"));
    const qint64 ok = create(QStringLiteral("Fine"), QStringLiteral("77776666"));
    // Records from before fingerprints: two are the same bank account.
    dbExecute(QStringLiteral("UPDATE accounts SET account_fingerprint=NULL"));
    dbExecute(QStringLiteral("UPDATE accounts SET account_number_enc=$1 WHERE id=$2"),
              {encryptAccountNumber(QStringLiteral("1234-5678")), b});
    dbExecute(
        QStringLiteral("UPDATE accounts SET account_number_enc='bm90IGEgbnVtYmVy' WHERE id=$1"),
        {u});

    const QList<FingerprintClash> clashes = backfillFingerprints();
    ASSERT_EQ(clashes.size(), 1);
    EXPECT_EQ(clashes[0].account, QStringLiteral("Newer"));
    EXPECT_EQ(clashes[0].sameAs, QStringLiteral("Older"));
    EXPECT_EQ(getAccount(a)->account_fingerprint,
              accountFingerprint(kRouting, QStringLiteral("12345678")));
    EXPECT_FALSE(getAccount(b)->account_fingerprint.has_value());
    EXPECT_FALSE(getAccount(u)->account_fingerprint.has_value());
    EXPECT_EQ(getAccount(ok)->account_fingerprint,
              accountFingerprint(kRouting, QStringLiteral("77776666")));
    // A second run reports the same clash and changes nothing else.
    EXPECT_EQ(backfillFingerprints().size(), 1);
}

// Read back for an edit, the opening balance comes back as a plain decimal without separators and
// the co-holders come back as rows. Both number fields are blank, so an edit that leaves them
// blank keeps the stored number.
TEST_F(AccountsStore, FormInputFromAStoredAccount) {
    AccountFormInput in = formInput(QStringLiteral("A"), QStringLiteral("12345678"));
    in.openingBalance = QStringLiteral("1234567.89");
    in.coHolderRows = {{QStringLiteral("or"), QStringLiteral("Bob")}};
    const qint64 id = submitAccountForm(in);
    const AccountFormInput back = accountFormInputFrom(*getAccount(id));
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.openingBalance, QStringLiteral("1234567.89"));
    EXPECT_TRUE(back.accountNumber.isEmpty());
    EXPECT_TRUE(back.confirmAccountNumber.isEmpty());
    EXPECT_EQ(back.coHolderRows, (QList<CoHolder>{{QStringLiteral("or"), QStringLiteral("Bob")}}));
}

}  // namespace
}  // namespace tallivo
