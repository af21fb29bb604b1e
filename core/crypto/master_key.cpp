#include "core/crypto/master_key.h"

#include <exception>
#include <mutex>

#include "core/crypto/master_key_bytes.h"
#include "core/crypto/primitives.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

namespace tallivo {

namespace {

// The run's one key request. The mutex is held across the host call, so callers that arrive
// while it is in flight wait for, and then share, its result.
struct MasterKeyCache {
    std::mutex mutex;
    bool settled = false;
    std::exception_ptr failure;
    QString hex;
    QByteArray keyBytes;  // the 32 bytes read from hex: the AES and HMAC key
};

MasterKeyCache& cache() {
    static MasterKeyCache c;
    return c;
}

bool isLowerHex64(const QString& text) {
    if (text.size() != 64) return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return false;
    }
    return true;
}

// Settles the cache on first use; the caller holds the mutex.
void settle(MasterKeyCache& c) {
    if (c.settled) return;
    try {
        HostCommands* host = services().host;
        if (!host) throw UserError(QStringLiteral("The master key is not available"));
        QString hex = host->masterKey();
        // A malformed key would silently encrypt under the wrong bytes; refuse it instead.
        if (!isLowerHex64(hex))
            throw UserError(QStringLiteral("the key stored there is not a valid key"));
        c.keyBytes = QByteArray::fromHex(hex.toLatin1());
        c.hex = std::move(hex);
    } catch (...) {
        c.failure = std::current_exception();
    }
    c.settled = true;
}

}  // namespace

QString getMasterKeyHex() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    settle(c);
    if (c.failure) std::rethrow_exception(c.failure);
    return c.hex;
}

namespace crypto {
QByteArray masterKeyBytes() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    settle(c);
    if (c.failure) std::rethrow_exception(c.failure);
    return c.keyBytes;
}
}  // namespace crypto

void reloadMasterKey() { resetMasterKeyForTesting(); }

void resetMasterKeyForTesting() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    crypto::wipe(c.keyBytes);
    c.hex.fill(QChar(u'0'));
    c.hex.clear();
    c.failure = nullptr;
    c.settled = false;
}

}  // namespace tallivo
