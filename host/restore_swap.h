#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"

namespace tallivo {

/// What the start-up swap of a staged restore did.
enum class SwapOutcome {
    NoConfigDir,    ///< the configuration directory could not be resolved: skipped
    NothingStaged,  ///< no restore-staged.db and no unfinished swap: skipped
    Discarded,      ///< the staged restore could not be used and was removed; data unchanged
    Swapped,        ///< the staged database is now tallivo.db and its key the master key
    Failed,         ///< a step failed; the data in use is unchanged and the staged pair stays
    /// The keychain is locked or cannot be reached: the journal and the staged files stay, and
    /// the next start finishes. tallivo.db is one whole database (the old or the restored one).
    Deferred,
    /// Neither the swap nor its undo could put a database under tallivo.db. The app must not
    /// start (it would make an empty database); the message names both files.
    Stopped,
};

struct SwapResult {
    SwapOutcome outcome = SwapOutcome::NothingStaged;
    /// For the user, shown once the window is up; empty when there is nothing to say. For
    /// Stopped, shown instead of the window.
    QString message;
    /// For the developer log: the store's own reason when it was locked or unreachable.
    QString detail;
};

/// The message of a swap that waits for the keychain.
inline constexpr const char* kSwapWaitsForKeychain =
    "Tallivo could not reach the system keychain to finish restoring your backup; it will "
    "finish at the next start.";

/// The refusal of a staged database that is not Tallivo's.
inline constexpr const char* kNotTallivoData = "This backup does not hold Tallivo data.";

/// The file operations of the swap, replaceable so tests can make one of them fail.
struct SwapFileOps {
    /// rename(2): gives 0, or the errno of the failure. Never copies.
    std::function<int(const QString& from, const QString& to)> rename;
};
SwapFileOps systemSwapFileOps();

/// The name of the file a swap keeps the replaced database under: tallivo.replaced-<seconds>.db,
/// or with "-2", "-3" ... before ".db" when a file of that name is already there.
QString replacedDatabaseName(const QString& configDir, qint64 secondsSinceEpoch);

/// The journal a swap keeps in the configuration directory from before its first rename until
/// its key is installed.
inline constexpr const char* kSwapJournalName = "restore-swap.journal";

/// Replaces tallivo.db with a staged restore (restore-staged.db plus the "pending-master-key"
/// item) before anything opens the database. The staged file is checked first (an intact
/// Tallivo database whose account numbers the pending key opens). A swap interrupted by a crash
/// is finished or undone by the next call, decided by which key opens the account numbers of
/// which database, so the database in use never ends up under a key that does not open it.
/// A keychain that is locked or unreachable defers the swap (nothing is discarded). Never
/// throws. Call it only while holding the single-instance lock, before the database is opened;
/// on Stopped, do not open the database at all.
SwapResult runRestoreSwap(const AppPaths& paths, CredentialStore& store, const Clock& clock,
                          const SwapFileOps& ops = systemSwapFileOps());

QString swapOutcomeText(SwapOutcome outcome);

/// Why a staged database cannot be used with the given key, or empty when it can.
QString stagedDatabaseProblem(const QString& path, const QString& keyHex);

/// kNotTallivoData when the file is not a Tallivo database (its migrations record and the
/// tables the app needs), else empty. Reads the file without changing it.
QString tallivoDataProblem(const QString& path);

}  // namespace tallivo
