#include "ui/widgets/contact_picker.h"

#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "core/format/phone.h"
#include "ui/error_guard.h"
#include "ui/look.h"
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

/// Draws a suggestion: the name in bold on the left, the place and phone in small grey type on
/// the right; the highlighted row in the accent colour; the no-match line in grey.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    SuggestionDelegate(const ContactPicker* picker, QObject* parent)
        : QStyledItemDelegate(parent), picker_(picker) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), SuggestionList::kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const QString name = index.data(Qt::DisplayRole).toString();
        if (!(index.flags() & Qt::ItemIsSelectable)) {
            p->setPen(style::color::muted);
            p->drawText(r.adjusted(11, 0, -11, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        option.fontMetrics.elidedText(name, Qt::ElideRight, r.width() - 22));
            p->restore();
            return;
        }
        const bool hi = index.row() == picker_->highlighted();
        if (hi) {
            p->setPen(Qt::NoPen);
            p->setBrush(style::color::accent);
            p->drawRoundedRect(r.adjusted(2, 1, -2, -1), 5, 5);
        }
        QFont nameFont = option.font;
        nameFont.setBold(true);
        QFont detailFont = option.font;
        detailFont.setPointSizeF(detailFont.pointSizeF() * 0.88);
        const QFontMetrics nameFm(nameFont), detailFm(detailFont);
        const QRect inner = r.adjusted(11, 0, -11, 0);
        const QString detail = index.data(ContactSuggestionModel::DetailRole).toString();
        const int detailW =
            detail.isEmpty() ? 0 : std::min(detailFm.horizontalAdvance(detail), inner.width() / 2);
        const int nameW = inner.width() - (detailW ? detailW + 12 : 0);
        p->setFont(nameFont);
        p->setPen(hi ? style::color::onAccent : style::color::text);
        p->drawText(QRect(inner.left(), inner.top(), nameW, inner.height()),
                    Qt::AlignVCenter | Qt::AlignLeft,
                    nameFm.elidedText(name, Qt::ElideRight, nameW));
        if (detailW) {
            p->setFont(detailFont);
            p->setPen(hi ? style::color::onAccentMuted : style::color::muted);
            p->drawText(QRect(inner.right() - detailW, inner.top(), detailW, inner.height()),
                        Qt::AlignVCenter | Qt::AlignRight,
                        detailFm.elidedText(detail, Qt::ElideRight, detailW));
        }
        p->restore();
    }

private:
    const ContactPicker* picker_;
};

}  // namespace

// --- ContactSuggestionModel ---

void ContactSuggestionModel::setRows(const QList<Contact>& contacts, const QString& noMatch) {
    beginResetModel();
    contacts_ = contacts;
    noMatch_ = noMatch;
    endResetModel();
}

int ContactSuggestionModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    if (!contacts_.isEmpty()) return static_cast<int>(contacts_.size());
    return noMatch_.isEmpty() ? 0 : 1;
}

QVariant ContactSuggestionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (contacts_.isEmpty()) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return noMatch_;
        return {};
    }
    if (index.row() >= contacts_.size()) return {};
    const Contact& c = contacts_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return c.name;
        case DetailRole:
            return SuggestionList::detailLine(c);
        case Qt::AccessibleTextRole: {
            const QString detail = SuggestionList::detailLine(c);
            return detail.isEmpty() ? c.name : c.name + QStringLiteral(", ") + detail;
        }
        default:
            return {};
    }
}

Qt::ItemFlags ContactSuggestionModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The no-match line is read, never chosen.
    if (contacts_.isEmpty()) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- ContactPicker ---

ContactPicker::ContactPicker(QWidget* parent)
    : QLineEdit(parent),
      search_(defaultSearch),
      noMatch_(QStringLiteral("No saved contact. It will be saved when you continue.")) {
    setObjectName(QStringLiteral("contactPicker"));
    style::useApplicationStyle();
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    model_ = new ContactSuggestionModel(this);
    list_ = new SuggestionList(this);
    // The completer holds the rows and their view. It is given no widget: the keys, the focus
    // and the list's place stay with this field, and the list never grabs the mouse or keyboard
    // (a popup would swallow the first click outside it).
    completer_ = new QCompleter(model_, this);
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setPopup(list_);
    list_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    list_->setAttribute(Qt::WA_ShowWithoutActivating);
    list_->setItemDelegate(new SuggestionDelegate(this, list_));
    list_->hide();

    closeTimer_.setSingleShot(true);
    closeTimer_.setInterval(kCloseDelayMs);
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        if (!hasFocus()) closeList();
    });
    // Typing runs one search when it pauses, not one per key.
    typingTimer_.setSingleShot(true);
    typingTimer_.setInterval(kTypingDelayMs);
    connect(&typingTimer_, &QTimer::timeout, this,
            [this] { runGuarded(QStringLiteral("ContactPicker search"), [this] { search(); }); });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        Q_EMIT typed(t);
        if (!open_) {
            open_ = true;
            watchAncestors(true);
        }
        typingTimer_.start();
    });
}

ContactPicker::~ContactPicker() {
    watchAncestors(false);
    // The list is a window of its own, not a child of this field: the completer owns it; should
    // it not, it goes here.
    QPointer<SuggestionList> list = list_;
    delete completer_;
    delete list.data();
}

