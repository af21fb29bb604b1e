// The start-up every command shares: the data folder as the app finds it, a waiting restore
// finished before the database is touched, no database made where there is none, the lock of a
// writing command, the keychain of a command that needs it.

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "accounts/key_status.h"
#include "cli/cli.h"
#include "core/backup/backup_workflow.h"
#include "core/platform/clock.h"
#include "core/platform/errors.h"
#include "core/platform/private_files.h"
#include "core/platform/file_dialogs.h"
#include "core/platform/services.h"
#include "host/app_paths_impl.h"
#include "host/cups_printers.h"
#include "host/data_folder_lock.h"
#include "host/host_commands_impl.h"
#include "host/keychain_store.h"
#include "host/restore_swap.h"

namespace tallivo {

#ifdef TALLIVO_CLI_FAKE_KEYCHAIN
/// The test build's stand-in for the system keychain (tests/cli/fake_keychain).
CredentialStore& fakeKeychain();
#endif

namespace cli {

namespace {

/// Long enough for a window that is on its way out (a restart after a restore) or another
/// scheduled command to finish; short enough that a run never hangs on an open window.
constexpr int kLockWaitMs = 3000;

const QString kDataFolderBusy = QStringLiteral(
    "Tallivo has this data folder open (the window, or another tallivo-cli command that "
    "writes), so this command, which writes to it, did not run. Close the window or let the "
    "other command finish, then run it again.");

const QString kRestoreBusy = QStringLiteral(
    "A restore of this data folder is waiting to be finished, and Tallivo has the folder open "
    "(the window, or another tallivo-cli command). Nothing was read or written. Close the window "
    "or let the other command finish, then run this command again.");

const QString kRestoreUnfinished = QStringLiteral(
    "A restore of this data folder was stopped part-way and could not be finished here. Open "
    "Tallivo once to finish it; nothing was read or written.");

const QString kSessionHint = QStringLiteral(
    "tallivo-cli reaches the keychain of your desktop session: run it there (a systemd user "
    "timer or a launchd agent), not from a plain cron job.");

/// Standing in for the keychain in commands that never need an account number: any use is a
/// fault of this program, reported rather than answered with a key made up on the spot.
class NoCredentialStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString&) override { refuse(); }
    void write(const QString&, const QString&) override { refuse(); }
    void remove(const QString&) override { refuse(); }

private:
    [[noreturn]] static void refuse() {
        throw CredentialError(QStringLiteral("This command does not use the keychain"));
    }
};

/// Nothing here asks the user anything; a command that saves a file answers for itself.
class NoDialogs final : public FileDialogs {
public:
    std::optional<QString> openFile(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
};

bool restoreWaiting(const QDir& dir) {
    return QFileInfo::exists(dir.filePath(QString::fromLatin1(kSwapJournalName))) ||
           QFileInfo::exists(dir.filePath(QStringLiteral("restore-staged.db")));
}

QString resolvedDataFolder() {
    try {
        return SystemAppPaths().configDir();
    } catch (const std::exception& e) {
        throw Failure(kNoData, failureText(e, QStringLiteral("find the data folder")));
    }
}

}  // namespace

struct Session::State {
    SystemClock clock;
    SystemAppPaths paths;
    NoCredentialStore none;
#ifndef TALLIVO_CLI_FAKE_KEYCHAIN
    KeychainCredentialStore systemKeychain;
#endif
    NoDialogs dialogs;
    CupsPrinters printers;
    std::unique_ptr<HostCommandsImpl> host;
    std::unique_ptr<DataFolderLock> lock;

    CredentialStore& keychain() {
#ifdef TALLIVO_CLI_FAKE_KEYCHAIN
        return fakeKeychain();
#else
        return systemKeychain;
#endif
    }

    void holdLock(const QString& dir, const QString& busy) {
        if (lock) return;
        lock = std::make_unique<DataFolderLock>(dir);
        if (!lock->tryLock(kLockWaitMs)) {
            lock.reset();
            throw Failure(kDataFolderInUse, busy);
        }
    }
};

Session::Session(const Command& c) : state_(std::make_unique<State>()) {
    State& st = *state_;
    CredentialStore& store = c.needsKeychain ? st.keychain() : st.none;
    st.host = std::make_unique<HostCommandsImpl>(store, st.paths, nullptr);
    Services sv;
    sv.clock = &st.clock;
    sv.credentials = &store;
    sv.paths = &st.paths;
    sv.host = st.host.get();
    sv.dialogs = &st.dialogs;
    sv.printers = &st.printers;
    installServices(sv);
    if (c.access == DataAccess::None) return;

    const QString folder = resolvedDataFolder();
    const QDir dir(folder);
    const QString database = dir.filePath(QStringLiteral("tallivo.db"));
    const auto refuseWithoutData = [&] {
        if (!QFileInfo(database).isFile())
            throw Failure(kNoData, QStringLiteral("No Tallivo data in ") +
                                       QDir::toNativeSeparators(folder));
    };
    // A mistyped folder is refused before anything (a lock file, a database) is made in it.
    if (!restoreWaiting(dir)) refuseWithoutData();
    if (c.access == DataAccess::Write) st.holdLock(folder, kDataFolderBusy);

    // A restore staged by the window, or one a kill stopped half-way, is finished here exactly
    // as the window's start would finish it, before anything opens the database: reading the
    // folder meanwhile would see no database (or the replaced one) and make an empty one.
    if (restoreWaiting(dir)) {
        st.holdLock(folder, kRestoreBusy);
        const SwapResult result = runRestoreSwap(st.paths, st.keychain(), st.clock);
        if (result.outcome == SwapOutcome::Failed || result.outcome == SwapOutcome::Discarded)
            logDetails(QStringLiteral("restore swap"),
                       swapOutcomeText(result.outcome) + QStringLiteral(": ") + result.message);
        // A swap that failed put the data in use back as it was; only a swap still half-done
        // (its journal left, or no database in place) keeps every command out.
        if (QFileInfo::exists(dir.filePath(QString::fromLatin1(kSwapJournalName))) ||
            !QFileInfo::exists(database))
            throw Failure(kFailure, result.message.isEmpty() ? kRestoreUnfinished : result.message);
        if (!result.message.isEmpty()) err(result.message);
    }

    refuseWithoutData();
    // Only while the folder is held: a command that merely reads could run beside a window that
    // is making a backup, whose files these would be.
    if (st.lock) removeBackupLeftovers(folder);

    // A folder left open to other users (copied in, or made by an older version) is closed
    // before any command reads it.
    if (const QStringList tightened = tightenDataFolder(folder); !tightened.isEmpty())
        logDetails(QStringLiteral("data folder"), tightenedText(tightened));

    if (c.needsKeychain) {
        if (const QString problem = masterKeyProblem(); !problem.isEmpty())
            throw Failure(kKeychain, problem + QLatin1Char('\n') + kSessionHint);
    }
}

Session::~Session() { installServices(Services{}); }

QString Session::dataFolder() {
    const Services& s = services();
    return s.paths ? s.paths->configDir() : QString();
}

void logDetails(const QString& where, const QString& what) {
    try {
        const QString folder = SystemAppPaths().configDir();
        if (!QFileInfo(folder).isDir()) return;  // never make a data folder for a log line
        appendPrivately(QDir(folder).filePath(QStringLiteral("tallivo.log")),
                        (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) +
                         QStringLiteral(" [") + where + QStringLiteral("] ") + what +
                         QLatin1Char('\n'))
                            .toUtf8());
    } catch (...) {
    }
}

}  // namespace cli
}  // namespace tallivo
