/*
 * Shows one message at a time in a styled frame and keeps it only as long as its Lasts rule
 * allows: warnings until cleared, errors and notices until the user's next step. Every text goes
 * through show_, which records a plain copy, clears paired areas, starts the step watch when
 * needed and scrolls the area into view. The watch connects to user signals of widgets in the step
 * scope and clears the message on the first one. MessageLine stacks areas in one grid cell and
 * reserves a line's height, so showing or clearing a message does not move what lies below.
 */
#include "ui/widgets/message_area.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>

#include "ui/look.h"
#include "ui/style.h"
#include "ui/widgets/data_table.h"

namespace tallivo {

MessageArea::MessageArea(Kind kind, QWidget* parent)
    : QFrame(parent),
      kind_(kind),
      lasts_(kind == Kind::Warning ? Lasts::UntilCleared : Lasts::UntilNextStep) {
    setObjectName(kind == Kind::Error    ? QStringLiteral("errorArea")
                  : kind == Kind::Notice ? QStringLiteral("noticeArea")
                                         : QStringLiteral("warningArea"));
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground, true);
    // The selector keeps the frame's colours off the labels and buttons inside it.
    style::useApplicationStyle();
    setProperty("kind", kind == Kind::Error    ? "error"
                        : kind == Kind::Notice ? "notice"
                                               : "warning");
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 8, 8, 8);
    lay->setSpacing(8);
    label_ = new QLabel(this);
    label_->setObjectName(objectName() + QStringLiteral("Text"));
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lay->addWidget(label_, 1);
    setAccessibleName(kind == Kind::Error    ? QStringLiteral("Error")
                      : kind == Kind::Notice ? QStringLiteral("Notice")
                                             : QStringLiteral("Warning"));
    // An area starts hidden and appears only when given text.
    hide();
}

void MessageArea::show_(const QString& content, Qt::TextFormat format, bool standing) {
    // An old watch is dropped first so it cannot clear the message about to be shown.
    stopWatching();
    label_->setTextFormat(format);
    label_->setText(content);
    if (format == Qt::RichText) {
        QTextDocument doc;
        doc.setHtml(content);
        // For example, "<b>Saved</b>" gives "Saved" for text() and the accessible name.
        text_ = doc.toPlainText();
    } else {
        text_ = content;
    }
    label_->setAccessibleName(text_);
    setVisible(!content.isEmpty());
    // Clearing stops here, before partners are touched, so clearing one area never clears its
    // partner in turn.
    if (content.isEmpty()) return;
    // Paired areas show at most one message between them: a new message here clears the other.
    for (MessageArea* other : std::as_const(partners_)) other->clear();
    // Standing texts, such as the probe in MessageLine, are never watched.
    if (!standing && lasts_ == Lasts::UntilNextStep) watchNextStep();
    reveal();
}

void MessageArea::setLasts(Lasts lasts) {
    lasts_ = lasts;
    // Switching to UntilNextStep starts no watch for the message already shown; only the next
    // message does.
    if (lasts_ == Lasts::UntilCleared) stopWatching();
}

void MessageArea::setStepScope(QWidget* scope) { scope_ = scope; }

QWidget* MessageArea::stepScope() const {
    // Without an explicit scope, the nearest enclosing Page is used, and the top-level window if
    // there is none.
    if (scope_) return scope_;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("tallivo::Page")) return w;
    return window();
}

void MessageArea::stopWatching() {
    for (const QMetaObject::Connection& c : std::as_const(watching_)) disconnect(c);
    watching_.clear();
}

// Only what the user does counts: textEdited, activated and clicked are not sent when a screen
// fills or resets its fields itself, so a notice shown after a save survives the reset that
// follows it. A handler that shows a message of its own in answer to the same step keeps it:
// the handler was connected first and runs first, its new message stops this watch, and a
// connection made while a signal is being sent is not called for that signal.
void MessageArea::watchNextStep() {
    QWidget* scope = stepScope();
    if (!scope) return;
    const auto step = [this] {
        stopWatching();
        clear();
    };
    const QList<QWidget*> widgets = scope->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // The area's own children, such as the dismiss button, are skipped.
        if (w == this || isAncestorOf(w)) continue;
        // Read-only line edits are skipped; no later branch matches them.
        if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->isReadOnly())
            watching_ << connect(e, &QLineEdit::textEdited, this, step);
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            watching_ << connect(b, &QAbstractButton::clicked, this, step);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            watching_ << connect(c, &QComboBox::activated, this, step);
        else if (auto* t = qobject_cast<DataTable*>(w))
            watching_ << connect(t, &DataTable::rowActionTriggered, this, step);
    }
}

