/*
 * Builds the "Version & updates" card and the page that holds it. The constructor lays out the
 * widgets once and connects the buttons to the UpdateController. After that, every on-screen
 * change goes through sync(), which reads the controller's state and sets text and visibility; it
 * runs once at construction and again on each changed signal. checkNow() starts a check, and its
 * callback decides whether the latest-version line appears. createUpdatesPage builds nothing when
 * there is no controller instance.
 */
#include "ui/pages/updates_page.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/error_guard.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/update_state.h"
#include "ui/widgets/card.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

UpdatesCard::UpdatesCard(UpdateController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("updatesCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(QString(), this);
    // The card is capped at 760 pixels, and the outer layout has zero margins so the hosting
    // page's layout sets the spacing.
    card->setMaximumWidth(760);
    outer->addWidget(card);
    QVBoxLayout* body = card->body();
    body->setSpacing(12);

    auto* head = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Version & updates"), card);
    title->setObjectName(QStringLiteral("updatesTitle"));
    version_ = new QLabel(card);
    version_->setObjectName(QStringLiteral("updatesVersion"));
    version_->setTextFormat(Qt::PlainText);
    style::makeMuted(version_, false);
    head->addWidget(title);
    head->addStretch(1);
    head->addWidget(version_);
    body->addLayout(head);

    availableBox_ = new QFrame(card);
    availableBox_->setObjectName(QStringLiteral("updatesAvailableBox"));
    // Without this attribute a plain frame would not paint a style-sheet background set through
    // its object name.
    availableBox_->setAttribute(Qt::WA_StyledBackground, true);
    auto* box = new QVBoxLayout(availableBox_);
    box->setContentsMargins(14, 12, 14, 12);
    box->setSpacing(8);
    availableTitle_ = new QLabel(availableBox_);
    availableTitle_->setObjectName(QStringLiteral("updatesAvailableTitle"));
    availableTitle_->setTextFormat(Qt::PlainText);
    box->addWidget(availableTitle_);
    notes_ = new QLabel(availableBox_);
    notes_->setObjectName(QStringLiteral("updatesNotes"));
    notes_->setTextFormat(Qt::PlainText);  // plain text keeps the notes' line breaks
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(notes_);
    auto* installRow = new QHBoxLayout;
    install_ = new QPushButton(QStringLiteral("Install and restart"), availableBox_);
    install_->setObjectName(QStringLiteral("updatesInstall"));
    style::makePrimary(install_);
    installRow->addWidget(install_);
    installRow->addStretch(1);
    box->addLayout(installRow);
    progress_ = new QProgressBar(availableBox_);
    progress_->setObjectName(QStringLiteral("updatesProgress"));
    progress_->setAccessibleName(QStringLiteral("Update progress"));
    // The bar runs from 0 to 100, which matches the percentage that sync() copies from the
    // controller's progress.
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(8);
    box->addWidget(progress_);
    progressLine_ = new QLabel(availableBox_);
    progressLine_->setObjectName(QStringLiteral("updatesProgressLine"));
    progressLine_->setTextFormat(Qt::PlainText);
    box->addWidget(progressLine_);
    body->addWidget(availableBox_);

    latest_ = new QLabel(QStringLiteral("You have the latest version."), card);
    latest_->setObjectName(QStringLiteral("updatesLatest"));
    body->addWidget(latest_);

    // The area is created here but placed further down, in the column beside the check button.
    error_ = new MessageArea(MessageArea::Kind::Error, card);
    error_->setObjectName(QStringLiteral("updatesError"));

    auto* checkRow = new QHBoxLayout;
    check_ = new QPushButton(QStringLiteral("Check for updates"), card);
    check_->setObjectName(QStringLiteral("updatesCheck"));
    style::makeSecondary(check_);
    lastChecked_ = new QLabel(card);
    lastChecked_->setObjectName(QStringLiteral("updatesLastChecked"));
    lastChecked_->setTextFormat(Qt::PlainText);
    lastChecked_->setWordWrap(true);
    style::makeMuted(lastChecked_);
    // The error stands beside the button that caused it, under the last check, so it never
    // pushes the button away from the pointer.
    auto* beside = new QVBoxLayout;
    beside->setSpacing(6);
    beside->addWidget(lastChecked_);
    beside->addWidget(error_);
    checkRow->addWidget(check_, 0, Qt::AlignTop);
    checkRow->addLayout(beside, 1);
    body->addLayout(checkRow);

    auto* foot = new QLabel(QStringLiteral("Updates are digitally signed. Tallivo refuses any "
                                           "update that is not, and nothing installs without "
                                           "your OK."),
                            card);
    foot->setObjectName(QStringLiteral("updatesFootnote"));
    foot->setWordWrap(true);
    style::makeMuted(foot);
    body->addWidget(foot);

    // Neither button changes the screen itself; the screen follows the controller, whose changed
    // signal runs sync().
    connect(install_, &QPushButton::clicked, this,
            guarded([this] { controller_.requestInstall(); }, QStringLiteral("install update")));
    connect(check_, &QPushButton::clicked, this,
            guarded([this] { checkNow(); }, QStringLiteral("check for updates")));
    connect(&controller_, &UpdateController::changed, this, [this] { sync(); });
    // Runs once now so the card shows the controller's current state before any changed signal
    // arrives.
    sync();
}

void UpdatesCard::checkNow() {
    // Hides the latest-version line while a new check runs; only this check's callback can bring
    // it back.
    latestShown_ = false;
    // If the card is destroyed before the check answers, the QPointer is null and the callback
    // returns without touching it.
    QPointer<UpdatesCard> self(this);
    controller_.checkForUpdate([self](bool found) {
        if (!self) return;
        // The line shows only for a check that found nothing and left no error: found=false with
        // an empty error shows it, and found=true or any error hides it.
        self->latestShown_ = !found && self->controller_.state().error.isEmpty();
        self->sync();
    });
}

void UpdatesCard::sync() {
    const UpdateState& s = controller_.state();
    version_->setText(QStringLiteral("Tallivo ") +
                      (s.current.isEmpty() ? QStringLiteral("…") : s.current));

    availableBox_->setVisible(s.available.has_value());
    // With no update available, the title and notes keep their old text, but the box holding them
    // is hidden.
    if (s.available) {
        availableTitle_->setText(QStringLiteral("Version ") + s.available->version +
                                 QStringLiteral(" is available"));
        notes_->setText(s.available->notes);
        notes_->setVisible(!s.available->notes.isEmpty());
    }
    // The install button and the progress widgets swap places: exactly one of the two is visible.
    install_->setVisible(!s.installing);
    progress_->setVisible(s.installing);
    progressLine_->setVisible(s.installing);
    if (s.installing) {
        // When no progress is known, the bar shows full and the line reads "Installing…". For
        // example, 42 gives the bar at 42 and "Downloading… 42%", while 100 gives "Installing… the
        // app will restart".
        progress_->setValue(s.progress.value_or(100));
        if (!s.progress)
            progressLine_->setText(QStringLiteral("Installing…"));
        else if (*s.progress < 100)
            progressLine_->setText(QStringLiteral("Downloading… ") + QString::number(*s.progress) +
                                   QLatin1Char('%'));
        else
            progressLine_->setText(QStringLiteral("Installing… the app will restart"));
    }

    // The line also needs no available update, so a later state reporting one hides it even after
    // a "not found" check.
    latest_->setVisible(latestShown_ && !s.available);
    // The update state says when its error goes (the next check); the screen only shows it.
    error_->setStandingText(s.error);

    check_->setText(s.checking ? QStringLiteral("Checking…") : QStringLiteral("Check for updates"));
    // Disabling during a check or an install allows only one check at a time and none while
    // installing.
    check_->setEnabled(!s.checking && !s.installing);

    QString when = QStringLiteral("never");
    if (s.lastChecked) {
        // The stamp is parsed as ISO text with milliseconds; text that does not parse leaves
        // "never". A valid stamp is shown in local time in the locale's short format.
        const QDateTime t = QDateTime::fromString(*s.lastChecked, Qt::ISODateWithMs);
        if (t.isValid()) when = QLocale().toString(t.toLocalTime(), QLocale::ShortFormat);
    }
    lastChecked_->setText(QStringLiteral("Last checked: ") + when +
                          QStringLiteral(". Tallivo also checks about once a day."));
}

QWidget* createUpdatesPage(const RouteRequest&, Navigator&) {
    UpdateController* controller = UpdateController::instance();
    // Without a controller there is nothing to show, so no page is built and the caller receives
    // nullptr.
    if (!controller) return nullptr;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("updatesPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 28, 32, 32);
    layout->setSpacing(16);
    layout->addWidget(new UpdatesCard(*controller, page));
    layout->addStretch(1);
    // Until the state holds a current version, the card reads "Tallivo …", as sync() writes for an
    // empty version.
    controller->loadVersion();
    return page;
}

}  // namespace tallivo
