#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/widgets/confirm_dialog.h"

namespace tallivo {

/// One non-blocking question of a screen that runs its action when confirmed: the dialog is
/// made on first use over `host`'s window and reused; Cancel drops the action; the action runs
/// guarded, logged under `where` if it throws.
class ConfirmPrompt : public QObject {
    Q_OBJECT
public:
    ConfirmPrompt(QWidget* host, QString where);
    void ask(const ConfirmOptions& options, std::function<void()> action);
    /// The dialog once a question has been asked, else nullptr.
    ConfirmDialog* dialog() const { return dialog_; }

private:
    QWidget* host_;
    QString where_;
    QPointer<ConfirmDialog> dialog_;
    std::function<void()> pending_;
};

}  // namespace tallivo
