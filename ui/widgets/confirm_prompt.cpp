/*
 * Asks one non-blocking confirmation per call. It reuses a single ConfirmDialog, made on first
 * use, and holds the action until the user confirms or cancels.
 */
#include "ui/widgets/confirm_prompt.h"

#include "ui/error_guard.h"

namespace tallivo {

ConfirmPrompt::ConfirmPrompt(QWidget* host, QString where)
    : QObject(host), host_(host), where_(std::move(where)) {}

void ConfirmPrompt::ask(const ConfirmOptions& options, std::function<void()> action) {
    if (!dialog_) {
        dialog_ = new ConfirmDialog(host_);
        connect(dialog_, &ConfirmDialog::cancelled, this, [this] {
            dialog_->setOpen(false);
            pending_ = nullptr;
        });
        connect(dialog_, &ConfirmDialog::confirmed, this, [this] {
            dialog_->setOpen(false);
            // The action is taken out and pending_ cleared before it runs, so an action that calls
            // ask() again keeps its new pending action.
            std::function<void()> run = std::move(pending_);
            pending_ = nullptr;
            if (run) runGuarded(where_, run);
        });
    }
    // A second ask() before an answer replaces the earlier action, which then never runs.
    pending_ = std::move(action);
    dialog_->setOptions(options);
    dialog_->setOpen(true);
}

}  // namespace tallivo
