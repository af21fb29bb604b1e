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
};

struct SwapResult {
    SwapOutcome outcome = SwapOutcome::NothingStaged;
    /// For the user, shown once the window is up; empty when there is nothing to say.
    QString message;
};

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
/// item) before anything opens the database. The staged file is checked first (a SQLite
/// database that passes quick_check and whose account numbers the pending key opens); a swap
/// interrupted by a crash is finished by the next call; a key that cannot be installed undoes
/// the renames, so the database in use always matches the stored master key. Never throws.
/// Call it only while holding the single-instance lock.
SwapResult runRestoreSwap(const AppPaths& paths, CredentialStore& store, const Clock& clock,
                          const SwapFileOps& ops = systemSwapFileOps());

QString swapOutcomeText(SwapOutcome outcome);

/// Why a staged database cannot be used with the given key, or empty when it can.
QString stagedDatabaseProblem(const QString& path, const QString& keyHex);

}  // namespace tallivo
