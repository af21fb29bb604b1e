/*
 * Tests where the program looks for its folders. resolveConfigDir takes TALLIVO_CONFIG_DIR as
 * given; otherwise, off macOS, it uses an absolute XDG_CONFIG_HOME, then ~/.config, appending the
 * app's folder name. resolveResourceDir looks for the MICR font beside the executable, in a Linux
 * share folder or in a bundle's Resources, and falls back to the executable's folder. EnvVar
 * guards put each variable back afterward, so the tests do not leak settings into one another.
 */
#include "core/platform/errors.h"
#include "host/app_paths_impl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tallivo;

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // Whether the variable is set is recorded apart from its value, because qgetenv returns an
    // empty array both for an unset variable and for an empty one. A null value unsets the
    // variable.
    EnvVar(const char* name, const QByteArray* value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value) qputenv(name, *value); else qunsetenv(name);
    }
    // Runs on scope exit, including when a failed ASSERT ends the test early.
    ~EnvVar() {
        if (had_) qputenv(name_, old_); else qunsetenv(name_);
    }
private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Makes any missing parent folders, then creates an empty file. A failed ASSERT here returns from
// this helper only, not from the calling test.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

// With both variables set, the override wins and is used exactly, with no app folder name
// appended.
TEST(ConfigDir, OverrideWins) {
    const QByteArray dir = "/tmp/tallivo-override-test";
    const QByteArray xdg = "/tmp/xdg-config";
    EnvVar a("TALLIVO_CONFIG_DIR", &dir);
    EnvVar b("XDG_CONFIG_HOME", &xdg);
    EXPECT_EQ(resolveConfigDir(), QStringLiteral("/tmp/tallivo-override-test"));
}

#ifndef Q_OS_MACOS
TEST(ConfigDir, LinuxUsesXdgConfigHomeThenDotConfig) {
    // The override stays cleared for the whole test, while each inner block sets or clears
    // XDG_CONFIG_HOME and restores it when the block ends.
    EnvVar a("TALLIVO_CONFIG_DIR", nullptr);
    {
        const QByteArray xdg = "/tmp/xdg-config";
        EnvVar b("XDG_CONFIG_HOME", &xdg);
        EXPECT_EQ(resolveConfigDir(), QStringLiteral("/tmp/xdg-config/com.norvane.tallivo"));
    }
    {
        EnvVar b("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(resolveConfigDir(), QDir::homePath() + QStringLiteral("/.config/com.norvane.tallivo"));
    }
    {
        const QByteArray relative = "relative/dir";  // not absolute: ignored as XDG says
        EnvVar b("XDG_CONFIG_HOME", &relative);
        EXPECT_EQ(resolveConfigDir(), QDir::homePath() + QStringLiteral("/.config/com.norvane.tallivo"));
    }
}
#endif

// Worked: an executable in usr/bin with the font under usr/share/tallivo resolves to
// usr/share/tallivo.
TEST(ResourceDir, FindsTheFontBesideTheExecutableInALinuxInstallOrInABundle) {
    QTemporaryDir root;
    const QString font = QStringLiteral("/resources/fonts/micr-e13b.ttf");
    struct Case {
        QString exeDir, fontDir;
    } cases[] = {
        {root.filePath(QStringLiteral("build")), root.filePath(QStringLiteral("build"))},
        {root.filePath(QStringLiteral("usr/bin")), root.filePath(QStringLiteral("usr/share/tallivo"))},
        {root.filePath(QStringLiteral("Tallivo.app/Contents/MacOS")),
         root.filePath(QStringLiteral("Tallivo.app/Contents/Resources"))},
    };
    for (const Case& c : cases) {
        QDir().mkpath(c.exeDir);
        touch(c.fontDir + font);
        // The result is compared with the QDir::cleanPath form of the folder holding the font.
        EXPECT_EQ(resolveResourceDir(c.exeDir), QDir::cleanPath(c.fontDir)) << c.exeDir.toStdString();
    }
}

TEST(ResourceDir, WithoutAFontFallsBackToTheExecutableDirectory) {
    QTemporaryDir root;
    const QString exe = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(exe);
    EXPECT_EQ(resolveResourceDir(exe), QDir::cleanPath(exe));
}

TEST(AppPaths, TempDirIsThePrivateFolderInTheSystemTemporaryDirectory) {
    SystemAppPaths paths;
    // The second check is that the private folder sits directly inside the system temporary
    // directory, with both sides compared as absolute paths.
    EXPECT_EQ(paths.tempDir(), privateDocumentDir(QDir::tempPath()));
    EXPECT_EQ(QFileInfo(paths.tempDir()).absolutePath(), QDir(QDir::tempPath()).absolutePath());
}
