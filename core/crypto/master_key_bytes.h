#pragma once

#include <QByteArray>

namespace tallivo::crypto {

/// The run's master key as its 32 raw bytes (shared with the cache; do not modify).
/// Throws the same failure as getMasterKeyHex.
QByteArray masterKeyBytes();

}  // namespace tallivo::crypto
