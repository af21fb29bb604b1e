// The Contacts screen with 2,000 contacts: from the navigation to the first paint of the window
// with the table filled, the longest stretch the UI thread is busy while it opens, and typing into
// the search field (one keystroke's filter and repaint).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "bench/support/bench_env.h"
#include "contacts/contacts.h"
#include "core/db/db.h"
#include "ui/main_window.h"
#include "ui/models/contacts_model.h"
#include "ui/pages/contacts_page.h"
#include "ui/widgets/data_table.h"

using namespace tallivo;

namespace {

constexpr int kContacts = 2000;

/// A fresh configuration directory with kContacts contacts.
struct Fixture {
    bench::BenchEnv env;

    Fixture() {
        dbExecute(
            QStringLiteral(
                "INSERT INTO contacts(name, address1, city, state, zip, phone, email) "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) "
                "SELECT 'Contact ' || i, i || ' Main Street', 'Springfield ' || (i % 40), 'IL', "
                "'627' || printf('%02d', i % 100), printf('(217) 555-%04d', i), "
                "'person' || i || '@example.com' FROM n"),
            {kContacts});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

/// Runs the step, then lets the event loop settle; gives the longest single stretch the UI
/// thread was busy (the step itself or one later round of events), in milliseconds.
double longestStall(const std::function<void()>& step) {
    QElapsedTimer t;
    t.start();
    step();
    double longest = t.nsecsElapsed() / 1e6;
    QElapsedTimer quiet, total;
    quiet.start();
    total.start();
    // On a machine busy with other work an idle turn can take over a millisecond, so the
    // settling gets three seconds at most instead of waiting for a quiet that never comes.
    while (quiet.elapsed() < 150 && total.elapsed() < 3000) {
        QElapsedTimer slice;
        slice.start();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = slice.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        if (ms > 1.0) quiet.restart();
    }
    return longest;
}

void BM_ContactsOpenToFirstPaint(benchmark::State& state) {
    fixture();
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/"));
    window.show();
    QApplication::processEvents();
    int rows = 0;
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        window.navigate(QStringLiteral("/contacts"));
        QApplication::processEvents();
        window.repaint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        auto* page = qobject_cast<ContactsPage*>(window.currentScreen());
        rows = page ? page->model()->rowCount() : 0;
        if (rows != kContacts) state.SkipWithError("the screen did not list every contact");
        state.PauseTiming();
        window.navigate(QStringLiteral("/"));
        QApplication::processEvents();
        stall = std::max(stall, longestStall([&] {
                             window.navigate(QStringLiteral("/contacts"));
                             window.repaint();
                         }));
        window.navigate(QStringLiteral("/"));
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["longest_stall_ms"] = stall;
}
BENCHMARK(BM_ContactsOpenToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ContactsFilterKeystroke(benchmark::State& state) {
    fixture();
    MainWindow window;
    window.resize(1200, 800);
    window.start(QStringLiteral("/contacts"));
    window.show();
    QApplication::processEvents();
    auto* page = qobject_cast<ContactsPage*>(window.currentScreen());
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("contactSearch"));
    double stall = 0;
    bool narrow = false;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // One keystroke: "Springfield 1" narrows, deleting the "1" widens again.
        const double s = longestStall([&] {
            search->setText(narrow ? QStringLiteral("Springfield ")
                                   : QStringLiteral("Springfield 1"));
            window.repaint();
        });
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        stall = std::max(stall, s);
        narrow = !narrow;
    }
    state.counters["longest_stall_ms"] = stall;
}
BENCHMARK(BM_ContactsFilterKeystroke)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ListContacts2k(benchmark::State& state) {
    fixture();
    for (auto _ : state) benchmark::DoNotOptimize(listContacts().size());
}
BENCHMARK(BM_ListContacts2k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::benchMain(argc, argv); }
