#pragma once

#include <QString>

namespace tallivo {

/// The master key of this run as 64 lower-case hexadecimal characters, from the host command
/// `master_key`. The host is asked once per run; every later call (also one made while the first
/// is still waiting, on any thread) shares that result. A failure is kept as well: after it,
/// every call throws the same error again until the application restarts.
QString getMasterKeyHex();

/// Forgets the run's key or failure and wipes the key bytes, so the next use asks the host again
/// (once a new key has been started in place of a missing one).
void reloadMasterKey();

/// Forgets the cached key or failure and wipes the key bytes (tests only).
void resetMasterKeyForTesting();

}  // namespace tallivo
