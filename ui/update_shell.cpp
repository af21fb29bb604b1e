// The shell's part of the update flow: the banner over the main area, the prompt over the
// window, and the back-up-first question. Kept apart from the rest of the window's frame.
#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "core/platform/services.h"
#include "ui/error_guard.h"
#include "ui/main_window.h"
#include "ui/sidebar.h"
#include "ui/style.h"
#include "ui/update_banner.h"
#include "ui/update_prompt.h"
#include "ui/update_state.h"
#include "ui/widgets/confirm_dialog.h"

namespace tallivo {

void MainWindow::buildUpdateUi(QWidget* central, QBoxLayout* layout) {
    updates_ = new UpdateController(services().updater, this);

    // The banner heads the main area; the screen scrolls under it.
    auto* column = new QWidget(central);
    column->setObjectName(QStringLiteral("mainColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    updateBanner_ = new UpdateBanner(*updates_, column);
    columnLayout->addWidget(updateBanner_);
    columnLayout->addWidget(mainArea_, 1);
    layout->addWidget(column, 1);

    updatePrompt_ = new UpdatePrompt(*updates_, this);

    connect(updateBanner_, &UpdateBanner::openUpdates, this,
            guarded([this] { navigate(QStringLiteral("/updates")); }, QStringLiteral("banner")));
    // The install's progress and any failure show on the updates screen.
    connect(updates_, &UpdateController::installStarted, this,
            guarded(
                [this] {
                    if (parseRoute(currentRoute_).path != QLatin1String("/updates"))
                        navigate(QStringLiteral("/updates"));
                },
                QStringLiteral("install started")));
    connect(updates_, &UpdateController::changed, this,
            guarded([this] { syncUpdateUi(); }, QStringLiteral("update state")));
}

// Made only while the question is asked, so screens' own confirmations stay the window's only
// ConfirmDialog the rest of the time.
void MainWindow::setBackupQuestionOpen(bool open) {
    if (!open) {
        if (backupFirst_) {
            backupFirst_->setOpen(false);
            backupFirst_->deleteLater();
            backupFirst_ = nullptr;
        }
        return;
    }
    if (backupFirst_) return;
    backupFirst_ = new ConfirmDialog(
        this, ConfirmOptions{
                  .title = QStringLiteral("Back up before updating?"),
                  .confirmLabel = QStringLiteral("Install anyway"),
                  .danger = false,
                  .askReason = false,
                  .body = {QStringLiteral(
                      "You have not backed up in the last day. Updates can include changes to how "
                      "your data is stored, so a fresh backup is the safe move.")}});
    auto* choose = new QLabel(QStringLiteral(
        "Choose <b>Cancel</b> to go to the Backup page first, or <b>Install anyway</b> to "
        "continue."));
    style::makeMuted(choose, false);
    choose->setObjectName(QStringLiteral("backupFirstChoice"));
    choose->setTextFormat(Qt::RichText);
    choose->setWordWrap(true);
    backupFirst_->setBodyWidget(choose);
    connect(
        backupFirst_, &ConfirmDialog::confirmed, this,
        guarded([this] { updates_->acceptBackupQuestion(); }, QStringLiteral("install anyway")));
    connect(backupFirst_, &ConfirmDialog::cancelled, this,
            guarded(
                [this] {
                    updates_->declineBackupQuestion();
                    navigate(QStringLiteral("/backup"));
                },
                QStringLiteral("back up first")));
    backupFirst_->setOpen(true);
}

void MainWindow::startUpdateChecks() {
    updates_->loadVersion();
    updates_->startSchedule();
}

void MainWindow::syncUpdateUi() {
    if (!updates_) return;
    const UpdateState& s = updates_->state();
    updateBanner_->setCurrentPath(parseRoute(currentRoute_).path);
    setBackupQuestionOpen(s.askBackup);
    if (!s.current.isEmpty() && s.current != runningVersion_) setRunningVersion(s.current);
}

}  // namespace tallivo
