#pragma once

// What every screen benchmark stands on: a fresh configuration directory with the run's services
// installed over it (real database, in-memory credential store, the system clock, an opener that
// opens nothing), and the measures of how long the window's thread is kept from its events.

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <memory>

#include "core/platform/credential_store.h"
#include "core/platform/services.h"

namespace tallivo {
class HostCommandsImpl;
}

namespace tallivo::bench {

class BenchPaths final : public AppPaths {
public:
    QString config, temp, resources;
    QString configDir() const override { return config; }
    QString tempDir() const override { return temp; }
    QString resourceDir() const override { return resources; }
};

/// Counts what would be opened and opens nothing; with `removeOpened` it deletes each document,
/// so hundreds of runs keep the disk clean.
class BenchOpener final : public Opener {
public:
    explicit BenchOpener(bool removeOpened = false) : removeOpened_(removeOpened) {}
    int opened = 0;
    void openFile(const QString& path) override;
    void openUrl(const QString&) override {}

private:
    bool removeOpened_;
};

/// Answers every file dialog as if it were cancelled: a benchmark never waits on a person.
class BenchDialogs final : public FileDialogs {
public:
    std::optional<QString> openFile(const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFile(const QString&, const QString&, const QString&) override {
        return {};
    }
};

/// A fresh configuration directory in a temporary folder with the services installed and the
/// database and master key caches emptied; all of it undone when it goes.
struct BenchEnv {
    explicit BenchEnv(bool removeOpened = false);
    ~BenchEnv();
    BenchEnv(const BenchEnv&) = delete;
    BenchEnv& operator=(const BenchEnv&) = delete;

    QTemporaryDir root;
    BenchPaths paths;
    InMemoryCredentialStore credentials;
    SystemClock clock;
    BenchOpener opener;
    BenchDialogs dialogs;
    std::unique_ptr<HostCommandsImpl> host;
};

/// The window thread's own processor time: on a busy machine the wall clock also counts the time
/// other processes held the processor, which no code of the screen can shorten.
double threadCpuMs();

struct Stall {
    double wallMs = 0;  ///< the longest step by the wall clock
    double cpuMs = 0;   ///< the longest step by the window thread's processor time
    void keepLonger(const Stall& other) {
        wallMs = std::max(wallMs, other.wallMs);
        cpuMs = std::max(cpuMs, other.cpuMs);
    }
};

/// Times one step of the window's thread and keeps it when it is the longest so far.
template <class Step>
void timed(Stall& longest, Step step) {
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    step();
    longest.wallMs = std::max(longest.wallMs, t.nsecsElapsed() / 1e6);
    longest.cpuMs = std::max(longest.cpuMs, threadCpuMs() - cpu);
}

/// Lets the window's thread run its events until `done`, as its event loop would (painting
/// included: the window paints what changed when it handles its update requests), and keeps the
/// longest any one turn took. False when `done` never came within a minute.
template <class Done>
bool runUntil(Done done, Stall& longest) {
    QElapsedTimer total;
    total.start();
    while (!done()) {
        timed(longest, [] { QApplication::processEvents(); });
        if (total.elapsed() > 60000) return false;
        QThread::usleep(200);  // the loop would sleep here until the worker reports
    }
    timed(longest, [] { QApplication::processEvents(); });  // the paint of the last change
    return true;
}

/// The main() of a screen benchmark: an offscreen application, then every benchmark.
int benchMain(int argc, char** argv);

}  // namespace tallivo::bench
