// The mouse wheel over a field inside a scrolling page scrolls the page and never changes the
// field's value, focused or not: real widgets in a real scroll area, real wheel events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

#include "ui/pages/paper_config_page.h"
#include "ui/wheel_guard.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

struct Input {
    const char* kind;
    std::function<QWidget*(QWidget*)> make;
    std::function<QString(QWidget*)> value;
};

QWidget* combo(QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->addItems({QStringLiteral("None"), QStringLiteral("1 month"), QStringLiteral("2 months")});
    c->setCurrentIndex(1);  // the wheel could move it either way
    return c;
}

QWidget* spin(QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(0, 100);
    s->setValue(50);
    return s;
}

QWidget* doubleSpin(QWidget* parent) {
    auto* s = new QDoubleSpinBox(parent);
    s->setRange(0, 100);
    s->setValue(50);
    return s;
}

QWidget* dateEdit(QWidget* parent) { return new QDateEdit(QDate(2025, 3, 1), parent); }

QWidget* dateField(QWidget* parent) {
    auto* d = new DateField(parent);
    d->setIsoDate(QStringLiteral("2025-03-01"));
    return d;
}

QWidget* tabBar(QWidget* parent) {
    auto* t = new QTabBar(parent);
    for (const char* name : {"Ledger", "Projected schedule", "Escrow"})
        t->addTab(QString::fromLatin1(name));
    t->setCurrentIndex(1);
    return t;
}

QWidget* moneyField(QWidget* parent) {
    auto* m = new MoneyField(parent);
    m->setText(QStringLiteral("125.00"));
    return m;
}

QWidget* numberField(QWidget* parent) {
    auto* n = new NumberField(0.01, parent);
    n->setValue(0.25);
    return n;
}

const Input kInputs[] = {
    {"combo box", combo, [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
    {"spin box", spin, [](QWidget* w) { return static_cast<QSpinBox*>(w)->text(); }},
    {"decimal spin box", doubleSpin,
     [](QWidget* w) { return static_cast<QDoubleSpinBox*>(w)->text(); }},
    {"date edit", dateEdit, [](QWidget* w) { return static_cast<QDateEdit*>(w)->text(); }},
    {"date field", dateField, [](QWidget* w) { return static_cast<DateField*>(w)->text(); }},
    {"tab bar", tabBar,
     [](QWidget* w) { return QString::number(static_cast<QTabBar*>(w)->currentIndex()); }},
    {"money field", moneyField, [](QWidget* w) { return static_cast<MoneyField*>(w)->text(); }},
    {"paper setting", numberField,
     [](QWidget* w) { return static_cast<NumberField*>(w)->text(); }},
};

/// A page taller than its scroll area with the input near its top, as on a screen.
struct ScrollingPage {
    explicit ScrollingPage(const Input& input) {
        area.resize(400, 300);
        area.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* lay = new QVBoxLayout(content);
        field = input.make(content);
        lay->addWidget(field);
        lay->addSpacing(2000);
        area.setWidget(content);
        area.show();
        QApplication::processEvents();
    }
    /// One notch of the wheel, turned towards the user, over the middle of the input; it goes
    /// to the innermost widget there (a spin box's text, for instance), as a real turn does.
    void turnWheel(int notches = -1) {
        const QPoint local = field->rect().center();
        QWidget* target = field->childAt(local);
        if (!target) target = field;
        const QPointF at = target->mapFrom(field, local);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
        QApplication::processEvents();
    }
    /// Whether a wheel turn over the input would reach a control whose value it changes. Only
    /// those need the guard to hand the turn to the page; a plain field ignores the wheel and Qt
    /// passes a real turn on to the page itself (a turn sent by a test is not passed on).
    bool overValueControl() const {
        QWidget* w = field->childAt(field->rect().center());
        for (; w && w != field; w = w->parentWidget())
            if (wheelChangesValue(w)) return true;
        return wheelChangesValue(field);
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }

    QScrollArea area;
    QWidget* field = nullptr;
};

TEST(WheelGuard, TheWheelOverAnInputScrollsThePageAndLeavesTheValue) {
    installWheelGuard();
    for (const bool focused : {false, true}) {
        for (const Input& input : kInputs) {
            SCOPED_TRACE(std::string(input.kind) + (focused ? ", focused" : ""));
            ScrollingPage page(input);
            if (focused) {
                page.area.activateWindow();
                page.field->setFocus(Qt::MouseFocusReason);
            }
            const QString before = input.value(page.field);
            page.turnWheel(-1);
            EXPECT_EQ(input.value(page.field), before);
            if (!page.overValueControl()) continue;
            EXPECT_GT(page.scrolled(), 0);
            // And back up: the page returns, the value still stays.
            const int down = page.scrolled();
            page.turnWheel(1);
            EXPECT_EQ(input.value(page.field), before);
            EXPECT_LT(page.scrolled(), down);
        }
    }
}

TEST(WheelGuard, AnInputOutsideAnyScrollingPageKeepsItsValue) {
    installWheelGuard();
    QWidget window;
    auto* c = static_cast<QComboBox*>(combo(&window));
    window.show();
    QApplication::processEvents();
    const QPointF at = c->rect().center();
    QWheelEvent e(at, c->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(c, &e);
    EXPECT_EQ(c->currentIndex(), 1);
}

TEST(WheelGuard, InstallingTwiceRedirectsOnce) {
    installWheelGuard();
    installWheelGuard();
    ScrollingPage page(kInputs[0]);
    page.turnWheel(-1);
    const int once = page.scrolled();
    // One notch given to the page itself scrolls it as far as one redirected notch should.
    ScrollingPage direct(kInputs[0]);
    QWidget* viewport = direct.area.viewport();
    const QPointF at = viewport->rect().center();
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
    QApplication::processEvents();
    EXPECT_GT(once, 0);
    EXPECT_EQ(once, direct.scrolled());
}

}  // namespace
}  // namespace tallivo