void ContactPicker::setSearchFunction(SearchFn fn) { search_ = fn ? std::move(fn) : defaultSearch; }

void ContactPicker::setNoMatchText(const QString& text) {
    noMatch_ = text;
    if (open_) syncList();
}

void ContactPicker::setValue(const QString& value) { setText(value); }

QWidget* ContactPicker::listWindow() const { return list_->isVisible() ? list_ : nullptr; }

void ContactPicker::openList() {
    if (!open_) {
        open_ = true;
        watchAncestors(true);
    }
    typingTimer_.stop();
    search();
}

void ContactPicker::closeList() {
    closeTimer_.stop();
    typingTimer_.stop();
    if (open_) {
        open_ = false;
        watchAncestors(false);
    }
    highlight_ = -1;
    list_->hide();
}

// Any move or resize of the field or of a widget around it (scrolling, window resizing, a
// dialog re-centring) moves the list with the field; only the field's own ancestors are watched.
void ContactPicker::watchAncestors(bool on) {
    for (const QPointer<QWidget>& w : std::as_const(watched_))
        if (w) w->removeEventFilter(this);
    watched_.clear();
    if (!on) return;
    for (QWidget* w = this; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

void ContactPicker::search() {
    const int mine = ++searchCount_;
    QPointer<ContactPicker> self(this);
    search_(text(), kSearchLimit, [self, mine](const QList<Contact>& found) {
        if (self) self->takeAnswer(mine, found);
    });
}

void ContactPicker::flushSearch() {
    if (!typingTimer_.isActive()) return;
    typingTimer_.stop();
    search();
}

void ContactPicker::takeAnswer(int searchNo, const QList<Contact>& found) {
    // Typing fast must never show the answer to an older text.
    if (searchNo != searchCount_) return;
    highlight_ = -1;
    const QString t = text().trimmed().toLower();
    if (!t.isEmpty()) {
        for (int i = 0; i < found.size(); ++i) {
            if (found[i].name.toLower().startsWith(t)) {
                highlight_ = i;
                break;
            }
        }
    }
    model_->setRows(found, t.isEmpty() ? QString() : noMatch_);
    syncList();
}

void ContactPicker::setHighlight(int index) {
    if (index == highlight_) return;
    highlight_ = index;
    syncList();
}

void ContactPicker::choose(int index, bool refocus) {
    const QList<Contact>& found = model_->contacts();
    if (index < 0 || index >= found.size()) return;
    const Contact c = found[index];
    setText(c.name);
    Q_EMIT select(c);
    closeList();
    if (refocus) setFocus(Qt::OtherFocusReason);
}

void ContactPicker::syncList() {
    const bool show = open_ && isVisible() && model_->rowCount() > 0;
    if (!show) {
        list_->hide();
        return;
    }
    // The highlight is the view's current row too, so assistive technology follows it.
    const QModelIndex current =
        highlight_ >= 0 ? completer_->completionModel()->index(highlight_, 0) : QModelIndex();
    if (current.isValid())
        list_->setCurrentIndex(current);
    else
        list_->selectionModel()->clear();
    placeList();
    list_->show();
    list_->raise();
    list_->viewport()->update();
}

void ContactPicker::placeList() {
    const int w = std::max(width(), kMinListWidth);
    list_->setGeometry(QRect(mapToGlobal(QPoint(0, height() + kListGap)), list_->sizeFor(w)));
}

bool ContactPicker::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && open_) {
        // Keys the list uses must reach keyPressEvent rather than a window or dialog shortcut.
        auto* k = static_cast<QKeyEvent*>(e);
        const int key = k->key();
        if (isEnterKey(key)) flushSearch();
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
            flushSearch();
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
    if (key == Qt::Key_Down || key == Qt::Key_Up || isEnterKey(key)) flushSearch();
    const int n = int(model_->contacts().size());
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
    if (open_ && list_->isVisible() && (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
        watched != list_)
        placeList();
    return QLineEdit::eventFilter(watched, e);
}

// --- SuggestionList ---

SuggestionList::SuggestionList(ContactPicker* picker) : QListView(nullptr), picker_(picker) {
    setObjectName(QStringLiteral("contactPickerList"));
    setAccessibleName(QStringLiteral("Contact suggestions"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(1, 4, 1, 4);
    style::useApplicationStyle();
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
    const int rows = std::max(1, model() ? model()->rowCount() : 0);
    return {width, rows * kRowHeight + 8 + 2};
}

QRect SuggestionList::rowRect(int row) const {
    return model() ? visualRect(model()->index(row, 0)) : QRect();
}

int SuggestionList::rowAt(const QPoint& pos) const {
    const QModelIndex i = indexAt(pos);
    return i.isValid() && (i.flags() & Qt::ItemIsSelectable) ? i.row() : -1;
}

void SuggestionList::mouseMoveEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint());
    if (row >= 0) picker_->setHighlight(row);
    e->accept();
}

void SuggestionList::mousePressEvent(QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && row >= 0) {
        // Chosen at once; the field keeps the focus because this window never takes it.
        picker_->choose(row, true);
    }
    e->accept();
}

void SuggestionList::mouseReleaseEvent(QMouseEvent* e) {
    // The choice was made on the press; the view's own click handling must not run again.
    e->accept();
}

}  // namespace tallivo
