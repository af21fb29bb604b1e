/*
 * Times one screen opening in the running window and keeps the longest figures across openings in
 * a ScreenOpen, which report turns into counters. The free helpers prepare the window and leave
 * screens outside the timing.
 */
#include "bench/support/screen_open.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <string>

#include "ui/main_window.h"

namespace tallivo::bench {

void ScreenOpen::report(benchmark::State& state) const {
    state.counters["first_paint_ms"] = longestFirstPaintMs;
    state.counters["build_ms"] = build.wallMs;
    state.counters["build_cpu_ms"] = build.cpuMs;
    state.counters["longest_stall_ms"] = stall.wallMs;
    state.counters["longest_stall_cpu_ms"] = stall.cpuMs;
}

bool detail::openScreen(benchmark::State& state, MainWindow& window, const QString& route,
                        const QString& what, const std::function<bool(QWidget*)>& take,
                        const std::function<bool()>& loaded, ScreenOpen& measures) {
    QElapsedTimer t;
    t.start();
    Stall longest;
    // build takes the navigation alone; it is copied before the layout and paint steps add to the
    // same Stall.
    timed(longest, [&] { window.navigate(route); });
    measures.build.keepLonger(longest);
    timed(longest, [] { QApplication::processEvents(); });  // layout, polish
    timed(longest, [&] { window.repaint(); });              // the first paint
    // Counted from the start of the navigation, so it includes building the screen, layout and the
    // paint.
    measures.firstPaintMs = t.nsecsElapsed() / 1e6;
    measures.longestFirstPaintMs = std::max(measures.longestFirstPaintMs, measures.firstPaintMs);
    if (!take(window.currentScreen())) {
        state.SkipWithError(QString(what + QStringLiteral(" did not open")).toStdString().c_str());
        return false;
    }
    // The same Stall carries on through the load, so stall also covers the navigation and the
    // first paint.
    if (!runUntil(loaded, longest)) {
        state.SkipWithError(
            QString(what + QStringLiteral(" never finished loading")).toStdString().c_str());
        return false;
    }
    measures.loadedMs = t.nsecsElapsed() / 1e6;
    measures.stall.keepLonger(longest);
    return true;
}

void deleteLeftScreens() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void leaveTo(benchmark::State& state, MainWindow& window, const QString& route) {
    // Timing is paused so that navigating away and deleting the old screen are not measured.
    state.PauseTiming();
    window.navigate(route);
    deleteLeftScreens();
    state.ResumeTiming();
}

void showWindow(MainWindow& window, const QString& route) {
    window.resize(1200, 800);
    window.start(route);
    window.show();
    QApplication::processEvents();
}

}  // namespace tallivo::bench
