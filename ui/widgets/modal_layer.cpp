#include "ui/widgets/modal_layer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"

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
    : QWidget(anyWidgetOfWindow ? anyWidgetOfWindow->window() : nullptr) {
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
    hide();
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
    p.fillRect(rect(), QColor(0, 0, 0, 128));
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
