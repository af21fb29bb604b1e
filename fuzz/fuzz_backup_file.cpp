// Feeds arbitrary bytes to the backup reader as a whole file. Every input must end in a
// result or a BackupError; anything else (a crash, another exception, a sanitizer report)
// is a finding.
#include <cstdint>
#include <cstdlib>

#include "core/backup/backup_file.h"

using namespace tallivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const BackupHeaderRead read = readBackupHeader(file);
        // The real cap (ten million) is honoured by design but would make one input take
        // seconds; the harness keeps executions fast and leaves the cap to the unit tests.
        if (read.header.iterations > 2000) return 0;
        const OpenedBackup opened = openBackupFile(file, QStringLiteral("fuzz passphrase"));
        if (opened.keyHex.size() != 64 || opened.database.size() != opened.header.dbBytes)
            std::abort();  // opened but broke its own promises
    } catch (const BackupError&) {
    }
    return 0;
}
