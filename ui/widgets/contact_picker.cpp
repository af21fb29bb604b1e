#include "ui/widgets/contact_picker.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/format/phone.h"
#include "ui/error_guard.h"
#include "ui/style.h"

namespace tallivo {

namespace {

void defaultSearch(const QString& text, int limit, const ContactPicker::Reply& reply) {
    QList<Contact> found;
    // A failed search shows no suggestions; the user can still type a new name.
    if (runGuarded(QStringLiteral("ContactPicker search"),
                   [&] { found = searchContacts(text, limit); }))
        reply(found);
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

ContactPicker::ContactPicker(QWidget* parent)
    : QLineEdit(parent),
      search_(defaultSearch),
      noMatch_(QStringLiteral("No saved contact. It will be saved when you continue.")) {
    setObjectName(QStringLiteral("contactPicker"));
    // Suggestions come from our own list, never from the platform's autocomplete.
    setCompleter(nullptr);
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(kCloseDelayMs);
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        if (!hasFocus()) closeList();
    });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        Q_EMIT typed(t);
        if (open_)
            search();
        else
            openList();
    });
}

ContactPicker::~ContactPicker() {
    if (qApp) qApp->removeEventFilter(this);
    delete list_.data();
}

void ContactPicker::setSearchFunction(SearchFn fn) { search_ = fn ? std::move(fn) : defaultSearch; }

void ContactPicker::setNoMatchText(const QString& text) {
    noMatch_ = text;
    if (list_) list_->update();
}

void ContactPicker::setValue(const QString& value) { setText(value); }

QWidget* ContactPicker::listWindow() const { return list_.data(); }

void ContactPicker::openList() {
    if (!open_) {
        open_ = true;
        // Any move or resize of the field or of a widget around it (scrolling, window
        // resizing, a dialog re-centring) moves the list with the field.
        qApp->installEventFilter(this);
    }
    search();
}

void ContactPicker::closeList() {
    closeTimer_.stop();
    if (open_) {
        open_ = false;
        qApp->removeEventFilter(this);
    }
    highlight_ = -1;
    if (list_) {
        list_->hide();
        list_->deleteLater();
        list_ = nullptr;
    }
}

void ContactPicker::search() {
    const int mine = ++searchCount_;
    QPointer<ContactPicker> self(this);
    search_(text(), kSearchLimit, [self, mine](const QList<Contact>& found) {
        if (self) self->takeAnswer(mine, found);
    });
}

void ContactPicker::takeAnswer(int searchNo, const QList<Contact>& found) {
    // Typing fast must never show the answer to an older text.
    if (searchNo != searchCount_) return;
    suggestions_ = found;
    highlight_ = -1;
    const QString t = text().trimmed().toLower();
    if (!t.isEmpty()) {
        for (int i = 0; i < suggestions_.size(); ++i) {
            if (suggestions_[i].name.toLower().startsWith(t)) {
                highlight_ = i;
                break;
            }
        }
    }
    syncList();
}

void ContactPicker::setHighlight(int index) {
    if (index == highlight_) return;
    highlight_ = index;
    if (list_) list_->update();
}

void ContactPicker::choose(int index, bool refocus) {
    if (index < 0 || index >= suggestions_.size()) return;
    const Contact c = suggestions_[index];
    setText(c.name);
    Q_EMIT select(c);
    closeList();
    if (refocus) setFocus(Qt::OtherFocusReason);
}

void ContactPicker::syncList() {
    const bool show =
        open_ && isVisible() && (!suggestions_.isEmpty() || !text().trimmed().isEmpty());
    if (!show) {
        if (list_) {
            list_->hide();
            list_->deleteLater();
            list_ = nullptr;
        }
        return;
    }
    if (!list_) list_ = new SuggestionList(this, window());
    placeList();
    list_->show();
    list_->raise();
    list_->update();
}

void ContactPicker::placeList() {
    if (!list_) return;
    const int w = std::max(width(), kMinListWidth);
    list_->setGeometry(QRect(mapToGlobal(QPoint(0, height() + kListGap)), list_->sizeFor(w)));
}

bool ContactPicker::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && open_) {
        // Keys the list uses must reach keyPressEvent rather than a window or dialog shortcut.
        auto* k = static_cast<QKeyEvent*>(e);
        const int key = k->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down ||
            (isEnterKey(key) && highlight_ >= 0)) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress && open_) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Tab takes the highlighted contact and then moves on as Tab always does.
            if (highlight_ >= 0)
                choose(highlight_, false);
            else
                closeList();
        }
    }
    return QLineEdit::event(e);
}

