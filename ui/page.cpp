/*
 * Builds the common frame of a screen, plus the helpers screens use for unsaved work, focus, load
 * failures, error text, Enter handling, Tab order and scrolling a form into view. A Page creates
 * its body layout when constructed, and creates the heading row and the load-error area only on
 * first use, putting the heading at the top with the error area under it. Unsaved work is found by
 * searching the page's descendants for FormTracker objects, so nothing has to be registered by
 * hand. Each page has at most one LoadFailure, which writes to a MessageArea and keeps the write
 * widgets disabled through an event filter until clear() runs. SwitchGuard and EnterSubmitter are
 * children of the widget they watch and act only through event filters and signals.
 */
#include "ui/page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/platform/errors.h"
#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/style.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/form_tracker.h"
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
    // With auto-fill on, the widget paints the Window colour itself, so the page colour also shows
    // outside a scroll area.
    setAutoFillBackground(true);
    // body_ is the page's only top-level layout; the heading row and the load-error area are later
    // inserted at its front.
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
    // Only the side margins follow the width, and only when they differ. Below kNarrowWidth, left
    // and right both become kMarginNarrow while top and bottom keep their values.
    if (m.left() != side) body_->setContentsMargins(side, m.top(), side, m.bottom());
}

QLabel* Page::addHeading(const QString& text, const QString& objectName) {
    // A second call only changes the title; its objectName argument is ignored and no second row
    // is built.
    if (heading_) {
        heading_->setText(text);
        return heading_;
    }
    headRow_ = new QHBoxLayout;
    headRow_->setSpacing(12);
    heading_ = new QLabel(text, this);
    heading_->setObjectName(objectName);
    // Plain text, so a heading built from data is never read as rich text.
    heading_->setTextFormat(Qt::PlainText);
    style::makeHeading(heading_);
    headRow_->addWidget(heading_, 1, Qt::AlignVCenter);
    // slot_ stays null until this runs, so headingSlot() returns null before the first addHeading.
    slot_ = new QHBoxLayout;
    slot_->setSpacing(10);
    headRow_->addLayout(slot_);
    // Index 0 puts the heading row above anything the screen has already added to the body.
    body_->insertLayout(0, headRow_);
    return heading_;
}

bool Page::hasUnsavedChanges() const {
    // Every form on the screen declared itself by its tracker; none is listed by hand.
    const QList<FormTracker*> forms = findChildren<FormTracker*>();
    return std::any_of(forms.begin(), forms.end(), [](const FormTracker* t) { return t->isDirty(); });
}

void Page::markAllClean() {
    for (FormTracker* t : findChildren<FormTracker*>()) t->markClean();
}

