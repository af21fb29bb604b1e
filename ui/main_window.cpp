#include "ui/main_window.h"

#include "ui/error_guard.h"
#include "ui/sidebar.h"
#include "ui/widgets/guarded_action.h"

#include "ui/page.h"
#include "ui/style.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/masked_field.h"
#include "ui/wheel_guard.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QScrollArea>
#include <QTimer>

namespace tallivo {

MainWindow::MainWindow(Router router, QWidget* parent)
    : QMainWindow(parent), router_(std::move(router)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    resize(1200, 800);
    setMinimumSize(960, 640);
    installWheelGuard();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("shell"));
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebar_ = new Sidebar(central);
    layout->addWidget(sidebar_);

    mainArea_ = new QScrollArea(central);
    mainArea_->setObjectName(QStringLiteral("mainArea"));
    mainArea_->setAccessibleName(QStringLiteral("Main area"));
    mainArea_->setWidgetResizable(true);
    mainArea_->setFrameShape(QFrame::NoFrame);
    QPalette areaPalette = mainArea_->viewport()->palette();
    areaPalette.setColor(QPalette::Window, style::color::page);
    mainArea_->viewport()->setPalette(areaPalette);
    mainArea_->viewport()->setAutoFillBackground(true);
    buildUpdateUi(central, layout);

    setCentralWidget(central);
    buildMenus();

    connect(sidebar_, &Sidebar::entryActivated, this,
            guarded([this](const QString& path) { navigate(path); }, QStringLiteral("navigation")));

