#include "host/startup.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "core/backup/backup_workflow.h"
#include "core/platform/private_files.h"
#include "host/app_paths_impl.h"
#include "host/restore_swap.h"
#include "host/single_instance.h"
#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/main_window.h"
#include "ui/style.h"

namespace tallivo {

namespace {

/// How often a start that waits for a command looks at the lock again.
constexpr int kRetryMs = 500;

QString notAnsweringMessage() {
    return QStringLiteral("Tallivo is already running for this data folder but does not answer.");
}

/// What a start shows instead of the app while the data folder cannot be used: a command is
/// writing to it, or it takes no writes. It says why and offers to try again or quit; no screen
/// of the app is reachable from it, so nothing can be written.
class StartupNotice final : public QWidget {
public:
    StartupNotice() {
        style::useApplicationStyle();
        setObjectName(QStringLiteral("startupNotice"));
        setWindowTitle(QString::fromUtf8(kMainWindowTitle));
        resize(1200, 800);
        setMinimumSize(960, 640);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, style::color::page);
        setPalette(pal);

        auto* card = new QFrame(this);
        card_ = card;
        card->setObjectName(QStringLiteral("startupNoticeCard"));
        // A fixed width lets the wrapped lines take the height they need.
        card->setFixedWidth(580);
        style::makeLook(card, "noticeCard");

        heading_ = new QLabel(card);
        heading_->setObjectName(QStringLiteral("startupHeading"));
        heading_->setWordWrap(true);
        style::makeHeading(heading_);
        message_ = new QLabel(card);
        message_->setObjectName(QStringLiteral("startupProblem"));
        message_->setAccessibleName(QStringLiteral("Problem"));
        message_->setWordWrap(true);
        message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        note_ = new QLabel(card);
        note_->setObjectName(QStringLiteral("startupNote"));
        note_->setWordWrap(true);
        style::makeMuted(note_, false);

        retry_ = new QPushButton(QStringLiteral("Try again"), card);
        retry_->setObjectName(QStringLiteral("startupRetry"));
        style::makePrimary(retry_);
        quit_ = new QPushButton(QStringLiteral("Quit"), card);
        quit_->setObjectName(QStringLiteral("startupQuit"));
        style::makeSecondary(quit_);

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(retry_);
        buttons->addWidget(quit_);
        buttons->addStretch(1);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(28, 24, 28, 24);
        inner->setSpacing(12);
        inner->addWidget(heading_);
        inner->addWidget(message_);
        inner->addWidget(note_);
        inner->addLayout(buttons);
        auto* outer = new QVBoxLayout(this);
        outer->addStretch(1);
        outer->addWidget(card, 0, Qt::AlignHCenter);
        outer->addStretch(2);
    }

    void setProblem(const QString& heading, const QString& message, const QString& note,
                    bool retry) {
        heading_->setText(heading);
        message_->setText(message);
        note_->setText(note);
        retry_->setVisible(retry);
        (retry ? retry_ : quit_)->setFocus();
        // Wrapped lines only get their height when the card is asked for it at its width.
        card_->setMinimumHeight(card_->layout()->heightForWidth(card_->width()));
    }

    QPushButton* retryButton() const { return retry_; }
    QPushButton* quitButton() const { return quit_; }

private:
    QFrame* card_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* quit_ = nullptr;
};

/// One start of the app: the main window once the data folder is ours, or the notice while it
/// is not.
class StartupRun {
public:
    StartupRun(const StartupOptions& options, std::unique_ptr<SingleInstance> instance)
        : options_(options), instance_(std::move(instance)) {
        retryTimer_.setInterval(kRetryMs);
        QObject::connect(&retryTimer_, &QTimer::timeout, [this] { tryAgain(); });
    }

