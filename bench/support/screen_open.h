#pragma once

// Opening a screen that reads its data on a worker, measured in the real main window as the user
// feels it: the navigation (building the screen), the first paint (the screen in its loading
// state), the data arriving, shown and painted, and the longest the window's thread is kept from
// its events on the way.

#include <benchmark/benchmark.h>

#include <QString>
#include <functional>

#include "bench/support/bench_env.h"

class QWidget;

namespace tallivo {
class MainWindow;
}

namespace tallivo::bench {

/// What the last opening took, and the longest of each over the openings so far.
struct ScreenOpen {
    double firstPaintMs = 0;  ///< last opening: from the navigation to the first paint
    double loadedMs = 0;      ///< last opening: from the navigation to the data painted
    double longestFirstPaintMs = 0;
    Stall build;  ///< the navigation alone, the longest over the openings
    Stall stall;  ///< the longest step of any opening, by the wall clock and by processor time

    /// The longest figures as the benchmark's counters: first_paint_ms, build_ms, build_cpu_ms,
    /// longest_stall_ms and longest_stall_cpu_ms.
    void report(benchmark::State& state) const;
};

namespace detail {
bool openScreen(benchmark::State& state, MainWindow& window, const QString& route,
                const QString& what, const std::function<bool(QWidget*)>& take,
                const std::function<bool()>& loaded, ScreenOpen& measures);
}

/// Navigates the shown window to `route`, lets it lay out and paint, then runs its events until
/// the screen, a `Page` with `loading()`, has its data and the last change is painted. Gives the
/// page, or null when the route opened another screen or the data never came (the benchmark then
/// carries an error naming `what`, e.g. "the dashboard").
template <class Page>
Page* openScreen(benchmark::State& state, MainWindow& window, const QString& route,
                 const QString& what, ScreenOpen& measures) {
    Page* page = nullptr;
    const bool opened = detail::openScreen(
        state, window, route, what,
        [&page](QWidget* screen) {
            page = qobject_cast<Page*>(screen);
            return page != nullptr;
        },
        [&page] { return !page->loading(); }, measures);
    return opened ? page : nullptr;
}

/// Runs the window's events and deletes the screens navigated away from, as the application's
/// event loop would (a bare processEvents() leaves deferred deletions waiting).
void deleteLeftScreens();

/// Goes to `route` outside the measure and lets the screen left behind go.
void leaveTo(benchmark::State& state, MainWindow& window, const QString& route);

/// Sizes the window to 1200x800, starts it on `route`, shows it and lets it paint.
void showWindow(MainWindow& window, const QString& route);

}  // namespace tallivo::bench
