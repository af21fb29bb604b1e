#include "ui/widgets/confirm_dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"

namespace tallivo {

namespace {

const char* kPanelMarker = "tallivoConfirmPanel";

// The panel is a plain frame; this tells assistive technology it is a modal dialog.
class ConfirmPanelAccessible final : public QAccessibleWidget {
public:
    explicit ConfirmPanelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

QAccessibleInterface* confirmPanelFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kPanelMarker).toBool()) return new ConfirmPanelAccessible(w);
    return nullptr;
}

void installAccessibleFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(confirmPanelFactory);
        return true;
    }();
    (void)installed;
}

const char* kConfirmStyle =
    "QPushButton { background: #2563eb; color: white; border: none; border-radius: 4px;"
    " padding: 6px 16px; font-weight: 600; }"
    "QPushButton:hover { background: #1d4ed8; }"
    "QPushButton:focus { outline: 2px solid #93c5fd; }";
const char* kDangerStyle =
    "QPushButton { background: #dc2626; color: white; border: none; border-radius: 4px;"
    " padding: 6px 16px; font-weight: 600; }"
    "QPushButton:hover { background: #b91c1c; }"
    "QPushButton:focus { outline: 2px solid #fca5a5; }";
const char* kCancelStyle =
    "QPushButton { background: white; color: #111827; border: 1px solid #d1d5db; border-radius: "
    "4px;"
    " padding: 6px 16px; }"
    "QPushButton:hover { background: #f3f4f6; }";

}  // namespace

ConfirmDialog::ConfirmDialog(QWidget* anyWidgetOfWindow, const ConfirmOptions& options)
    : QWidget(anyWidgetOfWindow ? anyWidgetOfWindow->window() : nullptr), options_(options) {
    installAccessibleFactoryOnce();
    setObjectName(QStringLiteral("confirmDialog"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (!parentWidget()) setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("confirmPanel"));
    panel_->setProperty(kPanelMarker, true);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral(
        "#confirmPanel { background: white; border-radius: 8px; }"
        "#confirmPanel QLabel { color: #111827; background: transparent; }"
        "#confirmTitle { font-size: 16px; font-weight: 700; }"
        "#confirmReason { border: 1px solid #d1d5db; border-radius: 4px; padding: 5px;"
        " background: white; color: #111827; }"));
    panel_->setMinimumWidth(360);
    panel_->setMaximumWidth(480);
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    title_ = new QLabel(panel_);
    title_->setObjectName(QStringLiteral("confirmTitle"));
    title_->setWordWrap(true);
    layout->addWidget(title_);

    bodyBox_ = new QWidget(panel_);
    bodyBox_->setObjectName(QStringLiteral("confirmBody"));
    bodyLayout_ = new QVBoxLayout(bodyBox_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(8);
    layout->addWidget(bodyBox_);

    reason_ = new QLineEdit(panel_);
    reason_->setObjectName(QStringLiteral("confirmReason"));
    reason_->setPlaceholderText(QStringLiteral("Reason (optional)"));
    reason_->setAccessibleName(QStringLiteral("Reason (optional)"));
    layout->addWidget(reason_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), panel_);
    cancel_->setObjectName(QStringLiteral("confirmCancel"));
    cancel_->setAutoDefault(false);
    cancel_->setStyleSheet(QString::fromLatin1(kCancelStyle));
    confirm_ = new QPushButton(panel_);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(panel_);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT cancelled(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { Q_EMIT confirmed(reason()); });
    connect(reason_, &QLineEdit::returnPressed, this, [this] {
        if (open_) Q_EMIT confirmed(reason());
    });

    if (parentWidget()) parentWidget()->installEventFilter(this);
    applyOptions();
    hide();
}

ConfirmDialog::~ConfirmDialog() {
    if (open_) blockRestOfWindow(false);
}

void ConfirmDialog::setOptions(const ConfirmOptions& options) {
    options_ = options;
    applyOptions();
}

void ConfirmDialog::applyOptions() {
    title_->setText(options_.title);
    panel_->setAccessibleName(options_.title);
    panel_->setAccessibleDescription(options_.body.join(QLatin1Char('\n')));

    // Paragraph labels are rebuilt; a caller's extra body widget stays last.
    for (QLabel* old : bodyBox_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old == bodyWidget_) continue;
        bodyLayout_->removeWidget(old);
        delete old;
    }
    int index = 0;
    for (const QString& paragraph : options_.body) {
        auto* label = new QLabel(paragraph, bodyBox_);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        style::makeLook(label, "body");
        bodyLayout_->insertWidget(index++, label);
    }
    bodyBox_->setVisible(!options_.body.isEmpty() || bodyWidget_);

    reason_->setVisible(options_.askReason);
    confirm_->setText(options_.confirmLabel.isEmpty() ? QStringLiteral("OK")
                                                      : options_.confirmLabel);
    confirm_->setProperty("danger", options_.danger);
    confirm_->setStyleSheet(QString::fromLatin1(options_.danger ? kDangerStyle : kConfirmStyle));
}

void ConfirmDialog::setBodyWidget(QWidget* widget) {
    if (bodyWidget_) {
        bodyLayout_->removeWidget(bodyWidget_);
        delete bodyWidget_;
    }
    bodyWidget_ = widget;
    if (widget) {
        widget->setParent(bodyBox_);
        bodyLayout_->addWidget(widget);
    }
    bodyBox_->setVisible(!options_.body.isEmpty() || bodyWidget_);
}

QString ConfirmDialog::reason() const { return options_.askReason ? reason_->text() : QString(); }

void ConfirmDialog::setOpen(bool open) {
    if (open == open_) {
        if (open) raise();
        return;
    }
    open_ = open;
    if (open) {
        reason_->clear();
        coverWindow();
        show();
        raise();
        blockRestOfWindow(true);
        if (options_.askReason)
            reason_->setFocus(Qt::OtherFocusReason);
        else
            cancel_->setFocus(Qt::OtherFocusReason);
        QAccessibleEvent ev(panel_, QAccessible::DialogStart);
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleEvent ev(panel_, QAccessible::DialogEnd);
        QAccessible::updateAccessibility(&ev);
        hide();
        blockRestOfWindow(false);
    }
}

void ConfirmDialog::coverWindow() {
    if (QWidget* w = parentWidget())
        setGeometry(w->rect());
    else
        resize(panel_->sizeHint() + QSize(32, 32));
}

// While open, nothing else in the window may take clicks, keys or focus.
void ConfirmDialog::blockRestOfWindow(bool block) {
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

std::optional<QString> ConfirmDialog::ask(QWidget* parent, const ConfirmOptions& options) {
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(parent, options);
    std::optional<QString> result;
    QEventLoop loop;
    connect(dialog, &ConfirmDialog::confirmed, &loop, [&](const QString& reason) {
        result = reason;
        loop.quit();
    });
    connect(dialog, &ConfirmDialog::cancelled, &loop, [&] {
        result.reset();
        loop.quit();
    });
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->setOpen(true);
    loop.exec(QEventLoop::DialogExec);
    if (dialog) {
        dialog->setOpen(false);
        dialog->deleteLater();
    }
    return result;
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}

void ConfirmDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && open_) Q_EMIT cancelled();
    // Enter on a focused button presses it, as in any dialog of the platform.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && open_) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) b->click();
    }
    // Every key stays here so nothing behind the layer reacts to it.
    e->accept();
}

// Clicks on the dimmed layer outside the panel do nothing and go no further.
void ConfirmDialog::mousePressEvent(QMouseEvent* e) { e->accept(); }
void ConfirmDialog::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void ConfirmDialog::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && open_) coverWindow();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallivo
