/*
 * LoanScreen is a shared fixture that builds the real main window at a route and finds widgets by
 * object name for typing, clicking and choosing, the way a user would. Each acting helper flushes
 * pending events so the window reflects the action before the test reads it. shoot records every
 * screenshot at both window sizes. sampleLoan supplies the standard loan that the detail tests
 * assert against.
 */
#pragma once

// Shared by the loan screen tests: the real main window, typing into fields by object name, and
// loans stored through the real operations.

#include <QComboBox>
#include <QLineEdit>

#include "check_road_support.h"
#include "loans/loan_store.h"
#include "ui/widgets/message_area.h"

namespace tallivo::test {

class LoanScreen : public ::testing::Test {
protected:
    void open(const QString& route) {
        screen = std::make_unique<Screen>(route);
        // Widgets already scheduled for deletion are destroyed here, so a later lookup by name
        // cannot land on one of them.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T = QWidget>
    T* find(const QString& name) const {
        return screen->find<T>(name);
    }
    void type(const QString& field, const QString& text) {
        auto* e = find<QLineEdit>(field);
        ASSERT_NE(e, nullptr);
        e->setFocus();
        // Selecting all first makes the typed text replace the field. Empty text becomes a single
        // Backspace, which clears that selection.
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, text);
    }
    QString text(const QString& field) const { return find<QLineEdit>(field)->text(); }
    QString message(const QString& name) const { return find<MessageArea>(name)->text(); }
    void click(const QString& name) {
        screen->click(name);
        QApplication::processEvents();
        // A click may navigate and replace the page, so the old page's widgets are destroyed
        // before the next lookup.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void choose(const QString& combo, const QString& itemText) {
        auto* c = find<QComboBox>(combo);
        ASSERT_NE(c, nullptr);
        const int i = c->findText(itemText);
        // Fails with the missing item's text when the combo has no such entry (findText returns
        // -1).
        ASSERT_GE(i, 0) << itemText.toStdString();
        c->setCurrentIndex(i);
    }
    void shoot(const QString& name) {
        saveScreenshot(screen->window.get(), name);
        // A second screenshot is taken at 960x640 with the "-960" suffix, then the window returns
        // to 1200x800 so later checks see the default size.
        screen->window->resize(960, 640);
        QApplication::processEvents();
        saveScreenshot(screen->window.get(), name + QStringLiteral("-960"));
        screen->window->resize(1200, 800);
        QApplication::processEvents();
    }

    TestEnv env;
    std::unique_ptr<Screen> screen;
};

/// A 10,000.00 loan at 6 % over 12 months from 2024-01-15, 860.66 a month.
inline Loan sampleLoan(const QString& name = QStringLiteral("Ann O'Neil")) {
    Loan l;
    l.borrower_name = name;
    l.address1 = QStringLiteral("12 Elm St");
    l.city = QStringLiteral("Springfield");
    l.state = QStringLiteral("IL");
    l.zip = QStringLiteral("62701");
    l.phone = QStringLiteral("5551234567");
    l.principal_cents = 1'000'000;
    l.annual_rate_pct = 6.0;
    l.origination_date = QStringLiteral("2024-01-15");
    l.first_payment_date = QStringLiteral("2024-02-15");
    l.term_months = 12;
    l.payment_cents = 86'066;
    return l;
}

}  // namespace tallivo::test
