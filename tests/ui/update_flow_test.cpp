/*
 * Drives the update feature end to end through a real main window. Each fixture builds a scratch
 * installed 2.9.0 tree, a signed 2.10.0 release and a loopback server that serves the manifest and
 * the archive, then installs a HostUpdater into the app services before any window is made. Tests
 * start a background check or a check from the updates card and wait for the state's checking flag
 * to drop. They then read the prompt, banner, card and saved settings by object name. Install
 * tests compare tree digests before and after, count relaunches on the test environment, and swap
 * what the server serves to steer each case.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/db/db.h"
#include "host/updater.h"
#include "support/test_env.h"
#include "support/update_fixtures.h"
#include "ui/main_window.h"
#include "ui/update_banner.h"
#include "ui/update_prompt.h"
#include "ui/update_state.h"
#include "ui/widgets/confirm_dialog.h"

using namespace tallivo;

namespace {

// The exact texts updateErrorMessage returns; kConnection is only a prefix, because the raw error
// is appended after it and closed with ")".
const QString kVerifyFailed = QStringLiteral(
    "The update could not be verified, so it was not installed. Nothing was changed.");
const QString kNoFile =
    QStringLiteral("The update server did not have an update file. Try again later.");
const QString kConnection =
    QStringLiteral("Could not check for updates. Check your internet connection. (");

// Raw errors are classed by their wording: signature wording in any letter case gives the
// verification message; a 404, "not found" or a status answer gives the missing-file message;
// anything else is wrapped in the connection message, so an empty error yields the prefix followed
// by ")".
TEST(UpdateErrorMessage, MapsTheThreeKindsOfFailure) {
    const struct {
        const char* error;
        QString shown;
    } cases[] = {
        {"The update SIGNATURE does not match", kVerifyFailed},
        {"server replied 404", kNoFile},
        {"File Not Found", kNoFile},
        {"The update server answered with status 500", kNoFile},
        {"Connection refused", kConnection + QStringLiteral("Connection refused)")},
        {"", kConnection + QStringLiteral(")")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updateErrorMessage(QString::fromUtf8(c.error)), c.shown) << c.error;
    // A copy that may not replace itself explains that instead of blaming the network.
    const QString managed = QStringLiteral(
        "Tallivo cannot update itself here: ... Update Tallivo through the package manager.");
    // A message that already explains why the copy cannot update itself comes back unchanged
    // instead of being wrapped as a network failure.
    EXPECT_EQ(updateErrorMessage(managed), managed);
}

// A window with the real update facility against a server on this machine, a scratch installed
// copy of 2.9.0 and a signed 2.10.0 release made by the release tool.
class UpdateFlow : public ::testing::Test {
protected:
    // Order matters here: the key must exist before the release is signed, and the server must
    // exist before its URL becomes the release's download base. The updater must also be installed
    // into the services before window() builds a MainWindow, so that windows made later use it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        key = test::makeMinisignKey(dir.filePath(QStringLiteral("key")));
        apps = dir.filePath(QStringLiteral("apps"));
        installRoot =
            test::writeInstallTree(apps, QStringLiteral("tallivo"), QStringLiteral("2.9.0"));
        // Digest of the untouched 2.9.0 tree; every refused or broken install must leave
        // installRoot matching it byte for byte.
        before = test::treeDigest(installRoot);
        const QString newTree =
            test::writeInstallTree(dir.filePath(QStringLiteral("build")), QStringLiteral("stage"),
                                   QStringLiteral("2.10.0"));
        // The digest a successful install must leave in installRoot, taken from a separately
        // staged 2.10.0 tree.
        newDigest = test::treeDigest(newTree);
        // The two-line notes given here are the text the prompt and the updates card are later
        // expected to show verbatim.
        release = test::makeRelease(newTree, QStringLiteral("2.10.0"), key,
                                    dir.filePath(QStringLiteral("out")),
                                    server.url(QStringLiteral("/files/")),
                                    QStringLiteral("Faster printing.\nFixed the register."));
        // The archive's server path, reused whenever a test rewrites the manifest or replaces the
        // package reply.
        packagePath = QStringLiteral("/files/") + release.archiveName;
        server.serve(QStringLiteral("/latest.json"), {.body = release.manifest});
        server.serve(packagePath, {.body = release.archive});
        // The updater gets the manifest URL, the public key setting, the running version 2.9.0,
        // the tree it replaces and the platform name the manifest entries are written for.
        updater = std::make_unique<HostUpdater>(
            UpdaterConfig{server.url(QStringLiteral("/latest.json")), key.setting(),
                          QStringLiteral("2.9.0"), installRoot, QStringLiteral("linux-x86_64")});
        Services s = services();
        s.updater = updater.get();
        installServices(s);
    }

    // Each window starts on the home route with the running version loaded, so the prompt's "You
    // have 2.9.0." and the version comparison have a current version to use.
    std::unique_ptr<MainWindow> window(QSize size = QSize(1200, 800)) {
        auto w = std::make_unique<MainWindow>();
        w->resize(size);
        w->show();
        w->navigate(QStringLiteral("/"));
        w->updates()->loadVersion();
        return w;
    }
    void waitChecked(MainWindow& w) {
        // Checks finish asynchronously; this waits up to 10 seconds for the checking flag to clear
        // and fails the test if it does not.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.updates()->state().checking; }, 10000));
    }
    void backgroundCheck(MainWindow& w) {
        w.updates()->backgroundCheck();
        waitChecked(w);
    }
    template <class T>
    T* on(MainWindow& w, const char* name) {
        // Widgets are looked up by object name; a name that is not found gives nullptr.
        return w.findChild<T*>(QString::fromLatin1(name));
    }
    void setLastBackupHoursAgo(int hours) {
        // The time is relative to the test clock, so 23 gives a backup 82,800 seconds before now,
        // which is still within the one day the install tests rely on.
        setLastBackup(env.clock.now.addSecs(-qint64(hours) * 3600).toString(Qt::ISODateWithMs));
    }
    QStringList appsEntries() const {
        // Hidden entries are listed too, so any staging or temporary folder left beside the
        // install would make the comparison fail.
        return QDir(apps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // env supplies the clock that backup times are measured against and the relauncher whose count
    // shows that an install finished.
    test::TestEnv env;
    QTemporaryDir dir;
    test::LoopbackHttpServer server;
    test::MinisignKey key;
    QString apps, installRoot, packagePath;
    QByteArray before, newDigest;
    test::Release release;
    std::unique_ptr<HostUpdater> updater;
};

// A background check that finds 2.10.0 opens the prompt even while a confirmation is open, and the
// banner then follows the user across routes.
TEST_F(UpdateFlow,
       NewerReleaseOpensThePromptAboveAnOpenConfirmationAndTheBannerEverywhereButUpdates) {
    auto w = window();
    ConfirmDialog confirm(w.get(), ConfirmOptions{.title = QStringLiteral("Void check?")});
    confirm.setOpen(true);

    backgroundCheck(*w);
    UpdatePrompt* prompt = w->updatePrompt();
    ASSERT_TRUE(prompt->isOpen());
    EXPECT_TRUE(prompt->isVisible());
    auto* panel = on<QWidget>(*w, "updatePromptPanel");
    EXPECT_EQ(panel->accessibleName(), QStringLiteral("Update available"));
    EXPECT_EQ(on<QLabel>(*w, "updatePromptHeading")->text(),
              QStringLiteral("Tallivo 2.10.0 is ready"));
    EXPECT_EQ(on<QLabel>(*w, "updatePromptCurrent")->text(), QStringLiteral("You have 2.9.0."));
    EXPECT_EQ(on<QPlainTextEdit>(*w, "updatePromptNotes")->toPlainText(),
              QStringLiteral("Faster printing.\nFixed the register."));
    // Stacked over the confirmation: what lies under the panel's centre belongs to the prompt.
    QWidget* atCentre = w->childAt(panel->mapTo(w.get(), panel->rect().center()));
    // Hit-testing the panel's centre proves the stacking order, not just visibility: if the prompt
    // lay beneath the confirmation, a widget of the confirmation would be found there.
    ASSERT_TRUE(atCentre);
    EXPECT_TRUE(atCentre == prompt || prompt->isAncestorOf(atCentre));
    EXPECT_TRUE(on<QPushButton>(*w, "updateLater")->isEnabled());
    // The confirmation underneath is disabled while the prompt is up, so it cannot be answered
    // around the prompt.
    EXPECT_FALSE(confirm.isEnabled());
    test::saveScreenshot(w.get(), QStringLiteral("update-prompt-open"));
    w->resize(960, 640);
    // The short wait lets the layout settle at the smaller size before the second screenshot.
    QTest::qWait(50);
    test::saveScreenshot(w.get(), QStringLiteral("update-prompt-open-small"));

    on<QPushButton>(*w, "updateLater")->click();
    EXPECT_FALSE(prompt->isOpen());
    EXPECT_FALSE(prompt->isVisible());
    confirm.setOpen(false);

    UpdateBanner* banner = w->updateBanner();
    // The banner shows on every listed route, including a loan detail route; following its link to
    // /updates hides it there, where the card takes over.
    for (const char* route : {"/", "/write-check", "/contacts", "/backup", "/loans/12"}) {
        w->navigate(QString::fromLatin1(route));
        EXPECT_TRUE(banner->isVisible()) << route;
        EXPECT_EQ(banner->text(), QStringLiteral("Tallivo 2.10.0 is available.")) << route;
    }
    test::saveScreenshot(w.get(), QStringLiteral("update-banner-contacts"));
    on<QPushButton>(*w, "updateBannerLink")->click();
    EXPECT_EQ(w->currentRoute(), QStringLiteral("/updates"));
    EXPECT_FALSE(banner->isVisible());

    // "Later" only closes it: the next background check offers it again.
    backgroundCheck(*w);
    // "Later" records nothing, so the very next background check opens the prompt again.
    EXPECT_TRUE(prompt->isOpen());
    on<QPushButton>(*w, "updateLater")->click();
    w->navigate(QStringLiteral("/"));
    // Clearing the available release hides the banner even on a route where it would otherwise
    // show.
    w->updates()->clearAvailable();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(UpdateFlow, TheKeyboardAnswersThePromptAndTheWindowComesBackAfter) {
    auto w = window();
    backgroundCheck(*w);
    UpdatePrompt* prompt = w->updatePrompt();
    ASSERT_TRUE(prompt->isOpen());
    auto* install = on<QPushButton>(*w, "updateInstall");
    auto* later = on<QPushButton>(*w, "updateLater");
    // The prompt takes focus on Install and disables the central widget, so keys and clicks reach
    // only the prompt.
    EXPECT_EQ(w->focusWidget(), install);
    EXPECT_FALSE(w->centralWidget()->isEnabled());

    // Escape is "Later".
    QTest::keyClick(install, Qt::Key_Escape);
    // Escape closes both the widget and the state's prompt flag, and the window below is enabled
    // again.
    EXPECT_FALSE(prompt->isOpen());
    EXPECT_FALSE(w->updates()->state().prompt);
    EXPECT_TRUE(w->centralWidget()->isEnabled());

    // Enter presses the button that has the keyboard.
    backgroundCheck(*w);
    ASSERT_TRUE(prompt->isOpen());
    // Focus is moved to Later so that Return answers Later, not Install; the route staying "/"
    // shows that no install began, since starting one moves to /updates.
    later->setFocus();
    QTest::keyClick(later, Qt::Key_Return);
    EXPECT_FALSE(prompt->isOpen());
    EXPECT_EQ(w->currentRoute(), QStringLiteral("/"));
    EXPECT_TRUE(w->centralWidget()->isEnabled());
}

TEST_F(UpdateFlow, ASkippedVersionKeepsThePromptClosedButShowsTheBannerAndTheCard) {
    {
        // The inner scope destroys the first window before the settings are read, so the value
        // checked is the one that was stored.
        auto w = window();
        backgroundCheck(*w);
        ASSERT_TRUE(w->updatePrompt()->isOpen());
        on<QPushButton>(*w, "updateSkip")->click();
        EXPECT_FALSE(w->updatePrompt()->isOpen());
    }
    EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                        QStringLiteral("com.norvane.tallivo"), QStringLiteral("Tallivo"))
                  .value(QStringLiteral("tallivo_skip_version")),
              QStringLiteral("2.10.0"));

    // A new start reads the preference back.
    auto w = window();
    backgroundCheck(*w);
    // A skipped version only keeps the prompt closed; the banner and the updates card still offer
    // it.
    EXPECT_EQ(w->updates()->state().skipped, QStringLiteral("2.10.0"));
    EXPECT_FALSE(w->updatePrompt()->isOpen());
    EXPECT_TRUE(w->updateBanner()->isVisible());
    w->navigate(QStringLiteral("/updates"));
    EXPECT_TRUE(on<QWidget>(*w, "updatesAvailableBox")->isVisible());
    EXPECT_EQ(on<QLabel>(*w, "updatesAvailableTitle")->text(),
              QStringLiteral("Version 2.10.0 is available"));
    EXPECT_EQ(on<QLabel>(*w, "updatesNotes")->text(),
              QStringLiteral("Faster printing.\nFixed the register."));
    test::saveScreenshot(w.get(), QStringLiteral("updates-available"));

    // A release newer than the skipped one prompts again.
    server.serve(
        QStringLiteral("/latest.json"),
        {.body = test::manifestJson(QStringLiteral("2.11.0"), packagePath, release.signature)});
    // The 2.11.0 manifest reuses the same package path and signature; only the version comparison
    // matters here, and nothing is installed.
    backgroundCheck(*w);
    EXPECT_TRUE(w->updatePrompt()->isOpen());
}

TEST_F(UpdateFlow, LatestVersionLineOnlyAfterACheckFromTheCard) {
    // The server announces the running version, so the check finds nothing newer.
    server.serve(
        QStringLiteral("/latest.json"),
        {.body = test::manifestJson(QStringLiteral("2.9.0"), packagePath, release.signature)});
    auto w = window();
    w->navigate(QStringLiteral("/updates"));
    auto* latest = on<QLabel>(*w, "updatesLatest");
    auto* lastChecked = on<QLabel>(*w, "updatesLastChecked");
    EXPECT_EQ(on<QLabel>(*w, "updatesVersion")->text(), QStringLiteral("Tallivo 2.9.0"));
    EXPECT_EQ(lastChecked->text(),
              QStringLiteral("Last checked: never. Tallivo also checks about once a day."));

    // A background check updates the last-checked line but never shows the latest-version line;
    // only a check started from the card does.
    backgroundCheck(*w);
    EXPECT_FALSE(w->updates()->state().available);
    EXPECT_FALSE(w->updatePrompt()->isOpen());
    EXPECT_FALSE(latest->isVisible());
    EXPECT_FALSE(lastChecked->text().contains(QLatin1String("never")));

    auto* check = on<QPushButton>(*w, "updatesCheck");
    check->click();
    // These run right after the click, while the check is still pending, so they see the busy text
    // and the disabled button.
    EXPECT_EQ(check->text(), QStringLiteral("Checking…"));
    EXPECT_FALSE(check->isEnabled());
    waitChecked(*w);
    EXPECT_EQ(check->text(), QStringLiteral("Check for updates"));
    EXPECT_TRUE(latest->isVisible());
    EXPECT_EQ(latest->text(), QStringLiteral("You have the latest version."));
    // The time of the last check is stored in user settings and equals the state's lastChecked
    // value.
    EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                        QStringLiteral("com.norvane.tallivo"), QStringLiteral("Tallivo"))
                  .value(QStringLiteral("tallivo_last_update_check")),
              *w->updates()->state().lastChecked);
    test::saveScreenshot(w.get(), QStringLiteral("updates-latest"));

    // A failed check from the card shows the mapped message and no latest-version line.
    server.serve(QStringLiteral("/latest.json"), {.status = 404});
    // A 404 on the manifest gives the missing-file message and hides the latest-version line shown
    // by the previous check.
    check->click();
    waitChecked(*w);
    EXPECT_FALSE(latest->isVisible());
    auto* error = w->currentScreen()->findChild<QWidget*>(QStringLiteral("updatesError"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(w->updates()->state().error, kNoFile);
    test::saveScreenshot(w.get(), QStringLiteral("updates-check-failed"));
}

TEST_F(UpdateFlow, BackupInTheLastDayInstallsAtOnceAndRestarts) {
    // A backup 23 hours ago counts as recent, so Install starts at once without the backup-first
    // question.
    setLastBackupHoursAgo(23);
    auto w = window();
    backgroundCheck(*w);
    ASSERT_TRUE(w->updatePrompt()->isOpen());
    on<QPushButton>(*w, "updateInstall")->click();
    EXPECT_EQ(w->backupFirstDialog(), nullptr);
    EXPECT_EQ(w->currentRoute(), QStringLiteral("/updates"));
    // Up to 20 seconds for the download, verification and swap; on timeout the state's error is
    // printed to show why it stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.relauncher.count == 1; }, 20000))
        << w->updates()->state().error.toStdString();
    EXPECT_EQ(test::treeDigest(installRoot), newDigest);
    EXPECT_EQ(w->updates()->state().progress, 100);
    EXPECT_EQ(on<QLabel>(*w, "updatesProgressLine")->text(),
              QStringLiteral("Installing… the app will restart"));
    // Proves the archive was really fetched from the server, not taken from anywhere else.
    EXPECT_TRUE(server.requests.contains(packagePath));
    test::saveScreenshot(w.get(), QStringLiteral("updates-installed-restarting"));
}

TEST_F(UpdateFlow, NoRecentBackupAsksFirstAndCancelGoesToBackup) {
    // The case with no recorded backup must come first: the backup time, once written, stays set
    // for the following iterations. The case of 25 hours is just past one day.
    for (const std::optional<int> hours : {std::optional<int>(), std::optional<int>(25)}) {
        if (hours) setLastBackupHoursAgo(*hours);
        auto w = window();
        backgroundCheck(*w);
        on<QPushButton>(*w, "updateInstall")->click();
        ConfirmDialog* ask = w->backupFirstDialog();
        ASSERT_TRUE(ask->isOpen());
        EXPECT_EQ(ask->options().title, QStringLiteral("Back up before updating?"));
        EXPECT_EQ(on<QPushButton>(*w, "confirmButton")->text(), QStringLiteral("Install anyway"));
        // The question is not styled as a dangerous action.
        EXPECT_FALSE(ask->options().danger);
        test::saveScreenshot(w.get(), QStringLiteral("update-backup-first"));
        ask->findChild<QPushButton*>(QStringLiteral("confirmCancel"))->click();
        EXPECT_FALSE(ask->isOpen());
        EXPECT_EQ(w->currentRoute(), QStringLiteral("/backup"));
        EXPECT_FALSE(w->updates()->state().installing);
        // The short wait gives a wrongly started download time to reach the server before the test
        // checks that none did.
        QTest::qWait(50);
        EXPECT_FALSE(server.requests.contains(packagePath));
        EXPECT_EQ(env.relauncher.count, 0);
    }
    // "Install anyway" goes ahead.
    auto w = window();
    // After the loop, the last backup is still 25 hours old, so the question appears again and its
    // confirm button is pressed.
    backgroundCheck(*w);
    on<QPushButton>(*w, "updateInstall")->click();
    w->backupFirstDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.relauncher.count == 1; }, 20000));
    EXPECT_EQ(test::treeDigest(installRoot), newDigest);
}

TEST_F(UpdateFlow, RefusedOrBrokenDownloadsLeaveTheInstalledCopyByteIdentical) {
    // A backup an hour old lets requestInstall go ahead without asking.
    setLastBackupHoursAgo(1);
    // A second key signs the same archive, so the signature is well formed but does not match the
    // updater's key.
    const test::MinisignKey other = test::makeMinisignKey(dir.filePath(QStringLiteral("other")));
    const QString otherSig =
        test::minisignSign(other, release.archivePath, QStringLiteral("tallivo 2.10.0"));
    // Only the third line, the trusted comment, is replaced; the global signature covers that
    // comment, so the signature no longer verifies.
    QStringList lines = release.signature.split(QLatin1Char('\n'));
    lines[2] = QStringLiteral("trusted comment: tallivo 2.10.0 (approved)");
    const QString changedComment = lines.join(QLatin1Char('\n'));
    QByteArray changedByte = release.archive;
    // Flips the lowest bit of the middle byte, for example 0x41 becomes 0x40, leaving the size
    // unchanged.
    changedByte[changedByte.size() / 2] = char(changedByte[changedByte.size() / 2] ^ 0x01);
    // Half the archive size is used both to truncate the body and as the point where the server
    // closes the connection.
    const qint64 half = release.archive.size() / 2;

    const struct Case {
        const char* what;
        QString signature;
        test::LoopbackHttpServer::Reply package;
        QString shown;  // the whole message, or its start for the connection message
    } cases[] = {
        {"one changed byte", release.signature, {.body = changedByte}, kVerifyFailed},
        {"signed by another key", otherSig, {.body = release.archive}, kVerifyFailed},
        {"changed trusted comment", changedComment, {.body = release.archive}, kVerifyFailed},
        {"no signature", QString(), {.body = release.archive}, kVerifyFailed},
        {"truncated download",
         release.signature,
         {.body = release.archive.left(half)},
         kVerifyFailed},
        {"404", release.signature, {.status = 404, .body = "gone"}, kNoFile},
        {"closed mid-body",
         release.signature,
         {.body = release.archive, .closeAfter = half},
         kConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each manifest announces the full archive size and the platform the updater expects, so
        // only the signature or the package differs between cases.
        server.serve(
            QStringLiteral("/latest.json"),
            {.body = test::manifestJson(QStringLiteral("2.10.0"), packagePath, c.signature, {}, {},
                                        QStringLiteral("linux-x86_64"), release.archive.size())});
        server.serve(packagePath, c.package);
        auto w = window();
        backgroundCheck(*w);
        ASSERT_TRUE(w->updates()->state().available);
        // requestInstall bypasses the prompt and the backup question and goes straight to the
        // download.
        w->updates()->requestInstall();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->updates()->state().installing; }, 20000));
        const UpdateState& s = w->updates()->state();
        // The connection case is compared by prefix only, since the raw socket error text follows
        // it.
        if (c.shown == kConnection)
            EXPECT_TRUE(s.error.startsWith(kConnection)) << s.error.toStdString();
        else
            EXPECT_EQ(s.error, c.shown);
        // Progress goes back to zero after a failure.
        EXPECT_FALSE(s.progress);
        EXPECT_EQ(test::treeDigest(installRoot), before);
        // The apps folder holds only the original entry: no staging, partial download or backup is
        // left beside it.
        EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("tallivo")});
        EXPECT_EQ(env.relauncher.count, 0);
        // The card offers the install again and shows why it stopped.
        EXPECT_TRUE(on<QPushButton>(*w, "updatesInstall")->isVisible());
        EXPECT_FALSE(on<QProgressBar>(*w, "updatesProgress")->isVisible());
        if (QString::fromLatin1(c.what) == QLatin1String("signed by another key"))
            test::saveScreenshot(w.get(), QStringLiteral("updates-install-refused"));
    }
}

// The server stops sending halfway until release() is called, so the progress line and bar can be
// read in the middle of the download.
TEST_F(UpdateFlow, ProgressFollowsTheAnnouncedSizeOrShowsAFullBarWithoutOne) {
    setLastBackupHoursAgo(1);
    const qint64 half = release.archive.size() / 2;
    const struct {
        bool announce;
        QString line;
        int bar;
        const char* shot;
    } cases[] = {
        {true, QStringLiteral("Downloading… 50%"), 50, "updates-downloading"},
        {false, QStringLiteral("Installing…"), 100, "updates-installing-unknown-size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        // Each iteration starts from a fresh 2.9.0 install, because the previous iteration
        // replaced it and then removed the apps folder.
        QDir(installRoot).removeRecursively();
        test::writeInstallTree(apps, QStringLiteral("tallivo"), QStringLiteral("2.9.0"));
        server.serve(packagePath,
                     {.body = release.archive, .announceLength = c.announce, .stallAfter = half});
        // The relaunch count keeps adding up across iterations, so the expected count is taken
        // relative to it.
        const int restarts = env.relauncher.count;
        auto w = window();
        backgroundCheck(*w);
        w->updates()->requestInstall();
        auto* line = on<QLabel>(*w, "updatesProgressLine");
        auto* bar = on<QProgressBar>(*w, "updatesProgress");
        ASSERT_TRUE(line && bar);
        // With the length announced, half of it sent gives 50%; without a length, the line says
        // "Installing…" and the bar stays full at 100.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return line->isVisible() && line->text() == c.line; }, 10000))
            << line->text().toStdString();
        EXPECT_EQ(bar->value(), c.bar);
        // Checking is disabled while an install is running.
        EXPECT_FALSE(on<QPushButton>(*w, "updatesCheck")->isEnabled());
        test::saveScreenshot(w.get(), QString::fromLatin1(c.shot));
        // Lets the stalled download finish, so the install can complete and relaunch.
        server.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return env.relauncher.count == restarts + 1; }, 20000))
            << w->updates()->state().error.toStdString();
        EXPECT_EQ(test::treeDigest(installRoot), newDigest);
        QDir(apps).removeRecursively();
    }
}

}  // namespace
