#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tallivo {

class UpdateController;

/// The modal offer of a new release: a layer over the whole window, above any open
/// ConfirmDialog, with the version, the running version, the release notes (line breaks kept,
/// scrolling when long) and the choices "Skip this version", "Later" and "Install and restart".
/// It follows the controller's state: open while the prompt is on and an update is available.
/// Object names: "updatePrompt" (the layer), "updatePromptPanel", "updatePromptHeading",
/// "updatePromptCurrent", "updatePromptNotes", "updateSkip", "updateLater", "updateInstall".
class UpdatePrompt : public QWidget {
    Q_OBJECT
public:
    UpdatePrompt(UpdateController& controller, QWidget* anyWidgetOfWindow);
    ~UpdatePrompt() override;

    bool isOpen() const { return open_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void setOpen(bool open);
    void blockRestOfWindow(bool block);

    UpdateController& controller_;
    bool open_ = false;
    QWidget* panel_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* current_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* install_ = nullptr;
    QList<QPointer<QWidget>> disabled_;
};

}  // namespace tallivo
