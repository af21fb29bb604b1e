/*
 * Builds and tears down the isolated environment each test owns. The constructor points the paths
 * at a fresh temporary root, sends user settings there, and installs the fake clock, in-memory
 * credentials, opener, dialogs and relauncher, plus real host commands built over them. It then
 * clears any cached database and master key and runs every registered reset hook. The destructor
 * repeats those resets and installs empty services, so one test's state never reaches the next.
 */
#include "support/test_env.h"

#include "core/crypto/master_key.h"
#include "core/db/db.h"

#include <QDir>
#include <QSettings>
#include <vector>

namespace tallivo::test {

namespace {
// A function-local static is built on first use, so hooks registered from other files' static
// initialisers still find a constructed vector.
std::vector<void (*)()>& hooks() {
    static std::vector<void (*)()> h;
    return h;
}
}  // namespace

void addResetHook(void (*hook)()) { hooks().push_back(hook); }

TestEnv::TestEnv() {
    paths.config = root.filePath(QStringLiteral("config"));
    paths.temp = root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(paths.temp);
    // Per-user preferences (QSettings) go to this run's folder, never the real user's.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
    paths.resources = QStringLiteral(TALLIVO_SOURCE_DIR);
    host = std::make_unique<HostCommandsImpl>(credentials, paths, &relauncher);
    Services s;
    s.clock = &clock;
    s.credentials = &credentials;
    s.paths = &paths;
    s.opener = &opener;
    s.dialogs = &dialogs;
    s.relauncher = &relauncher;
    s.host = host.get();
    installServices(s);
    resetDatabaseForTesting();
    resetMasterKeyForTesting();
    for (auto h : hooks()) h();
}

TestEnv::~TestEnv() {
    resetDatabaseForTesting();
    resetMasterKeyForTesting();
    for (auto h : hooks()) h();
    installServices(Services{});
}

QString TestEnv::dbPath() const { return QDir(paths.config).filePath(QStringLiteral("tallivo.db")); }

}  // namespace tallivo::test