void ContactPicker::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (!open_) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            openList();
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    const int n = int(suggestions_.size());
    switch (key) {
        case Qt::Key_Down:
            if (n > 0) setHighlight(highlight_ < 0 ? 0 : std::min(highlight_ + 1, n - 1));
            e->accept();
            return;
        case Qt::Key_Up:
            if (n > 0) setHighlight(highlight_ < 0 ? 0 : std::max(highlight_ - 1, 0));
            e->accept();
            return;
        case Qt::Key_Escape:
            // Closes the list only: an enclosing dialog must not see this Escape.
            closeList();
            e->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (highlight_ >= 0) {
                choose(highlight_, true);
                e->accept();
                return;
            }
            break;
        default:
            break;
    }
    QLineEdit::keyPressEvent(e);
}

void ContactPicker::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    closeTimer_.stop();
    if (!open_) openList();
}

void ContactPicker::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A short delay so that a click on a suggestion is not lost to the focus change.
    if (open_) closeTimer_.start();
}

void ContactPicker::hideEvent(QHideEvent* e) {
    QLineEdit::hideEvent(e);
    closeList();
}

bool ContactPicker::eventFilter(QObject* watched, QEvent* e) {
    if (open_ && list_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != list_ && (w == this || w->isAncestorOf(this))) placeList();
    }
    return false;
}

// --- SuggestionList ---

SuggestionList::SuggestionList(ContactPicker* picker, QWidget* windowParent)
    // A frameless tool-tip window floats above the page and any dialog over it, is never clipped
    // by the field's surroundings and never takes the focus from the field.
    : QWidget(windowParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      picker_(picker) {
    setObjectName(QStringLiteral("contactPickerList"));
    setAccessibleName(QStringLiteral("Contact suggestions"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

QString SuggestionList::detailLine(const Contact& c) {
    QStringList place;
    if (!c.city.isEmpty()) place << c.city;
    if (!c.state.isEmpty()) place << c.state;
    QStringList parts;
    if (!place.isEmpty()) parts << place.join(QStringLiteral(", "));
    const QString phone = formatPhone(c.phone);
    if (!phone.isEmpty()) parts << phone;
    return parts.join(QStringLiteral(" · "));
}

QSize SuggestionList::sizeFor(int width) const {
    const int rows = std::max<int>(1, int(picker_->suggestions().size()));
    return {width, rows * kRowHeight + 8};
}

QRect SuggestionList::rowRect(int row) const {
    return {1, 4 + row * kRowHeight, width() - 2, kRowHeight};
}

int SuggestionList::rowAt(const QPoint& pos) const {
    const int n = int(picker_->suggestions().size());
    for (int i = 0; i < n; ++i)
        if (rowRect(i).contains(pos)) return i;
    return -1;
}

void SuggestionList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(style::color::border);
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const QList<Contact>& items = picker_->suggestions_;
    if (items.isEmpty()) {
        p.setPen(style::color::muted);
        p.drawText(QRect(12, 4, width() - 24, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(picker_->noMatchText(), Qt::ElideRight, width() - 24));
        return;
    }
    QFont nameFont = font();
    nameFont.setBold(true);
    QFont detailFont = font();
    detailFont.setPointSizeF(detailFont.pointSizeF() * 0.88);
    const QFontMetrics nameFm(nameFont), detailFm(detailFont);
    for (int i = 0; i < items.size(); ++i) {
        const QRect r = rowRect(i);
        const bool hi = i == picker_->highlight_;
        if (hi) {
            p.setPen(Qt::NoPen);
            p.setBrush(style::color::accent);
            p.drawRoundedRect(r.adjusted(3, 1, -3, -1), 5, 5);
        }
        const QRect inner = r.adjusted(12, 0, -12, 0);
        const QString detail = detailLine(items[i]);
        const int detailW =
            detail.isEmpty() ? 0 : std::min(detailFm.horizontalAdvance(detail), inner.width() / 2);
        const int nameW = inner.width() - (detailW ? detailW + 12 : 0);
        p.setFont(nameFont);
        p.setPen(hi ? QColor(Qt::white) : style::color::text);
        p.drawText(QRect(inner.left(), inner.top(), nameW, inner.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   nameFm.elidedText(items[i].name, Qt::ElideRight, nameW));
        if (detailW) {
            p.setFont(detailFont);
            p.setPen(hi ? QColor(255, 255, 255, 220) : style::color::muted);
            p.drawText(QRect(inner.right() - detailW, inner.top(), detailW, inner.height()),
                       Qt::AlignVCenter | Qt::AlignRight,
                       detailFm.elidedText(detail, Qt::ElideRight, detailW));
        }
    }
}

void SuggestionList::mouseMoveEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint());
    if (row >= 0) picker_->setHighlight(row);
}

void SuggestionList::mousePressEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && row >= 0) {
        // Chosen at once; the field keeps the focus because this window never takes it.
        picker_->choose(row, true);
    }
    e->accept();
}

}  // namespace tallivo
