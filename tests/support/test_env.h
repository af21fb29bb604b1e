#pragma once

#include "core/platform/services.h"
#include "host/host_commands_impl.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <deque>
#include <memory>

namespace tallivo::test {

class FixedClock final : public Clock {
public:
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::UTC);
    QDate day = QDate(2025, 3, 1);
    QDateTime nowUtc() const override { return now; }
    QDate today() const override { return day; }
};

class TempPaths final : public AppPaths {
public:
    QString config, temp, resources;
    QString configDir() const override { return config; }
    QString tempDir() const override { return temp; }
    QString resourceDir() const override { return resources; }
};

/// Records what would have been opened instead of starting a viewer or browser.
class RecordingOpener final : public Opener {
public:
    QStringList files, urls;
    void openFile(const QString& path) override { files << path; }
    void openUrl(const QString& url) override { urls << url; }
};

/// Answers file dialogs from a queue of prepared answers (nullopt = the user cancelled).
class ScriptedDialogs final : public FileDialogs {
public:
    std::deque<std::optional<QString>> openAnswers, saveAnswers;
    QStringList asked;  // titles and proposed names, for assertions
    std::optional<QString> openFile(const QString& title, const QString&) override {
        asked << title;
        if (openAnswers.empty()) return std::nullopt;
        auto a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
    std::optional<QString> saveFile(const QString& title, const QString& proposed,
                                    const QString&) override {
        asked << title << proposed;
        if (saveAnswers.empty()) return std::nullopt;
        auto a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
};

class CountingRelauncher final : public Relauncher {
public:
    int count = 0;
    void relaunch() override { ++count; }
};

/// A complete, isolated environment: a fresh config dir (so a fresh tallivo.db), temp dir,
/// the source tree's resources, in-memory credentials, recording opener and dialogs, and the
/// real host commands over them. Installs itself as the run's services and forgets any
/// database and master key cached by an earlier test.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString configDir() const { return paths.config; }
    QString dbPath() const;

    QTemporaryDir root;
    FixedClock clock;
    TempPaths paths;
    InMemoryCredentialStore credentials;
    RecordingOpener opener;
    ScriptedDialogs dialogs;
    CountingRelauncher relauncher;
    std::unique_ptr<HostCommandsImpl> host;
};

/// Hooks that modules with per-run caches register so every TestEnv starts clean.
void addResetHook(void (*hook)());

/// build/screenshots/<name>.png of a widget (created as needed). Only the screen tests link it.
QString saveScreenshot(class QWidget* widget, const QString& name);

}  // namespace tallivo::test
