#include "ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

namespace tallivo {

namespace {

/// The widget whose value the wheel would change: the receiver itself or the control it is a
/// part of (a spin box's or an editable combo box's line edit, a tab bar's scroll buttons).
QWidget* valueWidget(QObject* receiver) {
    auto* w = qobject_cast<QWidget*>(receiver);
    // A popup (an open combo box list, a calendar) is scrolled as itself.
    for (int depth = 0; w && depth < 3 && !w->isWindow(); ++depth, w = w->parentWidget())
        if (wheelChangesValue(w)) return w;
    return nullptr;
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        QWidget* control = valueWidget(watched);
        if (!control) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Innermost scroll area first; one that is already at its end passes the turn outwards,
        // as Qt does for a wheel turn no widget takes.
        for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            if (!area) continue;
            QWidget* viewport = area->viewport();
            const QPointF pos = viewport->mapFromGlobal(wheel->globalPosition());
            QWheelEvent forwarded(pos, wheel->globalPosition(), wheel->pixelDelta(),
                                  wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                  wheel->phase(), wheel->inverted(), wheel->source(),
                                  wheel->pointingDevice());
            forwarded.setAccepted(false);
            QCoreApplication::sendEvent(viewport, &forwarded);
            if (forwarded.isAccepted()) break;
        }
        // Outside any scroll area the turn is simply dropped: the value stays.
        wheel->accept();
        return true;
    }
};

QPointer<WheelGuard> guard;

}  // namespace

bool wheelChangesValue(const QObject* widget) {
    if (!widget) return false;
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QTabBar*>(widget);
}

void installWheelGuard() {
    if (guard || !qApp) return;
    guard = new WheelGuard(qApp);
    qApp->installEventFilter(guard);
}

}  // namespace tallivo
