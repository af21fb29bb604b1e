#include "ui/widgets/modal_layer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/page.h"

namespace tallivo {

namespace {

// Marks the panels (a property the application style sheet also styles them by).
const char* kPanelMarker = "modalPanel";

// The panel is a plain frame; this tells assistive technology it is a modal dialog.
class ModalPanelAccessible final : public QAccessibleWidget {
public:
    explicit ModalPanelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

QAccessibleInterface* modalPanelFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kPanelMarker).toBool()) return new ModalPanelAccessible(w);
    return nullptr;
}

}  // namespace

ModalLayer::ModalLayer(QWidget* anyWidgetOfWindow, const QString& objectName,
                       const QString& panelName)
    : QWidget(anyWidgetOfWindow ? anyWidgetOfWindow->window() : nullptr), host_(anyWidgetOfWindow) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(modalPanelFactory);
        return true;
    }();
    (void)factoryInstalled;
    style::useApplicationStyle();
    setObjectName(objectName);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (!parentWidget()) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    panel_ = new QFrame(this);
    panel_->setObjectName(panelName);
    panel_->setProperty(kPanelMarker, true);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    panelLayout_ = new QVBoxLayout(panel_);
    panelLayout_->setContentsMargins(24, 20, 24, 20);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(panel_);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    if (parentWidget()) parentWidget()->installEventFilter(this);
    // Moved onto the main window, the layer would outlive the screen that made it.
    if (anyWidgetOfWindow)
        connect(anyWidgetOfWindow, &QObject::destroyed, this, [this] { deleteLater(); });
    hide();
}

void ModalLayer::followHost() {
    if (!host_) return;
    QWidget* top = host_->window();
    if (!top || top == parentWidget() || top == this) return;
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    // A layer made as a window of its own (no window to cover yet) becomes a child again.
    setParent(top, Qt::Widget);
    top->installEventFilter(this);
}

void ModalLayer::restoreFocus() {
    QWidget* back = focusBefore_;
    focusBefore_ = nullptr;
    if (back && back->isVisible() && back->isEnabled() && back->window() == window()) {
        back->setFocus(Qt::OtherFocusReason);
        return;
    }
    // What had the focus went with the question (a row deleted, a form closed): the screen's
    // first field takes it, so the next key never lands on the sidebar.
    for (QWidget* w = host_; w; w = w->parentWidget())
        if (auto* page = qobject_cast<Page*>(w)) {
            if (page->isVisible()) page->focusFirstField();
            return;
        }
}

ModalLayer::~ModalLayer() {
    if (open_) blockRestOfWindow(false);
}

void ModalLayer::setLayerOpen(bool open, QWidget* focus) {
    if (open == open_) {
        if (open) raise();
        return;
    }
    open_ = open;
    if (open) {
        followHost();
        QWidget* focus0 = QApplication::focusWidget();
        focusBefore_ = focus0 && focus0->window() == window() && !isAncestorOf(focus0) ? focus0
                                                                                     : nullptr;
        cover();
        show();
        raise();
        blockRestOfWindow(true);
        if (focus) focus->setFocus(Qt::OtherFocusReason);
        QAccessibleEvent ev(panel_, QAccessible::DialogStart);
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleEvent ev(panel_, QAccessible::DialogEnd);
        QAccessible::updateAccessibility(&ev);
        hide();
        blockRestOfWindow(false);
        restoreFocus();
    }
}

void ModalLayer::cover() {
    if (QWidget* w = parentWidget())
        setGeometry(w->rect());
    else
        resize(panel_->sizeHint() + QSize(32, 32));
}

// While open, nothing else in the window may take clicks, keys or focus.
void ModalLayer::blockRestOfWindow(bool block) {
    if (block) {
        disabled_.clear();
        QWidget* w = parentWidget();
        if (!w) return;
        for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child == this || child->isWindow() || !child->isEnabled()) continue;
            child->setEnabled(false);
            disabled_.append(child);
        }
    } else {
        for (const QPointer<QWidget>& child : std::as_const(disabled_))
            if (child) child->setEnabled(true);
        disabled_.clear();
    }
}

void ModalLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), style::color::scrim);
}

void ModalLayer::keyPressEvent(QKeyEvent* e) {
    if (open_) {
        if (e->key() == Qt::Key_Escape) escapePressed();
        // Enter on a focused button presses it, as in any dialog of the platform.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled())
                b->click();
        }
    }
    // Every key stays here so nothing behind the layer reacts to it.
    e->accept();
}

// Clicks on the dimmed layer outside the panel do nothing and go no further.
void ModalLayer::mousePressEvent(QMouseEvent* e) { e->accept(); }
void ModalLayer::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void ModalLayer::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && open_) cover();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallivo
