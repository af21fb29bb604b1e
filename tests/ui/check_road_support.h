#pragma once

// Shared by the screen tests of the check road (Write Check, Print Queue, Register, Paper
// Config): accounts stored through the real operations, the real main window, and waiting for
// work that finishes on a worker thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "support/account_fixtures.h"
#include "support/test_env.h"
#include "ui/main_window.h"

namespace tallivo::test {

/// Processes events until `done` holds (work on a worker thread reports back through them).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

/// Waits while the screen on show reads its data in the background (its "loading" property),
/// so a test looks at the screen as the user sees it once the rows are in.
inline bool waitForScreen(MainWindow& window) {
    return waitUntil([&] {
        const QWidget* s = window.currentScreen();
        return !s || !s->property("loading").toBool();
    });
}

/// The real main window on one route.
class Screen {
public:
    explicit Screen(const QString& route) {
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->start(route);
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(waitForScreen(*window)) << route.toStdString();
    }
    template <class Page>
    Page* page() const {
        return qobject_cast<Page*>(window->currentScreen());
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void click(const QString& name) {
        auto* b = find<QPushButton>(name);
        if (b) QTest::mouseClick(b, Qt::LeftButton);
    }
    void go(const QString& route) {
        window->navigate(route);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(waitForScreen(*window)) << route.toStdString();
    }
    /// Waits for the rows the screen asked for since (after a save, a search).
    void settle() { EXPECT_TRUE(waitForScreen(*window)); }
    std::unique_ptr<MainWindow> window;
};

}  // namespace tallivo::test
