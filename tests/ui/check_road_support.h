#pragma once

// Shared by the screen tests of the check road (Write Check, Print Queue, Register, Paper
// Config): accounts stored through the real operations, the real main window, and waiting for
// work that finishes on a worker thread.

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "core/db/db.h"
#include "support/test_env.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tallivo::test {

inline const QString kRoutingA = QStringLiteral("021000021");  // passes the ABA checksum
inline const QString kRoutingB = QStringLiteral("011000015");

struct AccountSpec {
    QString name = QStringLiteral("Operating");
    QString number = QStringLiteral("123456789");
    QString routing = kRoutingA;
    bool isDefault = false;
    qint64 nextCheck = 1001;
    Cents opening = 0;
};

inline qint64 makeAccount(const AccountSpec& s) {
    AccountForm f;
    f.name = s.name;
    f.holder_name = QStringLiteral("John Smith");
    f.holder_address1 = QStringLiteral("12 Main St");
    f.holder_city = QStringLiteral("Springfield");
    f.holder_state = QStringLiteral("IL");
    f.holder_zip = QStringLiteral("62701");
    f.bank_name = QStringLiteral("First Bank");
    f.bank_city = QStringLiteral("Chicago");
    f.bank_state = QStringLiteral("IL");
    f.routing_number = s.routing;
    f.fractional_routing = QStringLiteral("2-21/210");
    f.accountNumber = s.number;
    f.next_check_number = s.nextCheck;
    f.opening_balance_cents = s.opening;
    f.is_default = s.isDefault;
    return saveAccount(f);
}

inline EntryResult addCheck(qint64 account, const QString& payee, Cents cents,
                            const QString& date = QStringLiteral("2025-03-01"),
                            const QString& memo = QString()) {
    EntryInput in;
    in.accountId = account;
    in.type = QStringLiteral("check");
    in.date = date;
    in.payee = payee;
    in.memo = memo;
    in.amountCents = cents;
    return addEntry(in);
}

inline qint64 auditCount(const QString& action) {
    return dbSelect(QStringLiteral("SELECT COUNT(*) AS n FROM audit_log WHERE action=$1"), {action})
        .first()
        .integer(QStringLiteral("n"));
}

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

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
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
    }
    std::unique_ptr<MainWindow> window;
};

}  // namespace tallivo::test