namespace {

// Asks before the user's change of a choice (the account) drops the typed work. The index the
// user started from is taken when a click, key or wheel reaches the choice, before it changes.
class SwitchGuard : public QObject {
public:
    // The guard is a child of the combo box and dies with it; the forms are held as QPointer, so a
    // tracker deleted earlier is skipped.
    SwitchGuard(Page* page, QComboBox* choice, QString what, const QList<FormTracker*>& forms)
        : QObject(choice), page_(page), choice_(choice), what_(std::move(what)) {
        for (FormTracker* t : forms) forms_.append(t);
        shown_ = choice->currentIndex();
        choice->installEventFilter(this);
        connect(choice, &QComboBox::currentIndexChanged, this, [this](int index) { changed(index); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::KeyPress:
            case QEvent::Wheel:
            case QEvent::FocusIn:
                // While the dialog is open, input reaching the combo must not overwrite shown_,
                // because shown_ is the index that Cancel restores. Returning false lets the combo
                // still receive every event.
                if (!asking_) shown_ = choice_->currentIndex();
                break;
            default:
                break;
        }
        return false;
    }

private:
    void changed(int index) {
        // Ignores changes made while the dialog is asking, a change to the index already shown,
        // and any change after the page is gone.
        if (asking_ || index == shown_ || !page_) return;
        const bool dirty = std::any_of(forms_.begin(), forms_.end(),
                                       [](const QPointer<FormTracker>& t) { return t && t->isDirty(); });
        if (dirty) {
            ConfirmOptions o;
            o.title = QStringLiteral("Switch %1 without saving?").arg(what_);
            o.confirmLabel = QStringLiteral("Switch");
            o.danger = true;
            o.body = {QStringLiteral("What you typed on this screen has not been saved. It is "
                                     "lost when you switch.")};
            // asking_ stays set for the whole modal dialog, whose event loop can deliver focus and
            // input to the combo meanwhile.
            asking_ = true;
            const bool go = ConfirmDialog::ask(page_, o).has_value();
            asking_ = false;
            if (!go) {
                // The choice goes back; the screen's own reaction sees the choice it had.
                const QSignalBlocker block(choice_);
                choice_->setCurrentIndex(shown_);
                return;
            }
            // Only dirty trackers revert, putting those forms back to their opened values before
            // the switch goes through.
            for (const QPointer<FormTracker>& t : std::as_const(forms_))
                if (t && t->isDirty()) t->revert();
        }
        // Also reached when no form is dirty, so a switch without typed work just records the new
        // index.
        shown_ = index;
    }

    QPointer<Page> page_;
    QComboBox* choice_;
    QString what_;
    QList<QPointer<FormTracker>> forms_;
    int shown_ = -1;
    bool asking_ = false;
};

// Fields are widgets that take typed or picked input, item views included; buttons and check boxes
// are not fields.
bool isField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

}  // namespace

void Page::askBeforeSwitching(QComboBox* choice, const QString& what,
                              const QList<FormTracker*>& forms) {
    // A null choice is ignored. The guard belongs to the combo box, so the page keeps no pointer
    // to it.
    if (choice) new SwitchGuard(this, choice, what, forms);
}

QWidget* Page::firstField() const {
    // A usable widget lies inside the page, takes Tab focus, is enabled, is visible relative to
    // the page (a hidden ancestor counts), and does not pass its focus to a proxy.
    const auto usable = [this](QWidget* w) {
        return w && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
               w->isVisibleTo(this) && !w->focusProxy();
    };
    // The widget given to setFirstField wins only while it is usable; a deleted one reads as null
    // and falls through to the search.
    if (usable(firstField_)) return firstField_;
    // A field the user types into comes first; a screen without one gets its first control.
    QWidget* control = nullptr;
    QWidget* w = const_cast<Page*>(this);
    // The walk follows the focus chain and stops when it comes back to the page; the 5000 cap
    // bounds it in any case.
    for (int guard = 0; guard < 5000; ++guard) {
        w = w->nextInFocusChain();
        if (!w || w == this) break;
        if (!usable(w)) continue;
        // The line edit inside a combo box or a spin box is reached through its owner.
        if (qobject_cast<QComboBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        if (isField(w)) return w;
        // The first usable non-field, such as a button, is kept as the fallback when the page has
        // no field.
        if (!control) control = w;
    }
    return control;
}

bool Page::focusFirstField() {
    // A screen with nothing to focus (an empty queue) holds the keys itself, so they reach
    // neither the sidebar nor the screen that went.
    QWidget* w = firstField();
    // With NoFocus, setFocus would do nothing, so the page first takes ClickFocus; a focus policy
    // it already has is kept.
    if (!w && focusPolicy() == Qt::NoFocus) setFocusPolicy(Qt::ClickFocus);
    (w ? w : this)->setFocus(Qt::OtherFocusReason);
    return w != nullptr;
}

QString loadFailureText(const std::exception& error, const QString& what, const QString& where) {
    // Every failure is logged first, a UserError included, before the text for the user is chosen.
    logDeveloperError(where, QString::fromUtf8(error.what()));
    if (const auto* refusal = dynamic_cast<const UserError*>(&error)) return refusal->message();
    // A failed load of the database, a damaged file, a full disk: the cause in its own words.
    if (const auto* db = dynamic_cast<const DbError*>(&error); db && !db->userMessage().isEmpty())
        return db->userMessage();
    // For example, with what set to "The register" this returns "The register could not be read."
    return what + QStringLiteral(" could not be read.");
}

LoadFailure::LoadFailure(MessageArea* area, QObject* parent) : QObject(parent), area_(area) {}

void LoadFailure::addWriteActions(std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) {
        // Null entries are skipped. A widget added while a failure stands is disabled at once.
        if (!w) continue;
        actions_.append(w);
        // The filter on each widget is what undoes any re-enabling during a failure.
        w->installEventFilter(this);
        if (failed_) w->setEnabled(false);
    }
}

void LoadFailure::show(const QString& message) {
    failed_ = true;
    // A second show() while failed replaces the message and disables the widgets again.
    message_ = message;
    for (const QPointer<QWidget>& w : std::as_const(actions_))
        if (w) w->setEnabled(false);
    // The reason stands while the failure does, whatever the user edits meanwhile.
    if (area_) area_->setStandingText(message);
}

void LoadFailure::show(const std::exception& error, const QString& what) {
    // The log line names its place by the parent's objectName, ": " and what; a Page named
    // "queuePage" showing "The rows" logs "queuePage: The rows".
    show(loadFailureText(error, what,
                         (parent() ? parent()->objectName() : QString()) + QStringLiteral(": ") +
                             what));
}

void LoadFailure::clear() {
    // Does nothing without a failure, so a successful load can call it every time.
    if (!failed_) return;
    failed_ = false;
    // The area may carry another message by now; only this failure's own text goes.
    if (area_ && area_->text() == message_) area_->clear();
    message_.clear();
    // Every registered widget that still exists is enabled, whatever state it had before the
    // failure.
    for (const QPointer<QWidget>& w : std::as_const(actions_))
        if (w) w->setEnabled(true);
}

bool LoadFailure::eventFilter(QObject* watched, QEvent* event) {
    // EnabledChange arrives after the change, so a widget enabled during a failure is switched
    // straight back off. The second EnabledChange that this causes sees the widget disabled and
    // stops there.
    if (failed_ && event->type() == QEvent::EnabledChange) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isEnabled()) w->setEnabled(false);
    }
    return false;
}

