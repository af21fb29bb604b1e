#pragma once

#include "ui/widgets/modal_layer.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tallivo {

class UpdateController;

/// The modal offer of a new release, on the window's modal layer (ModalLayer) above any open
/// ConfirmDialog: the version, the running version, the release notes (line breaks kept,
/// scrolling when long) and the choices "Skip this version", "Later" and "Install and restart";
/// Escape is "Later". It follows the controller's state: open while the prompt is on and an
/// update is available.
/// Object names: "updatePrompt" (the layer), "updatePromptPanel", "updatePromptHeading",
/// "updatePromptCurrent", "updatePromptNotes", "updateSkip", "updateLater", "updateInstall".
class UpdatePrompt : public ModalLayer {
    Q_OBJECT
public:
    UpdatePrompt(UpdateController& controller, QWidget* anyWidgetOfWindow);

protected:
    void escapePressed() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void setOpen(bool open);

    UpdateController& controller_;
    QLabel* heading_ = nullptr;
    QLabel* current_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* install_ = nullptr;
};

}  // namespace tallivo
