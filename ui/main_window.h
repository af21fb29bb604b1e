#pragma once

#include "ui/navigator.h"
#include "ui/router.h"

#include <QMainWindow>
#include <QPointer>

class QBoxLayout;
class QScrollArea;

namespace tallivo {

class Sidebar;
class UpdateBanner;
class UpdateController;
class UpdatePrompt;
class ConfirmDialog;

inline constexpr const char* kMainWindowTitle = "Tallivo - local check printing and register";

/// The one application window: the dark sidebar on the left and the scrolling main area that
/// shows the screen of the current route. It holds no data; every navigation builds its screen
/// anew so screens read fresh data on each visit.
///
/// Construction builds only the frame; no screen (and so no database access) exists until
/// start() — the host runs the restore swap in between.
/// Object names: "mainWindow", "sidebar" (see Sidebar), "mainArea" (the QScrollArea); the menu
/// bar's menus "menuFile", "menuEdit", "menuView", "menuWindow", "menuHelp" and their actions
/// "actionQuit", "actionCut", "actionCopy", "actionPaste", "actionSelectAll", "actionFullScreen",
/// "actionMinimize", "actionAbout".
class MainWindow : public QMainWindow, public Navigator {
    Q_OBJECT
public:
    explicit MainWindow(Router router = Router::standard(), QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Shows the screen of `initialRoute` and takes the running version from the application.
    void start(const QString& initialRoute = QStringLiteral("/"));

    /// Moves to a route; an unknown path or a screen not built yet leaves the main area empty.
    void navigate(const QString& route) override;

    QString currentRoute() const { return currentRoute_; }
    /// The screen on show, or nullptr when the main area is empty.
    QWidget* currentScreen() const;
    Sidebar* sidebar() const { return sidebar_; }
    QScrollArea* mainArea() const { return mainArea_; }

    /// The running version for the sidebar; empty hides the version line.
    void setRunningVersion(const QString& version);
    QString runningVersion() const { return runningVersion_; }

    /// The update state and flows of this window (banner, prompt, back-up-first question).
    UpdateController* updates() const { return updates_; }
    UpdateBanner* updateBanner() const { return updateBanner_; }
    UpdatePrompt* updatePrompt() const { return updatePrompt_; }
    /// The back-up-first question while it is open, else nullptr.
    ConfirmDialog* backupFirstDialog() const { return backupFirst_; }

    /// Quits the application (File › Quit): asks first when the screen has unsaved changes,
    /// then closes the window and ends the event loop.
    void quit();
    /// Shows "About Tallivo" with the running version (Help › About Tallivo).
    void showAbout();

Q_SIGNALS:
    /// The user asked to quit and nothing stood in the way; the window has closed.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    /// Asks, when the screen on show has unsaved changes, whether to leave it; true to go on.
    bool confirmLeave();
    /// Gives the screen's first field the focus when the focus was left in the sidebar.
    void focusScreen();
    void buildUpdateUi(QWidget* central, QBoxLayout* layout);
    void startUpdateChecks();
    void setBackupQuestionOpen(bool open);
    void syncUpdateUi();

    UpdateController* updates_ = nullptr;
    UpdateBanner* updateBanner_ = nullptr;
    UpdatePrompt* updatePrompt_ = nullptr;
    ConfirmDialog* backupFirst_ = nullptr;

    Router router_;
    Sidebar* sidebar_ = nullptr;
    QScrollArea* mainArea_ = nullptr;
    QString currentRoute_;
    QString runningVersion_;
    bool leaving_ = false;  ///< a leave has been confirmed; do not ask again on the way out
    bool tabbing_ = false;  ///< a Tab key is being handled; the focus may enter the sidebar
};

}  // namespace tallivo