void MessageArea::pair(MessageArea* a, MessageArea* b) {
    if (!a || !b || a == b) return;
    if (!a->partners_.contains(b)) a->partners_.append(b);
    if (!b->partners_.contains(a)) b->partners_.append(a);
    // When either area is deleted, the survivor drops it from its list, so show_ never reaches a
    // deleted partner.
    connect(a, &QObject::destroyed, b, [b, a] { b->partners_.removeAll(a); });
    connect(b, &QObject::destroyed, a, [a, b] { a->partners_.removeAll(b); });
}

void MessageArea::reveal() { ensureVisibleInScrollAreas(this); }

MessageLine::MessageLine(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
}

void MessageLine::add(MessageArea* area) {
    area->setParent(this);
    // Every area shares cell (0, 0), so the areas overlay one another in the same space.
    static_cast<QGridLayout*>(layout())->addWidget(area, 0, 0);
    area->setVisible(area->hasText());
    // A negative value marks the reserved height stale, so the next size hint measures again.
    reserved_ = -1;
    updateGeometry();
}

QSize MessageLine::sizeHint() const { return reserve(QWidget::sizeHint()); }
QSize MessageLine::minimumSizeHint() const { return reserve(QWidget::minimumSizeHint()); }

// Returns s with its height raised to the tallest one-line area: an error without the dismiss
// button and a notice with it, measured once and cached in reserved_.
QSize MessageLine::reserve(QSize s) const {
    if (reserved_ < 0) {
        // Measured on real areas of both kinds, dismiss button and style included.
        for (const MessageArea::Kind kind : {MessageArea::Kind::Error, MessageArea::Kind::Notice}) {
            // The probe is a child of the line so it is polished under the same style as a real
            // area; it is destroyed at the end of each pass.
            MessageArea probe(kind, const_cast<MessageLine*>(this));
            probe.setDismissible(kind == MessageArea::Kind::Notice);
            probe.setStandingText(QStringLiteral("Ag"));
            probe.ensurePolished();
            reserved_ = std::max(reserved_, probe.sizeHint().height());
        }
    }
    return {s.width(), std::max(s.height(), reserved_)};
}

void ensureVisibleInScrollAreas(QWidget* widget) {
    if (!widget) return;
    const QPointer<QWidget> target = widget;
    const auto scroll = [target] {
        if (!target || !target->isVisible()) return;
        // Innermost first: a form's own scroll area, then the main area around the screen.
        for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget()) continue;
            // Activating the layout first gives the target its final position before the area
            // scrolls to it.
            if (QLayout* l = area->widget()->layout()) l->activate();
            // Margins of 0 horizontally and 8 vertically leave a little room above and below the
            // target.
            area->ensureWidgetVisible(target, 0, 8);
        }
    };
    // Scrolling now and again once pending events are handled covers a layout that settles only
    // later; the pointer guards against a widget deleted in between.
    scroll();
    QTimer::singleShot(0, widget, scroll);
}

void MessageArea::setText(const QString& text) { show_(text, Qt::PlainText); }
void MessageArea::setStandingText(const QString& text) { show_(text, Qt::PlainText, true); }
void MessageArea::setHtml(const QString& html) { show_(html, Qt::RichText); }
void MessageArea::clear() { show_(QString(), Qt::PlainText); }
QString MessageArea::text() const { return text_; }

void MessageArea::setDismissible(bool on) {
    // The button is made once; later calls only show or hide it.
    if (on && !close_) {
        close_ = new QPushButton(QStringLiteral("✕"), this);
        close_->setObjectName(objectName() + QStringLiteral("Dismiss"));
        close_->setAccessibleName(QStringLiteral("Dismiss"));
        close_->setFlat(true);
        close_->setCursor(Qt::PointingHandCursor);
        style::makeLook(close_, "dismiss");
        static_cast<QHBoxLayout*>(layout())->addWidget(close_, 0, Qt::AlignTop);
        connect(close_, &QPushButton::clicked, this, [this] {
            clear();
            Q_EMIT dismissed();
        });
    }
    if (close_) close_->setVisible(on);
}

}  // namespace tallivo