    /// Shows the window for the outcome of the first attempt at the lock; false when the run
    /// must end at once.
    bool begin(SingleInstance::Role role) {
        if (role == SingleInstance::Role::Primary) return openMainWindow();
        showProblem(role);
        return true;
    }

private:
    void showProblem(SingleInstance::Role role) {
        // The wait retries twice a second; the window is only redrawn when the cause changes,
        // and never pulled in front of whatever the user turned to meanwhile.
        if (notice_ && notice_->isVisible() && role == shownRole_) return;
        shownRole_ = role;
        if (!notice_) {
            notice_ = std::make_unique<StartupNotice>();
            QObject::connect(notice_->retryButton(), &QPushButton::clicked,
                             [this] { tryAgain(); });
            QObject::connect(notice_->quitButton(), &QPushButton::clicked,
                             [] { QApplication::exit(1); });
        }
        if (role == SingleInstance::Role::HeldByCommand) {
            notice_->setProblem(
                QStringLiteral("Waiting for a scheduled command"),
                QStringLiteral("A scheduled tallivo-cli command is using your data right now. "
                               "Tallivo opens as soon as it finishes."),
                QStringLiteral("Nothing needs doing: this window keeps checking and opens the "
                               "app by itself."),
                false);
            retryTimer_.start();
        } else {
            retryTimer_.stop();
            const QString note =
                role == SingleInstance::Role::ReadOnly
                    ? QStringLiteral("Nothing can be saved until the folder can be written to. "
                                     "Make it writable (or move it off a read-only disk), then "
                                     "choose Try again.")
                : role == SingleInstance::Role::DiskFull
                    ? QStringLiteral("Nothing can be saved until there is room. Free some space "
                                     "on the disk, then choose Try again.")
                    : QStringLiteral("Nothing can be saved until this is fixed. Then choose Try "
                                     "again.");
            notice_->setProblem(QStringLiteral("Tallivo can't open your data"),
                                instance_->problem(), note, true);
        }
        if (notice_->isVisible()) return;
        notice_->show();
        notice_->raise();
        notice_->activateWindow();
    }

    void tryAgain() {
        SingleInstance::Role role = instance_->retry();
        // A window that started meanwhile is asked to come forward, as on any second start.
        if (role == SingleInstance::Role::Unavailable) role = instance_->acquire(0);
        switch (role) {
            case SingleInstance::Role::Primary:
                retryTimer_.stop();
                if (!openMainWindow()) {
                    QApplication::exit(1);
                    return;
                }
                if (notice_) notice_->hide();  // after the window is up, so the run goes on
                return;
            case SingleInstance::Role::HandedOver:
                retryTimer_.stop();
                QApplication::exit(0);
                return;
            case SingleInstance::Role::Unavailable:
                retryTimer_.stop();
                showStartupFailure(notAnsweringMessage());
                QApplication::exit(1);
                return;
            default:
                showProblem(role);
        }
    }

    /// False when the data cannot be opened at all (the restore swap stopped); the run ends.
    bool openMainWindow();

