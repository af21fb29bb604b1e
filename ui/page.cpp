#include "ui/page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/platform/errors.h"
#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/style.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

Page::Page(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    style::useApplicationStyle();
    // The scroll area fills its content widget with the palette's window colour; every screen
    // takes the one page colour from the style module.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, style::color::page);
    setPalette(pal);
    setAutoFillBackground(true);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(style::page::kMarginLeft, style::page::kMarginTop,
                              style::page::kMarginRight, style::page::kMarginBottom);
    body_->setSpacing(style::page::kSpacing);
    // Enter on a focused button anywhere on the page presses it.
    submitOnEnter(this, nullptr);
}

void Page::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The smallest window gives tables every pixel it can spare.
    const int side =
        width() < style::page::kNarrowWidth ? style::page::kMarginNarrow : style::page::kMarginLeft;
    const QMargins m = body_->contentsMargins();
    if (m.left() != side) body_->setContentsMargins(side, m.top(), side, m.bottom());
}

QLabel* Page::addHeading(const QString& text, const QString& objectName) {
    if (heading_) {
        heading_->setText(text);
        return heading_;
    }
    headRow_ = new QHBoxLayout;
    headRow_->setSpacing(12);
    heading_ = new QLabel(text, this);
    heading_->setObjectName(objectName);
    heading_->setTextFormat(Qt::PlainText);
    style::makeHeading(heading_);
    headRow_->addWidget(heading_, 1, Qt::AlignVCenter);
    slot_ = new QHBoxLayout;
    slot_->setSpacing(10);
    headRow_->addLayout(slot_);
    body_->insertLayout(0, headRow_);
    return heading_;
}

bool tryAction(MessageArea* error, const QString& where, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const UserError& e) {
        if (error) error->setText(e.message());
    } catch (const std::exception& e) {
        logDeveloperError(where, errorText(e));
        if (error) error->setText(errorText(e));
    } catch (...) {
        logDeveloperError(where, QStringLiteral("unknown failure"));
        if (error) error->setText(QStringLiteral("Something went wrong: ") + where);
    }
    return false;
}

namespace {

bool isEnter(const QKeyEvent* e) {
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

/// Watches one form for Enter. A field that has a use for Enter accepts the key itself; what it
/// leaves reaches the form and presses the default button (or the focused button).
class EnterSubmitter : public QObject {
public:
    EnterSubmitter(QWidget* form, QAbstractButton* button) : QObject(form), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isEnter(key)) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        QWidget* focus = QApplication::focusWidget();
        if (event->type() == QEvent::ShortcutOverride) return false;
        // A focused push button takes Enter as a click, as it would in a dialog.
        if (auto* pb = qobject_cast<QPushButton*>(focus); pb && w->isAncestorOf(pb)) {
            if (pb->isEnabled() && pb->isVisible()) pb->click();
            key->accept();
            return true;
        }
        if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) return false;
        if (button_ && button_->isEnabled() && button_->isVisibleTo(w)) {
            key->accept();
            QPointer<QAbstractButton> b = button_;
            runGuarded(QStringLiteral("Enter"), [&] { b->click(); });
            return true;
        }
        return false;
    }

private:
    QPointer<QAbstractButton> button_;
};

}  // namespace

void submitOnEnter(QWidget* form, QAbstractButton* button) {
    form->installEventFilter(new EnterSubmitter(form, button));
}

void tabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* prev = nullptr;
    for (QWidget* w : widgets) {
        if (prev && w) QWidget::setTabOrder(prev, w);
        if (w) prev = w;
    }
}

QHBoxLayout* actionRow(const QList<QWidget*>& buttons, const QList<MessageArea*>& messages) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (QWidget* b : buttons) row->addWidget(b, 0, Qt::AlignTop);
    if (messages.isEmpty()) {
        row->addStretch(1);
        return row;
    }
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    box->setContentsMargins(8, 0, 0, 0);
    for (MessageArea* m : messages) box->addWidget(m);
    box->addStretch(1);
    row->addLayout(box, 1);
    return row;
}

}  // namespace tallivo
