#pragma once

#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"

#include <QString>

namespace tallivo {

/// What the start-up swap of a staged restore did. Nothing of this is shown to the user; the
/// outcome exists for the developer log and for tests.
enum class SwapOutcome {
    NoConfigDir,   ///< the configuration directory could not be resolved: skipped
    NothingStaged, ///< no restore-staged.db: skipped
    Discarded,     ///< staged file without a valid pending key: the staged file was deleted
    Swapped,       ///< the staged database is now tallivo.db and its key the master key
    Failed,        ///< a step failed; what is left stays for the next start to try again
};

/// The name of the file a swap keeps the replaced database under.
QString replacedDatabaseName(qint64 secondsSinceEpoch);

/// Replaces tallivo.db with a staged restore (restore-staged.db plus the "pending-master-key"
/// item) before anything opens the database. Never throws and never undoes a partial swap.
SwapOutcome runRestoreSwap(const AppPaths& paths, CredentialStore& store, const Clock& clock);

QString swapOutcomeText(SwapOutcome outcome);

}  // namespace tallivo
