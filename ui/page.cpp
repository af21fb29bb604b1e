#include "ui/page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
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

QString loadFailureText(const std::exception& error, const QString& what, const QString& where) {
    logDeveloperError(where, QString::fromUtf8(error.what()));
    if (const auto* refusal = dynamic_cast<const UserError*>(&error)) return refusal->message();
    // A failed load of the database, a damaged file, a full disk: the cause in its own words.
    if (const auto* db = dynamic_cast<const DbError*>(&error); db && !db->userMessage().isEmpty())
        return db->userMessage();
    return what + QStringLiteral(" could not be read.");
}

LoadFailure::LoadFailure(MessageArea* area, QObject* parent) : QObject(parent), area_(area) {}

void LoadFailure::addWriteActions(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) {
        if (!w) continue;
        actions_.append(w);
        w->installEventFilter(this);
        if (failed_) w->setEnabled(false);
    }
}

void LoadFailure::show(const QString& message) {
    failed_ = true;
    message_ = message;
    for (const QPointer<QWidget>& w : std::as_const(actions_))
        if (w) w->setEnabled(false);
    if (area_) area_->setText(message);
}

void LoadFailure::show(const std::exception& error, const QString& what) {
    show(loadFailureText(error, what,
                         (parent() ? parent()->objectName() : QString()) + QStringLiteral(": ") +
                             what));
}

void LoadFailure::clear() {
    if (!failed_) return;
    failed_ = false;
    // The area may carry another message by now; only this failure's own text goes.
    if (area_ && area_->text() == message_) area_->clear();
    message_.clear();
    for (const QPointer<QWidget>& w : std::as_const(actions_))
        if (w) w->setEnabled(true);
}

bool LoadFailure::eventFilter(QObject* watched, QEvent* event) {
    if (failed_ && event->type() == QEvent::EnabledChange) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isEnabled()) w->setEnabled(false);
    }
    return false;
}

LoadFailure* Page::loadFailure() {
    if (!loadFailure_) {
        if (!loadArea_) {
            loadArea_ = new MessageArea(MessageArea::Kind::Error, this);
            loadArea_->setObjectName(objectName() + QStringLiteral("LoadError"));
            body_->insertWidget(headRow_ ? 1 : 0, loadArea_);
        }
        loadFailure_ = new LoadFailure(loadArea_, this);
    }
    return loadFailure_;
}

void Page::setLoadMessageArea(MessageArea* area) {
    if (!loadFailure_) loadArea_ = area;
}

void Page::addWriteActions(std::initializer_list<QWidget*> widgets) {
    loadFailure()->addWriteActions(widgets);
}

void Page::showLoadFailure(const QString& message) { loadFailure()->show(message); }

void Page::showLoadFailure(const std::exception& error, const QString& what) {
    loadFailure()->show(error, what);
}

void Page::clearLoadFailure() {
    if (loadFailure_) loadFailure_->clear();
}

bool Page::loadFailed() const { return loadFailure_ && loadFailure_->failed(); }

QString failureMessage(const std::exception& e, const QString& what) {
    if (const auto* refusal = dynamic_cast<const UserError*>(&e)) return refusal->message();
    const QString action = what.isEmpty() ? QStringLiteral("finish that") : what;
    // The technical text (SQLite's own words, a library's) is for the developer log only; the
    // words shown are tallivo-cli's too.
    logDeveloperError(QStringLiteral("Couldn't ") + action, QString::fromUtf8(e.what()));
    return failureText(e, what);
}

QString failureMessage(std::exception_ptr e, const QString& what) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& caught) {
        return failureMessage(caught, what);
    } catch (...) {
    }
    const QString action = what.isEmpty() ? QStringLiteral("finish that") : what;
    logDeveloperError(QStringLiteral("Couldn't ") + action, QStringLiteral("unknown failure"));
    return QStringLiteral("Couldn't %1. The details were written to the log.").arg(action);
}

bool tryAction(MessageArea* error, const QString& what, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        const QString text = failureMessage(e, what);
        if (error) error->setText(text);
    } catch (...) {
        const QString text = failureMessage(std::current_exception(), what);
        if (error) error->setText(text);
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
