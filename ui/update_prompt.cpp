#include "ui/update_prompt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/error_guard.h"
#include "ui/style.h"
#include "ui/update_state.h"

namespace tallivo {

namespace {

const char* kPromptPanelMarker = "tallivoUpdatePromptPanel";

// The panel is a plain frame; this announces it as a modal dialog.
class PromptPanelAccessible final : public QAccessibleWidget {
public:
    explicit PromptPanelAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }
};

QAccessibleInterface* promptPanelFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(kPromptPanelMarker).toBool()) return new PromptPanelAccessible(w);
    return nullptr;
}

}  // namespace

UpdatePrompt::UpdatePrompt(UpdateController& controller, QWidget* anyWidgetOfWindow)
    : QWidget(anyWidgetOfWindow ? anyWidgetOfWindow->window() : nullptr), controller_(controller) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(promptPanelFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("updatePrompt"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("updatePromptPanel"));
    panel_->setProperty(kPromptPanelMarker, true);
    panel_->setAccessibleName(QStringLiteral("Update available"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral(
        "#updatePromptPanel { background: white; border-radius: 8px; }"
        "#updatePromptPanel QLabel { color: #111827; background: transparent; }"
        "#updatePromptKicker { color: #2563eb; font-size: 11px; font-weight: 700;"
        " letter-spacing: 1px; }"
        "#updatePromptHeading { font-size: 18px; font-weight: 700; }"
        "#updatePromptNotes { background: #f9fafb; border: 1px solid #e5e7eb; border-radius: 4px;"
        " color: #374151; padding: 4px; }"));
    panel_->setMinimumWidth(420);
    panel_->setMaximumWidth(520);
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto* kicker = new QLabel(QStringLiteral("UPDATE AVAILABLE"), panel_);
    kicker->setObjectName(QStringLiteral("updatePromptKicker"));
    layout->addWidget(kicker);

    heading_ = new QLabel(panel_);
    heading_->setObjectName(QStringLiteral("updatePromptHeading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    layout->addWidget(heading_);

    current_ = new QLabel(panel_);
    current_->setObjectName(QStringLiteral("updatePromptCurrent"));
    current_->setTextFormat(Qt::PlainText);
    style::makeMuted(current_, false);
    layout->addWidget(current_);

    notes_ = new QPlainTextEdit(panel_);
    notes_->setObjectName(QStringLiteral("updatePromptNotes"));
    notes_->setAccessibleName(QStringLiteral("Release notes"));
    notes_->setReadOnly(true);
    notes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(notes_);

    auto* note = new QLabel(QStringLiteral("The update is digitally signed and checked before it "
                                           "installs. The app restarts to finish."),
                            panel_);
    note->setObjectName(QStringLiteral("updatePromptNote"));
    note->setWordWrap(true);
    style::makeMuted(note);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    skip_ = new QPushButton(QStringLiteral("Skip this version"), panel_);
    skip_->setObjectName(QStringLiteral("updateSkip"));
    style::makeLinkButton(skip_);
    later_ = new QPushButton(QStringLiteral("Later"), panel_);
    later_->setObjectName(QStringLiteral("updateLater"));
    style::makeSecondary(later_);
    install_ = new QPushButton(QStringLiteral("Install and restart"), panel_);
    install_->setObjectName(QStringLiteral("updateInstall"));
    style::makePrimary(install_);
    for (QPushButton* b : {skip_, later_, install_}) b->setAutoDefault(false);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    buttons->addWidget(later_);
    buttons->addWidget(install_);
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

    connect(skip_, &QPushButton::clicked, this,
            guarded([this] { controller_.skipVersion(); }, QStringLiteral("skip version")));
    connect(later_, &QPushButton::clicked, this,
            guarded([this] { controller_.remindLater(); }, QStringLiteral("remind later")));
    connect(install_, &QPushButton::clicked, this,
            guarded([this] { controller_.requestInstall(); }, QStringLiteral("install update")));
    connect(&controller_, &UpdateController::changed, this, [this] { sync(); });

    if (parentWidget()) parentWidget()->installEventFilter(this);
    hide();
    sync();
}

UpdatePrompt::~UpdatePrompt() {
    if (open_) blockRestOfWindow(false);
}

void UpdatePrompt::sync() {
    const UpdateState& s = controller_.state();
    if (s.available) {
        heading_->setText(QStringLiteral("Tallivo ") + s.available->version +
                          QStringLiteral(" is ready"));
        current_->setText(QStringLiteral("You have ") + s.current + QStringLiteral("."));
        if (notes_->toPlainText() != s.available->notes) {
            notes_->setPlainText(s.available->notes);
            // As tall as short notes need; long ones scroll inside the box.
            const int lines = int(s.available->notes.count(QLatin1Char('\n'))) + 1;
            notes_->setFixedHeight(
                std::min(220, lines * notes_->fontMetrics().lineSpacing() + 20));
        }
        notes_->setVisible(!s.available->notes.isEmpty());
    }
    setOpen(s.prompt && s.available);
}

void UpdatePrompt::setOpen(bool open) {
    if (open == open_) {
        if (open) raise();
        return;
    }
    open_ = open;
    if (open) {
        if (QWidget* w = parentWidget()) setGeometry(w->rect());
        // A confirmation that is open has switched this layer off with the rest of the window;
        // the offer goes above it and takes the input.
        setEnabled(true);
        show();
        raise();
        blockRestOfWindow(true);
        install_->setFocus(Qt::OtherFocusReason);
        QAccessibleEvent ev(panel_, QAccessible::DialogStart);
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleEvent ev(panel_, QAccessible::DialogEnd);
        QAccessible::updateAccessibility(&ev);
        hide();
        blockRestOfWindow(false);
    }
}

// While open, nothing else in the window takes clicks, keys or focus.
void UpdatePrompt::blockRestOfWindow(bool block) {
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

void UpdatePrompt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}

void UpdatePrompt::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && open_)
        runGuarded(QStringLiteral("remind later"), [this] { controller_.remindLater(); });
    e->accept();
}

void UpdatePrompt::mousePressEvent(QMouseEvent* e) { e->accept(); }

bool UpdatePrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && open_) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A confirmation raised later must not cover the offer.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) raise();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallivo
