// What the key and account-number checks say for each way the credential store can fail.
#include "accounts/key_status.h"

#include <gtest/gtest.h>

#include "core/crypto/master_key.h"
#include "core/db/db.h"
#include "support/test_env.h"

namespace tallivo {
namespace {

// The store entry holding the key. Every case reads this entry, breaks it or removes it.
const QString kMaster = QString::fromLatin1(kMasterKeyAccount);

// Each test gets its own TestEnv. Its in-memory credential store is what the key functions read,
// and failWith, unavailableWith and items let a test break it.
struct KeyStatus : ::testing::Test {
    test::TestEnv env;

    // Saving an account with a number means the database now holds account numbers. After that, a
    // lost key is reported and not silently replaced, as the first two tests show.
    qint64 makeAccount(const QString& name, const QString& number) {
        AccountForm f;
        f.name = name;
        f.holder_name = QStringLiteral("Pat Doe");
        f.bank_name = QStringLiteral("First Bank");
        f.routing_number = QStringLiteral("021000021");
        f.accountNumber = number;
        return saveAccount(f);
    }
    // What the next run sees after the store changed under it.
    void restart() { reloadMasterKey(); }
};

// No account numbers are stored here, so the missing key is made on first use, no problem is
// reported, and exactly one entry lands in the store.
TEST_F(KeyStatus, ANewKeyIsMadeSilentlyForADatabaseWithoutAccountNumbers) {
    EXPECT_EQ(masterKeyProblem(), QString());
    EXPECT_EQ(env.credentials.items.count(kMaster), 1u);
}

TEST_F(KeyStatus, EachStoreFailureHasItsPlainMessage) {
    const qint64 id = makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678"));
    // The real key is kept so each case can start from it before breaking the store in a different
    // way.
    const QString stored = env.credentials.items.at(kMaster);
    struct Case {
        const char* what;
        std::function<void(InMemoryCredentialStore&)> breakIt;
        QString message;
    };
    const Case cases[] = {
        {"no bus",
         [](InMemoryCredentialStore& s) {
             s.failWith = QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY");
         },
         QStringLiteral("Tallivo could not read its key from the system keychain: Cannot "
                        "autolaunch D-Bus without X11 $DISPLAY. Account numbers cannot be shown "
                        "or printed until it can.")},
        {"locked",
         [](InMemoryCredentialStore& s) { s.failWith = QStringLiteral("The keychain is locked."); },
         QStringLiteral("Tallivo could not read its key from the system keychain: The keychain "
                        "is locked. Account numbers cannot be shown or printed until it can.")},
        {"keyring locked",
         [](InMemoryCredentialStore& s) {
             s.unavailableWith = QStringLiteral("the keyring is locked");
         },
         QStringLiteral("The system keychain is locked or cannot be reached, so Tallivo cannot "
                        "read its key (the keyring is locked). Your key is not lost. Unlock the "
                        "keychain (on Linux, unlock the login keyring in Passwords and Keys or "
                        "log in to the desktop session; on macOS, unlock the login keychain in "
                        "Keychain Access), then restart Tallivo. Account numbers cannot be shown "
                        "or printed until then.")},
        {"malformed",
         [](InMemoryCredentialStore& s) { s.items[kMaster] = QStringLiteral("not hex at all"); },
         QStringLiteral("Tallivo could not read its key from the system keychain: the key stored "
                        "there is not a valid key. Account numbers cannot be shown or printed "
                        "until it can.")},
        {"missing", [](InMemoryCredentialStore& s) { s.items.erase(kMaster); },
         QStringLiteral("Tallivo's key is missing from the system keychain, so the account "
                        "numbers saved here cannot be read. Restoring a backup brings the key "
                        "back. Account numbers cannot be shown or printed until then.")},
    };
    // Before each break the store is reset to working order with the original key, then reloaded.
    // That way each message comes from one failure alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.credentials.failWith.reset();
        env.credentials.unavailableWith.reset();
        env.credentials.items[kMaster] = stored;
        c.breakIt(env.credentials);
        restart();
        EXPECT_EQ(masterKeyProblem(), c.message);
        // A store failure appears through both problem functions but does not mark the account
        // number as unreadable. That flag belongs to a key that reads but cannot open the number.
        EXPECT_EQ(accountNumberProblem(*getAccount(id)), c.message);
        EXPECT_FALSE(accountNumberUnreadable(*getAccount(id)));
    }
    // A missing key was not silently replaced: the old numbers would be lost for good.
    EXPECT_EQ(env.credentials.items.count(kMaster), 0u);
    EXPECT_TRUE(masterKeyMissing());
}

// A locked keychain may still hold the key: it is never "missing", and no new key replaces it.
TEST_F(KeyStatus, ALockedKeychainIsNotAMissingKeyAndGetsNoNewOne) {
    makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678"));
    const QString stored = env.credentials.items.at(kMaster);
    // unavailableWith marks the keychain as unreachable, which is a different path from failWith
    // and gives the "locked or cannot be reached" message.
    env.credentials.unavailableWith = QStringLiteral("the keyring is locked");
    restart();
    EXPECT_FALSE(masterKeyMissing());
    EXPECT_TRUE(masterKeyProblem().startsWith(QStringLiteral("The system keychain is locked")));
    // Starting a new key is refused with a UserError while the keychain cannot be reached.
    EXPECT_THROW(startNewMasterKey(), UserError);
    env.credentials.unavailableWith.reset();
    // Once the keychain is unlocked, the original key is still there and unchanged.
    EXPECT_EQ(env.credentials.items.at(kMaster), stored);
}

TEST_F(KeyStatus, AWrongKeyFlagsEachAccountWhoseNumberItCannotOpen) {
    const qint64 id = makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678"));
    // A 64-character key that reads without complaint but is not the key the number was saved
    // under. The fault shows only per account, and masterKeyProblem stays empty.
    env.credentials.items[kMaster] = QString(64, QLatin1Char('7'));
    restart();
    EXPECT_EQ(masterKeyProblem(), QString());
    EXPECT_TRUE(accountNumberUnreadable(*getAccount(id)));
    EXPECT_EQ(accountNumberProblem(*getAccount(id)),
              QStringLiteral("The account number of \"Operating\" cannot be read with the key in "
                             "the system keychain. Enter it again on the Accounts screen, or "
                             "restore a backup that holds its key."));
}

TEST_F(KeyStatus, ANewKeyStartedOnRequestFlagsTheOldNumbersUntilTheyAreEnteredAgain) {
    const qint64 a = makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678"));
    const qint64 b = makeAccount(QStringLiteral("Household"), QStringLiteral("87654321"));
    // Emptying the whole store and reloading makes masterKeyMissing true, the state in which
    // startNewMasterKey below stores a key.
    env.credentials.items.clear();
    restart();
    ASSERT_TRUE(masterKeyMissing());

    startNewMasterKey();
    EXPECT_EQ(env.credentials.items.count(kMaster), 1u);
    EXPECT_EQ(masterKeyProblem(), QString());
    EXPECT_TRUE(accountNumberUnreadable(*getAccount(a)));
    EXPECT_TRUE(accountNumberUnreadable(*getAccount(b)));

    // Entering the number again under the new key makes the account printable again.
    AccountFormInput edit = accountFormInputFrom(*getAccount(a));
    // The same number goes into both fields and is resubmitted, saving it again under the new key.
    // Account b is not entered again, so it stays unreadable.
    edit.accountNumber = edit.confirmAccountNumber = QStringLiteral("12345678");
    submitAccountForm(edit);
    EXPECT_EQ(accountNumberProblem(*getAccount(a)), QString());
    EXPECT_TRUE(accountNumberUnreadable(*getAccount(b)));
}

TEST_F(KeyStatus, StartingANewKeyNeverReplacesOneThatIsThere) {
    makeAccount(QStringLiteral("Operating"), QStringLiteral("12345678"));
    const QString stored = env.credentials.items.at(kMaster);
    // With a readable key present this call returns without throwing and leaves the stored value
    // as it was.
    startNewMasterKey();
    EXPECT_EQ(env.credentials.items.at(kMaster), stored);
}

}  // namespace
}  // namespace tallivo
