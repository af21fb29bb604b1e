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

/// The real main window on one route.
class Screen {
public:
    explicit Screen(const QString& route) {
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->start(route);
        window->show();
        QApplication::processEvents();
        waitForLoad();
    }
    /// Waits until the screen shown has its data: one that reads on a worker says so with its
    /// "loading" property.
    void waitForLoad() {
        EXPECT_TRUE(waitUntil([this] {
            QWidget* s = window->currentScreen();
            return !s || !s->property("loading").toBool();
        }));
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
        waitForLoad();
    }
    std::unique_ptr<MainWindow> window;
};

}  // namespace tallivo::test