    // A click on an entry leaves the focus where the user was typing: when the screen asks
    // before leaving and the user stays, the next key still reaches the field. The keyboard
    // reaches the entries by Tab.
    for (QWidget* entry : sidebar_->findChildren<QAbstractButton*>())
        entry->setFocusPolicy(Qt::TabFocus);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !tabbing_) {
            tabbing_ = true;
            QTimer::singleShot(0, this, [this] { tabbing_ = false; });
        }
    } else if (event->type() == QEvent::FocusIn && watched != this) {
        // A focused field that hides or turns disabled hands the focus on along the Tab chain,
        // which runs into the sidebar; only a Tab the user pressed may take it there.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && sidebar_->isAncestorOf(w) && !tabbing_ &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
             reason == Qt::OtherFocusReason))
            QTimer::singleShot(0, this, [this] { focusScreen(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::focusScreen() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && !sidebar_->isAncestorOf(focus)) return;
    if (auto* page = qobject_cast<Page*>(currentScreen()))
        page->focusFirstField();
    else if (QWidget* screen = currentScreen())
        screen->setFocus(Qt::OtherFocusReason);
}

void MainWindow::start(const QString& initialRoute) {
    setRunningVersion(QCoreApplication::applicationVersion());
    navigate(initialRoute);
    // The version answer first; the background checks are scheduled after it.
    startUpdateChecks();
}

void MainWindow::navigate(const QString& route) {
    if (!confirmLeave()) {
        // The sidebar keeps showing where the user still is.
        sidebar_->setCurrentPath(parseRoute(currentRoute_).path);
        return;
    }
    currentRoute_ = route;
    const std::optional<RouteMatch> match = router_.match(route);
    sidebar_->setCurrentPath(parseRoute(route).path);
    syncUpdateUi();

    // The old screen may be the one whose slot asked for this navigation, so it is deleted only
    // once control has returned to the event loop.
    if (QWidget* old = mainArea_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }

    QWidget* screen = nullptr;
    if (match && match->factory) {
        runGuarded(QStringLiteral("building screen for ") + route, [&] {
            screen = match->factory(match->request, *this);
        });
    }
    if (screen) {
        mainArea_->setWidget(screen);
        // The new screen's first field or main control takes the keys, not the sidebar entry
        // that was clicked or the screen that went.
        if (auto* page = qobject_cast<Page*>(screen))
            page->focusFirstField();
        else
            screen->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* MainWindow::currentScreen() const { return mainArea_->widget(); }

bool MainWindow::confirmLeave() {
    auto* page = qobject_cast<Page*>(currentScreen());
    if (leaving_ || !page || !page->hasUnsavedChanges()) return true;
    ConfirmOptions o;
    o.title = QStringLiteral("Leave without saving?");
    o.confirmLabel = QStringLiteral("Leave");
    o.danger = true;
    o.body = {QStringLiteral("The changes on this screen have not been saved. They are lost "
                             "when you leave.")};
    return ConfirmDialog::ask(this, o).has_value();
}

void MainWindow::quit() {
    if (!confirmLeave()) return;
    leaving_ = true;
    close();
    Q_EMIT quitRequested();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!leaving_ && !confirmLeave()) {
        event->ignore();
        return;
    }
    leaving_ = false;
    QMainWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A narrower sidebar in a small window leaves the screen's tables their width.
    sidebar_->setFixedWidth(width() < style::page::kNarrowWindow ? style::page::kSidebarNarrow
                                                                 : style::page::kSidebarWidth);
}

void MainWindow::showAbout() {
    const QString version = runningVersion_.isEmpty() ? QCoreApplication::applicationVersion()
                                                      : runningVersion_;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tallivo"),
                                QStringLiteral("Tallivo") +
                                    (version.isEmpty() ? QString() : QStringLiteral(" ") + version),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setInformativeText(QStringLiteral("Check printing, register and private loans. "
                                           "All data stays in one file on this computer."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

namespace {

// The Edit menu acts on whatever field has the keyboard focus, through the field's own slots.
void editFocused(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    // Account numbers are typed twice by hand; the menu may not paste into them either.
    if (qobject_cast<MaskedField*>(focus) && qstrcmp(slot, "paste") == 0) return;
    QMetaObject::invokeMethod(focus, slot);
}

}  // namespace

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    auto add = [this](QMenu* menu, const QString& name, const QString& text,
                      const QKeySequence& keys, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        if (!keys.isEmpty()) a->setShortcut(keys);
        connect(a, &QAction::triggered, this, guardedAction(slot, text));
        return a;
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    QAction* quitAction = add(file, QStringLiteral("actionQuit"), QStringLiteral("&Quit Tallivo"),
                              QKeySequence::Quit, [this] { quit(); });
    quitAction->setMenuRole(QAction::QuitRole);
    // Qt knows no Quit keys on some desktops; Ctrl+Q (Cmd+Q on the Mac) is the standard.
    if (QKeySequence::keyBindings(QKeySequence::Quit).isEmpty())
        quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    add(edit, QStringLiteral("actionCut"), QStringLiteral("Cu&t"), QKeySequence::Cut,
        [] { editFocused("cut"); });
    add(edit, QStringLiteral("actionCopy"), QStringLiteral("&Copy"), QKeySequence::Copy,
        [] { editFocused("copy"); });
    add(edit, QStringLiteral("actionPaste"), QStringLiteral("&Paste"), QKeySequence::Paste,
        [] { editFocused("paste"); });
    edit->addSeparator();
    add(edit, QStringLiteral("actionSelectAll"), QStringLiteral("Select &All"),
        QKeySequence::SelectAll, [] { editFocused("selectAll"); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    QAction* full = add(view, QStringLiteral("actionFullScreen"), QStringLiteral("&Full Screen"),
                        QKeySequence::FullScreen, [this] {
                            if (isFullScreen())
                                showNormal();
                            else
                                showFullScreen();
                        });
    full->setCheckable(true);
#ifndef Q_OS_MACOS
    // F11 is the full-screen key people know on Windows and Linux, but several Linux desktops
    // bind the standard key to something else (or to nothing); it comes first so the menu
    // shows it.
    {
        QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::FullScreen);
        keys.removeAll(QKeySequence(Qt::Key_F11));
        keys.prepend(QKeySequence(Qt::Key_F11));
        full->setShortcuts(keys);
    }
#endif
    connect(view, &QMenu::aboutToShow, this, [this, full] { full->setChecked(isFullScreen()); });

    QMenu* window = bar->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("menuWindow"));
    add(window, QStringLiteral("actionMinimize"), QStringLiteral("&Minimize"),
        QKeySequence(Qt::CTRL | Qt::Key_M), [this] { showMinimized(); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    QAction* about = add(help, QStringLiteral("actionAbout"), QStringLiteral("&About Tallivo"),
                         QKeySequence(), [this] { showAbout(); });
    about->setMenuRole(QAction::AboutRole);
}

void MainWindow::setRunningVersion(const QString& version) {
    runningVersion_ = version;
    sidebar_->setVersion(version);
}

}  // namespace tallivo
