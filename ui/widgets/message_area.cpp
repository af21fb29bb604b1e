#include "ui/widgets/message_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo {

MessageArea::MessageArea(Kind kind, QWidget* parent) : QFrame(parent), kind_(kind) {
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
    hide();
}

void MessageArea::show_(const QString& content, Qt::TextFormat format) {
    label_->setTextFormat(format);
    label_->setText(content);
    if (format == Qt::RichText) {
        QTextDocument doc;
        doc.setHtml(content);
        text_ = doc.toPlainText();
    } else {
        text_ = content;
    }
    label_->setAccessibleName(text_);
    setVisible(!content.isEmpty());
    if (content.isEmpty()) return;
    for (MessageArea* other : std::as_const(partners_)) other->clear();
    reveal();
}

void MessageArea::pair(MessageArea* a, MessageArea* b) {
    if (!a || !b || a == b) return;
    if (!a->partners_.contains(b)) a->partners_.append(b);
    if (!b->partners_.contains(a)) b->partners_.append(a);
    connect(a, &QObject::destroyed, b, [b, a] { b->partners_.removeAll(a); });
    connect(b, &QObject::destroyed, a, [a, b] { a->partners_.removeAll(b); });
}

void MessageArea::reveal() { ensureVisibleInScrollAreas(this); }

void ensureVisibleInScrollAreas(QWidget* widget) {
    if (!widget) return;
    const QPointer<QWidget> target = widget;
    const auto scroll = [target] {
        if (!target || !target->isVisible()) return;
        // Innermost first: a form's own scroll area, then the main area around the screen.
        for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget()) continue;
            if (QLayout* l = area->widget()->layout()) l->activate();
            area->ensureWidgetVisible(target, 0, 8);
        }
    };
    scroll();
    QTimer::singleShot(0, widget, scroll);
}

void MessageArea::setText(const QString& text) { show_(text, Qt::PlainText); }
void MessageArea::setHtml(const QString& html) { show_(html, Qt::RichText); }
void MessageArea::clear() { show_(QString(), Qt::PlainText); }
QString MessageArea::text() const { return text_; }

void MessageArea::setDismissible(bool on) {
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