    StartupOptions options_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<StartupNotice> notice_;
    QTimer retryTimer_;
    SingleInstance::Role shownRole_ = SingleInstance::Role::Primary;
};

bool StartupRun::openMainWindow() {
    const Services& s = services();

    // Printed documents hold account numbers in the clear; they are not kept past a day.
    if (s.paths) {
        try {
            removeOldDocuments(s.paths->tempDir(), appClock().nowUtc());
        } catch (const std::exception& e) {
            logDeveloperError(QStringLiteral("document folder"), QString::fromUtf8(e.what()));
        }
    }

    window_ = std::make_unique<MainWindow>();
    MainWindow* window = window_.get();
    if (instance_) {
        instance_->onActivate = [window] {
            if (window->isMinimized()) window->showNormal();
            window->show();
            window->raise();
            window->activateWindow();
        };
    }

    // The swap runs before the first screen exists, so every database access of this run sees
    // its result.
    QString swapMessage;
    if (s.paths && s.credentials) {
        const SwapResult result = runRestoreSwap(*s.paths, *s.credentials, appClock());
        if (result.outcome != SwapOutcome::Swapped && result.outcome != SwapOutcome::NothingStaged &&
            result.outcome != SwapOutcome::NoConfigDir)
            logDeveloperError(QStringLiteral("restore swap"),
                              swapOutcomeText(result.outcome) + QStringLiteral(": ") +
                                  result.message +
                                  (result.detail.isEmpty() ? QString()
                                                           : QStringLiteral(" (") + result.detail +
                                                                 QLatin1Char(')')));
        // No database can take the name: any start now would make an empty one in its place.
        if (result.outcome == SwapOutcome::Stopped) {
            window_.reset();
            if (options_.exitWhenShown)
                std::fprintf(stderr, "%s\n", result.message.toUtf8().constData());
            else
                showStartupFailure(result.message);
            return false;
        }
        swapMessage = result.message;
        // This start holds the data folder and the swap is done, so no backup or restore can be
        // under way: whatever one left behind is debris from a run that was stopped.
        try {
            removeBackupLeftovers(s.paths->configDir());
        } catch (const std::exception&) {
        }
    }

    window->show();
    window->start(QStringLiteral("/"));
    if (!swapMessage.isEmpty()) {
        QTimer::singleShot(0, window, [window, swapMessage] {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Restore"),
                                        swapMessage, QMessageBox::Ok, window);
            box->setObjectName(QStringLiteral("restoreMessage"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
    }
    // This version has started, so the tree an update replaced is no longer needed; a version
    // an update failed to start says so.
    if (s.updater) {
        const QString installRoot = systemUpdaterConfig().installRoot;
        removePreviousInstalls(installRoot);
        if (const QString notice = takeUpdateNotice(installRoot); !notice.isEmpty()) {
            QTimer::singleShot(0, window, [window, notice] {
                auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Update"), notice,
                                            QMessageBox::Ok, window);
                box->setObjectName(QStringLiteral("updateRolledBackMessage"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            });
        }
    }

    if (options_.exitWhenShown) {
        QTimer::singleShot(0, qApp, [] {
            std::fputs("tallivo: shown\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return true;
}

}  // namespace

StartupOptions parseStartupOptions(const QStringList& arguments) {
    StartupOptions o;
    o.exitWhenShown = arguments.contains(QStringLiteral("--exit-when-shown"));
    return o;
}

SystemFacilities::SystemFacilities()
    : host(std::make_unique<HostCommandsImpl>(credentials, paths, &relauncher)),
      updater(std::make_unique<HostUpdater>(systemUpdaterConfig())) {}

Services SystemFacilities::services() {
    Services s;
    s.clock = &clock;
    s.credentials = &credentials;
    s.paths = &paths;
    s.opener = &opener;
    s.dialogs = &dialogs;
    s.printers = &printers;
    s.relauncher = &relauncher;
    s.host = host.get();
    s.updater = updater.get();
    return s;
}

void showStartupFailure(const QString& message) {
    std::fputs((message + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tallivo"), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startupFailure"));
    box.exec();
}

int runStartup(const StartupOptions& options) {
    const Services& s = services();

    // One writer per data folder: a second start brings the running window forward and ends.
    // The lock is taken before the restore swap, so two starts can never swap at once.
    std::unique_ptr<SingleInstance> instance;
    QString configDir;
    try {
        if (s.paths) configDir = s.paths->configDir();
    } catch (const std::exception&) {
        configDir.clear();
    }
    // A folder left open to other users (copied in, or made by an older version) is closed
    // before this run reads or writes anything in it; a folder not made yet is made private.
    if (!configDir.isEmpty()) {
        if (const QStringList tightened = tightenDataFolder(configDir); !tightened.isEmpty())
            logDeveloperError(QStringLiteral("data folder"), tightenedText(tightened));
    }
    SingleInstance::Role role = SingleInstance::Role::Primary;
    if (!configDir.isEmpty()) {
        const bool relaunched = qEnvironmentVariableIsSet(kRelaunchedVariable);
        qunsetenv(kRelaunchedVariable);
        instance = std::make_unique<SingleInstance>(configDir);
        role = instance->acquire(relaunched ? 20000 : 0);
        switch (role) {
            case SingleInstance::Role::HandedOver:
                std::fputs("tallivo: handed over to the running instance\n", stdout);
                return 0;
            case SingleInstance::Role::Unavailable:
                showStartupFailure(notAnsweringMessage());
                return 1;
            default:
                break;
        }
    }

    StartupRun run(options, std::move(instance));
    if (!run.begin(role)) return 1;
    return QApplication::exec();
}

}  // namespace tallivo
