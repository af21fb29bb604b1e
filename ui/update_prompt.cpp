/*
 * Builds the modal offer of a new release: a kicker, a heading with the new version, the running
 * version, read-only release notes, a signing note and three buttons. Each button only forwards to
 * the controller: skipVersion, remindLater or requestInstall. sync re-reads the controller's state
 * after every change, refills the texts and opens the layer only while the prompt flag is on and
 * an update is available. So the buttons close the prompt indirectly, through the state they
 * change. Escape counts as "Later", and eventFilter keeps the open layer above widgets added to
 * its parent later.
 */
#include "ui/update_prompt.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/error_guard.h"
#include "ui/style.h"
#include "ui/update_state.h"

namespace tallivo {

UpdatePrompt::UpdatePrompt(UpdateController& controller, QWidget* anyWidgetOfWindow)
    : ModalLayer(anyWidgetOfWindow, QStringLiteral("updatePrompt"),
                 QStringLiteral("updatePromptPanel")),
      controller_(controller) {
    QFrame* box = panel();
    box->setAccessibleName(QStringLiteral("Update available"));
    box->setMinimumWidth(420);
    box->setMaximumWidth(520);
    QVBoxLayout* layout = panelLayout();
    layout->setSpacing(10);

    auto* kicker = new QLabel(QStringLiteral("UPDATE AVAILABLE"), box);
    kicker->setObjectName(QStringLiteral("updatePromptKicker"));
    layout->addWidget(kicker);

    heading_ = new QLabel(box);
    heading_->setObjectName(QStringLiteral("updatePromptHeading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    layout->addWidget(heading_);

    current_ = new QLabel(box);
    current_->setObjectName(QStringLiteral("updatePromptCurrent"));
    current_->setTextFormat(Qt::PlainText);
    style::makeMuted(current_, false);
    layout->addWidget(current_);

    notes_ = new QPlainTextEdit(box);
    notes_->setObjectName(QStringLiteral("updatePromptNotes"));
    notes_->setAccessibleName(QStringLiteral("Release notes"));
    notes_->setReadOnly(true);
    notes_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(notes_);

    auto* note = new QLabel(QStringLiteral("The update is digitally signed and checked before it "
                                           "installs. The app restarts to finish."),
                            box);
    note->setObjectName(QStringLiteral("updatePromptNote"));
    note->setWordWrap(true);
    style::makeMuted(note);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    skip_ = new QPushButton(QStringLiteral("Skip this version"), box);
    skip_->setObjectName(QStringLiteral("updateSkip"));
    style::makeLinkButton(skip_);
    later_ = new QPushButton(QStringLiteral("Later"), box);
    later_->setObjectName(QStringLiteral("updateLater"));
    style::makeSecondary(later_);
    install_ = new QPushButton(QStringLiteral("Install and restart"), box);
    install_->setObjectName(QStringLiteral("updateInstall"));
    style::makePrimary(install_);
    // No button turns itself into the default button when it gets focus, so a choice needs that
    // button's own press.
    for (QPushButton* b : {skip_, later_, install_}) b->setAutoDefault(false);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    buttons->addWidget(later_);
    buttons->addWidget(install_);
    layout->addLayout(buttons);

    // Skipping stores the version in the user's preferences, so later background checks do not
    // prompt for that version again.
    connect(skip_, &QPushButton::clicked, this,
            guarded([this] { controller_.skipVersion(); }, QStringLiteral("skip version")));
    connect(later_, &QPushButton::clicked, this,
            guarded([this] { controller_.remindLater(); }, QStringLiteral("remind later")));
    connect(install_, &QPushButton::clicked, this,
            guarded([this] { controller_.requestInstall(); }, QStringLiteral("install update")));
    connect(&controller_, &UpdateController::changed, this, [this] { sync(); });

    // The first sync decides straight away whether the layer starts open, with no wait for the
    // next change.
    sync();
}

void UpdatePrompt::sync() {
    const UpdateState& s = controller_.state();
    if (s.available) {
        heading_->setText(QStringLiteral("Tallivo ") + s.available->version +
                          QStringLiteral(" is ready"));
        current_->setText(QStringLiteral("You have ") + s.current + QStringLiteral("."));
        // The controller reports a change on every download progress event, so the notes are
        // replaced only when their text differs. Replacing them each time would throw away the
        // reader's scroll position.
        if (notes_->toPlainText() != s.available->notes) {
            notes_->setPlainText(s.available->notes);
            // As tall as short notes need; long ones scroll inside the box.
            const int lines = int(s.available->notes.count(QLatin1Char('\n'))) + 1;
            notes_->setFixedHeight(std::min(220, lines * notes_->fontMetrics().lineSpacing() + 20));
        }
        // Empty notes hide the box entirely rather than showing an empty frame.
        notes_->setVisible(!s.available->notes.isEmpty());
    }
    // Both conditions are needed: clearing the available update closes the offer even if the
    // prompt flag were still set.
    setOpen(s.prompt && s.available);
}

void UpdatePrompt::setOpen(bool open) {
    // A confirmation that is open has switched this layer off with the rest of the window; the
    // offer goes above it and takes the input.
    if (open && !isOpen()) setEnabled(true);
    setLayerOpen(open, install_);
}

void UpdatePrompt::escapePressed() {
    // Like "Later", this only turns the prompt off. The available update and the skipped version
    // stay as they are, so the next background check can offer the same version again.
    runGuarded(QStringLiteral("remind later"), [this] { controller_.remindLater(); });
}

bool UpdatePrompt::eventFilter(QObject* watched, QEvent* event) {
    // A confirmation raised later must not cover the offer.
    if (watched == parentWidget() && isOpen() &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished))
        raise();
    return ModalLayer::eventFilter(watched, event);
}

}  // namespace tallivo