LoadFailure* Page::loadFailure() {
    // The error area and the LoadFailure are both made on first use, unless setLoadMessageArea
    // already supplied an area.
    if (!loadFailure_) {
        if (!loadArea_) {
            loadArea_ = new MessageArea(MessageArea::Kind::Error, this);
            loadArea_->setObjectName(objectName() + QStringLiteral("LoadError"));
            // The area goes just under the heading row when there is one, otherwise at the very
            // top.
            body_->insertWidget(headRow_ ? 1 : 0, loadArea_);
        }
        loadFailure_ = new LoadFailure(loadArea_, this);
    }
    return loadFailure_;
}

void Page::setLoadMessageArea(MessageArea* area) {
    // Once the LoadFailure exists its area is fixed, so later calls change nothing.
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

// False on a page that never set up load-failure handling.
bool Page::loadFailed() const { return loadFailure_ && loadFailure_->failed(); }

QString failureMessage(const std::exception& e, const QString& what) {
    // A UserError returns its own text without logging; every other failure is logged, then
    // failureText builds the sentence that is shown.
    if (const auto* refusal = dynamic_cast<const UserError*>(&e)) return refusal->message();
    // An empty what becomes "finish that" in the log line.
    const QString action = what.isEmpty() ? QStringLiteral("finish that") : what;
    // The technical text (SQLite's own words, a library's) is for the developer log only; the
    // words shown are tallivo-cli's too.
    logDeveloperError(QStringLiteral("Couldn't ") + action, QString::fromUtf8(e.what()));
    return failureText(e, what);
}

QString failureMessage(std::exception_ptr e, const QString& what) {
    try {
        // A null pointer skips the rethrow and takes the generic path below, as does anything not
        // derived from std::exception.
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& caught) {
        return failureMessage(caught, what);
    } catch (...) {
    }
    const QString action = what.isEmpty() ? QStringLiteral("finish that") : what;
    logDeveloperError(QStringLiteral("Couldn't ") + action, QStringLiteral("unknown failure"));
    // For example, a null pointer with an empty what gives "Couldn't finish that. The details were
    // written to the log."
    return QStringLiteral("Couldn't %1. The details were written to the log.").arg(action);
}

// No exception leaves this function. With a null area, the failure is still logged (unless it is a
// UserError) but shown nowhere.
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
    // Both Return and keypad Enter count. The keypad modifier is masked out, so any other
    // modifier, such as Shift or Ctrl, disqualifies the key.
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

/// Watches one form for Enter. A field that has a use for Enter accepts the key itself; what it
/// leaves reaches the form and presses the default button (or the focused button).
class EnterSubmitter : public QObject {
public:
    EnterSubmitter(QWidget* form, QAbstractButton* button) : QObject(form), button_(button) {}

    // The filter is installed on the form alone, so it sees a key only after the focused child has
    // left it unaccepted and the key has propagated up to the form.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isEnter(key)) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        QWidget* focus = QApplication::focusWidget();
        // A ShortcutOverride is passed on unhandled; only the KeyPress that follows acts.
        if (event->type() == QEvent::ShortcutOverride) return false;
        // A focused push button takes Enter as a click, as it would in a dialog.
        if (auto* pb = qobject_cast<QPushButton*>(focus); pb && w->isAncestorOf(pb)) {
            if (pb->isEnabled() && pb->isVisible()) pb->click();
            key->accept();
            return true;
        }
        // Multi-line editors keep Enter for new lines instead of submitting the form.
        if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) return false;
        if (button_ && button_->isEnabled() && button_->isVisibleTo(w)) {
            // The key is accepted before the click, so it travels no further whatever the click
            // does.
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
    // The filter is a child of the form and lives exactly as long as the form does.
    form->installEventFilter(new EnterSubmitter(form, button));
}

void tabOrder(std::initializer_list<QWidget*> widgets) { tabOrder(QList<QWidget*>(widgets)); }

void tabOrder(const QList<QWidget*>& widgets) {
    QWidget* prev = nullptr;
    for (QWidget* w : widgets) {
        // Null entries are skipped without breaking the chain: {a, nullptr, b} links a directly to
        // b.
        if (prev && w) QWidget::setTabOrder(prev, w);
        if (w) prev = w;
    }
}

namespace {

void collectReading(QLayout* layout, QList<QWidget*>& out);

void collectWidget(QWidget* w, QList<QWidget*>& out) {
    if (!w || w->isWindow()) return;
    // A widget that takes Tab is a leaf, and its own children are not searched, so a combo box
    // counts once. Windows such as dialogs are never entered.
    if (w->focusPolicy() & Qt::TabFocus) {
        out.append(w);
        return;
    }
    if (w->layout()) collectReading(w->layout(), out);
}

void collectReading(QLayout* layout, QList<QWidget*>& out) {
    QList<QLayoutItem*> items;
    // A grid's items come in insertion order, not by position, so they are sorted by row and then
    // column; a spanning item counts at its top-left cell.
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        struct Placed {
            int row, column;
            QLayoutItem* item;
        };
        QList<Placed> placed;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            placed.append({row, column, grid->itemAt(i)});
        }
        // The sort is stable, so two items placed in the same cell keep their insertion order.
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (const Placed& p : placed) items.append(p.item);
    } else {
        for (int i = 0; i < layout->count(); ++i) items.append(layout->itemAt(i));
        // Reversed boxes are read backwards, so the order matches the screen left to right and top
        // to bottom.
        if (auto* box = qobject_cast<QBoxLayout*>(layout);
            box && (box->direction() == QBoxLayout::RightToLeft ||
                    box->direction() == QBoxLayout::BottomToTop))
            std::reverse(items.begin(), items.end());
    }
    for (QLayoutItem* item : items) {
        // Spacers have neither a widget nor a layout and add nothing.
        if (QWidget* w = item->widget())
            collectWidget(w, out);
        else if (QLayout* l = item->layout())
            collectReading(l, out);
    }
}

}  // namespace

QList<QWidget*> readingOrder(QWidget* root) {
    QList<QWidget*> out;
    // A root without a layout gives an empty list.
    if (root && root->layout()) collectReading(root->layout(), out);
    return out;
}

void tabInReadingOrder(QWidget* root) { tabOrder(readingOrder(root)); }

void revealForm(QWidget* form, QWidget* field) {
    if (!form) return;
    const QPointer<QWidget> target = form;
    const QPointer<QWidget> focus = field;
    // The lambda holds QPointers, so a form or field deleted before the deferred run is skipped.
    const auto scroll = [target, focus] {
        if (!target || !target->isVisible()) return;
        constexpr int kMargin = 8;
        // Every scroll area around the form, innermost first, is scrolled, so nested areas each
        // bring the form into view.
        for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget()) continue;
            QWidget* content = area->widget();
            // Activating the layout first makes the geometry current before positions are mapped.
            if (QLayout* l = content->layout()) l->activate();
            const int view = area->viewport()->height();
            const int top = target->mapTo(content, QPoint(0, 0)).y();
            // A tall form asks only for its top screenful. With a view of 400 and a form of 900,
            // bottom is top plus 384.
            int bottom = top + std::min(target->height(), view - 2 * kMargin);
            // The field's bottom edge replaces the form's bottom when the field lies inside this
            // content.
            if (focus && focus->isVisible() && content->isAncestorOf(focus))
                bottom = focus->mapTo(content, QPoint(0, focus->height())).y();
            QScrollBar* bar = area->verticalScrollBar();
            int value = bar->value();
            // Jumps to the top when it lies outside the view. At value 0 with a view of 400, a top
            // of 500 gives 492.
            if (top - kMargin < value || top - kMargin > value + view) value = top - kMargin;
            // The field the user types into wins over the heading.
            if (bottom + kMargin > value + view) value = bottom + kMargin - view;
            // The clamp keeps the value inside the bar's range near either end of the content.
            bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
        }
    };
    // Runs once now and again on the next turn of the event loop.
    scroll();
    // Once the layout has settled with the form shown.
    QTimer::singleShot(0, form, scroll);
}

QHBoxLayout* actionRow(const QList<QWidget*>& buttons, const QList<MessageArea*>& messages) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Top alignment keeps the buttons level when the messages beside them grow taller.
    for (QWidget* b : buttons) row->addWidget(b, 0, Qt::AlignTop);
    if (messages.isEmpty()) {
        // Without messages, the stretch keeps the buttons packed to the left.
        row->addStretch(1);
        return row;
    }
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    // The 8-pixel left margin parts the messages from the buttons, and the stretch factor of 1
    // gives the messages the rest of the width.
    box->setContentsMargins(8, 0, 0, 0);
    for (MessageArea* m : messages) box->addWidget(m);
    box->addStretch(1);
    row->addLayout(box, 1);
    return row;
}

}  // namespace tallivo
