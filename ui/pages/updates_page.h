#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tallivo {

class MessageArea;
class UpdateController;

/// The "Version & updates" card: the running version, an available update with its notes and
/// "Install and restart" (or the progress of the install), the latest-version line after a
/// check from here, errors, "Check for updates" and when the last check was.
/// Object names: "updatesCard", "updatesVersion", "updatesAvailableBox", "updatesAvailableTitle",
/// "updatesNotes", "updatesInstall", "updatesProgress", "updatesProgressLine", "updatesLatest",
/// "errorArea", "updatesCheck", "updatesLastChecked", "updatesFootnote".
class UpdatesCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesCard(UpdateController& controller, QWidget* parent = nullptr);

private:
    void sync();
    void checkNow();

    UpdateController& controller_;
    bool latestShown_ = false;
    QLabel* version_ = nullptr;
    QWidget* availableBox_ = nullptr;
    QLabel* availableTitle_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* install_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressLine_ = nullptr;
    QLabel* latest_ = nullptr;
    MessageArea* error_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* lastChecked_ = nullptr;
};

}  // namespace tallivo
