#include "ui/main_window.h"

#include "ui/error_guard.h"
#include "ui/sidebar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>

namespace tallivo {

MainWindow::MainWindow(Router router, QWidget* parent)
    : QMainWindow(parent), router_(std::move(router)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    resize(1200, 800);
    setMinimumSize(960, 640);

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
    areaPalette.setColor(QPalette::Window, QColor(0xf9, 0xfa, 0xfb));
    mainArea_->viewport()->setPalette(areaPalette);
    mainArea_->viewport()->setAutoFillBackground(true);
    buildUpdateUi(central, layout);

    setCentralWidget(central);

    connect(sidebar_, &Sidebar::entryActivated, this,
            guarded([this](const QString& path) { navigate(path); }, QStringLiteral("navigation")));
}

void MainWindow::start(const QString& initialRoute) {
    setRunningVersion(QCoreApplication::applicationVersion());
    navigate(initialRoute);
    // The version answer first; the background checks are scheduled after it.
    startUpdateChecks();
}

void MainWindow::navigate(const QString& route) {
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
    if (screen) mainArea_->setWidget(screen);
}

QWidget* MainWindow::currentScreen() const { return mainArea_->widget(); }

void MainWindow::setRunningVersion(const QString& version) {
    runningVersion_ = version;
    sidebar_->setVersion(version);
}

}  // namespace tallivo
