// The Backup & Restore screen through the real main window: real database, real files, real
// encryption on a worker thread; the save/open dialogs, clock and relaunch are stand-ins.

#include "ui/pages/backup_page.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "check_road_support.h"
#include "core/backup/backup_workflow.h"
#include "core/crypto/master_key.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/message_area.h"

namespace tallivo {
namespace {

const QString kPass = QStringLiteral("correct horse battery");

// Each test builds its own screen over a fresh `env`, and every helper finds widgets by object
// name, so renaming an `objectName` in the page breaks these tests rather than the page.
class BackupScreen : public ::testing::Test {
protected:
    // A second call replaces the previous screen, which lets a test change stored settings and
    // reopen the page, as the amber loop does. `processEvents` lets the window lay out before
    // `page()` is checked.
    void open(QSize size = QSize(1200, 800)) {
        screen = std::make_unique<test::Screen>(QStringLiteral("/backup"));
        screen->window->resize(size);
        QApplication::processEvents();
        ASSERT_NE(page(), nullptr);
    }
    BackupPage* page() const { return screen->page<BackupPage>(); }
    template <class T = QWidget>
    T* find(const QString& name) const {
        return screen->find<T>(name);
    }
    QString error() const { return find<MessageArea>(QStringLiteral("backupError"))->text(); }
    QString notice() const { return find<MessageArea>(QStringLiteral("backupNotice"))->text(); }
    QString text(const QString& label) const { return find<QLabel>(label)->text(); }
    // The field is cleared first, so a second call replaces the text rather than appending to it.
    // `keyClicks` sends real key events, so the field's live check updates `problem()` as each
    // character arrives.
    void type(const QString& field, const QString& value) {
        auto* f = find<QLineEdit>(field);
        f->clear();
        QTest::keyClicks(f, value);
    }
    // The key is derived on a worker thread and can take a while, so this polls `isBusy` for up to
    // 60000 ms instead of a fixed wait.
    void waitIdle() {
        ASSERT_TRUE(test::waitUntil([&] { return !page()->isBusy(); }, 60000));
    }
    // `backupNow` is clicked only while the form is closed, so calling this with the form already
    // open just retypes both fields.
    void fillBackupForm(const QString& a, const QString& b) {
        if (!page()->formOpen()) screen->click(QStringLiteral("backupNow"));
        type(QStringLiteral("backupPassphrase"), a);
        type(QStringLiteral("backupPassphraseAgain"), b);
    }
    // The file is encrypted under `kPass`; the test then passes the returned path through
    // `env.dialogs.openAnswers` to choose it.
    QString backupFile(const QString& name) {
        const QString path = env.root.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(makeBackupBytes(kPass));
        return path;
    }

    test::TestEnv env;
    std::unique_ptr<test::Screen> screen;
};

// Trace of the third case: a third field of 10 with 3 checks prints "7 other register entries", so
// that field counts checks too and the line shows the rest. "Loan entries" stays plural even at 1,
// while the other words drop the "s" at exactly 1.
TEST(BackupCounts, OneLineWithPluralsAndMiddleDots) {
    struct Case {
        DataCounts counts;
        const char* expected;
    };
    const Case cases[] = {
        {{},
         "0 bank accounts · 0 checks · 0 other register entries · 0 loans · 0 loan entries · "
         "0 contacts"},
        {{1, 1, 1, 1, 1, 1},
         "1 bank account · 1 check · 0 other register entries · 1 loan · "
         "1 loan entries · 1 contact"},
        {{2, 3, 10, 2, 7, 12},
         "2 bank accounts · 3 checks · 7 other register entries · 2 loans · "
         "7 loan entries · 12 contacts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupPage::countsLine(c.counts), QString::fromUtf8(c.expected));
}

// The boundary is whole days against the fixed clock: 30 days back is not old, and 31 days back
// is. Each pass stores the timestamp first and then calls `open()`, because the page reads it only
// when built.
TEST_F(BackupScreen, ShowsTheCountsAndALastBackupInAmberOnlyAfterThirtyWholeDays) {
    const qint64 account = test::makeAccount({});
    test::addCheck(account, QStringLiteral("Acme"), 1000);
    env.clock.now = QDateTime(QDate(2025, 4, 30), QTime(12, 0), Qt::UTC);
    struct Case {
        int daysAgo;
        bool old;
    };
    for (const Case& c : {Case{30, false}, Case{31, true}}) {
        // The stored value is an ISO timestamp with milliseconds, the same form `localDateTime` is
        // given when the label text is checked.
        const QString last = env.clock.now.addDays(-c.daysAgo).toString(Qt::ISODateWithMs);
        setLastBackup(last);
        open();
        EXPECT_TRUE(text(QStringLiteral("dataCounts"))
                        .startsWith(QStringLiteral(
                            "1 bank account · 1 check · 0 other register entries · 0 loans")));
        auto* label = find<QLabel>(QStringLiteral("lastBackup"));
        EXPECT_EQ(label->text(), BackupPage::localDateTime(last));
        // The `old` property and the bold weight in the style sheet must agree: both are on only
        // when the backup is old.
        EXPECT_EQ(label->property("old").toBool(), c.old) << c.daysAgo;
        EXPECT_EQ(label->styleSheet().contains(QStringLiteral("font-weight:700")), c.old);
        test::saveScreenshot(screen->window.get(),
                             QStringLiteral("backup-last-%1-days").arg(c.daysAgo));
    }
}

// With no backup ever recorded, the label reads "never" and is still marked old, and the form
// starts closed.
TEST_F(BackupScreen, NeverBackedUpIsShownInAmber) {
    open();
    auto* label = find<QLabel>(QStringLiteral("lastBackup"));
    EXPECT_EQ(label->text(), QStringLiteral("never"));
    EXPECT_TRUE(label->property("old").toBool());
    EXPECT_FALSE(page()->formOpen());
}

// Nine characters fail the 10-character rule. The field shows the problem while typing, and
// clicking save copies the same text into the error area without going busy or asking for a file.
TEST_F(BackupScreen, ANinecharacterPassphraseIsRefusedBeforeAnyDialog) {
    open(QSize(960, 640));
    screen->click(QStringLiteral("backupNow"));
    EXPECT_TRUE(page()->formOpen());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("backupPassphrase"))->hasFocus());
    fillBackupForm(QStringLiteral("123456789"), QStringLiteral("123456789"));
    auto* field = qobject_cast<FormField*>(
        find<QLineEdit>(QStringLiteral("backupPassphrase"))->parentWidget());
    ASSERT_NE(field, nullptr);
    const QString rule = QStringLiteral("Use at least 10 characters (a few words works well)");
    EXPECT_EQ(field->problem(), rule);
    screen->click(QStringLiteral("backupSave"));
    EXPECT_EQ(error(), rule);
    EXPECT_FALSE(page()->isBusy());
    // `asked` records every dialog the page opens, so an empty list proves the refusal came before
    // the save dialog.
    EXPECT_TRUE(env.dialogs.asked.isEmpty());
    QApplication::processEvents();
    test::saveScreenshot(screen->window.get(), QStringLiteral("backup-short-passphrase-960"));

    // Ten repeated letters pass the length rule but fail the repetitiveness rule. `kPass` clears
    // both problems, yet the second field still holds the nine characters, so saving now stops on
    // the mismatch.
    type(QStringLiteral("backupPassphrase"), QStringLiteral("aaaaaaaaaa"));
    EXPECT_EQ(field->problem(), QStringLiteral("Choose something less repetitive"));
    type(QStringLiteral("backupPassphrase"), kPass);
    EXPECT_EQ(field->problem(), QString());
    screen->click(QStringLiteral("backupSave"));
    EXPECT_EQ(error(), QStringLiteral("The two passphrases do not match"));
    EXPECT_TRUE(env.dialogs.asked.isEmpty());
}

TEST_F(BackupScreen, WorksOffTheWindowThreadAndACancelledSaveKeepsTheForm) {
    test::makeAccount({});
    open();
    fillBackupForm(kPass, kPass);
    // A `nullopt` answer means the save dialog is cancelled.
    env.dialogs.saveAnswers.push_back(std::nullopt);

    // A timer that fires while the key is being derived shows the window still answers.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The ticker fires every 10 ms. More than 3 ticks during `waitIdle` shows the event loop kept
    // running while the key was derived.
    ticker.start(10);
    screen->click(QStringLiteral("backupSave"));
    auto* save = find<QPushButton>(QStringLiteral("backupSave"));
    EXPECT_TRUE(page()->isBusy());
    // While busy, the save button shows "Working…", and both save and cancel are disabled so a
    // second request cannot start.
    EXPECT_EQ(save->text(), QStringLiteral("Working…"));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("backupCancel"))->isEnabled());
    test::saveScreenshot(screen->window.get(), QStringLiteral("backup-working"));
    waitIdle();
    EXPECT_GT(ticks, 3);

    // The save dialog was asked once, with its title and a suggested file name derived from the
    // env clock.
    EXPECT_EQ(env.dialogs.asked, (QStringList{QStringLiteral("Save backup"),
                                              QStringLiteral("Tallivo-backup-2025-03-01.tvobak")}));
    // A cancelled save keeps the form and both passphrases and records no last backup. It leaves
    // no `backup-tmp-*` file in the config folder and no backup file in the root.
    EXPECT_TRUE(page()->formOpen());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("backupPassphrase"))->text(), kPass);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("backupPassphraseAgain"))->text(), kPass);
    EXPECT_EQ(save->text(), QStringLiteral("Choose where to save…"));
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(notice(), QString());
    EXPECT_EQ(getLastBackup(), std::nullopt);
    EXPECT_TRUE(QDir(env.configDir()).entryList({QStringLiteral("backup-tmp-*")}).isEmpty());
    EXPECT_EQ(QDir(env.root.path()).entryList({QStringLiteral("*.tvobak")}), QStringList());
}

TEST_F(BackupScreen, ASavedBackupClosesTheFormAndRefreshesTheLastBackup) {
    test::makeAccount({});
    open();
    fillBackupForm(kPass, kPass);
    const QString target = env.root.filePath(QStringLiteral("saved.tvobak"));
    env.dialogs.saveAnswers.push_back(target);
    screen->click(QStringLiteral("backupSave"));
    waitIdle();
    // A successful save reports the chosen path, closes the form and clears the passphrase. The
    // last-backup label becomes the clock's current time and is no longer old.
    EXPECT_EQ(notice(), QStringLiteral("Backup saved to ") + target);
    EXPECT_FALSE(page()->formOpen());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("backupPassphrase"))->text(), QString());
    EXPECT_EQ(text(QStringLiteral("lastBackup")),
              BackupPage::localDateTime(QStringLiteral("2025-03-01T14:05:09.123Z")));
    EXPECT_FALSE(find<QLabel>(QStringLiteral("lastBackup"))->property("old").toBool());
    // The saved file opens with `kPass` and carries the same master key the app uses now.
    EXPECT_EQ(openBackupFile(test::fileBytes(target), kPass).keyHex, getMasterKeyHex());
    test::saveScreenshot(screen->window.get(), QStringLiteral("backup-saved"));
}

// The file has the backup extension but plain text inside. It is refused as soon as it is chosen,
// so `chosenFile` stays empty and the file box stays hidden.
TEST_F(BackupScreen, AFileThatIsNotABackupIsNotRemembered) {
    const QString junk = env.root.filePath(QStringLiteral("notes.tvobak"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some notes");
    f.close();
    open();
    env.dialogs.openAnswers.push_back(junk);
    screen->click(QStringLiteral("chooseBackupFile"));
    EXPECT_EQ(error(), QStringLiteral("This is not a Tallivo backup file"));
    EXPECT_EQ(page()->chosenFile(), std::nullopt);
    EXPECT_TRUE(find(QStringLiteral("backupFileBox"))->isHidden());
}

TEST_F(BackupScreen, AWrongPassphraseStagesNothingAndTheRightOneRestarts) {
    test::makeAccount({});
    const QString file = backupFile(QStringLiteral("mine.tvobak"));
    const qint64 dbBytes = peekBackup(file).dbBytes;
    open(QSize(960, 640));
    env.dialogs.openAnswers.push_back(file);
    screen->click(QStringLiteral("chooseBackupFile"));
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(text(QStringLiteral("backupFilePath")), file);
    // Size is rounded to whole KB with `qRound(dbBytes / 1024.0)`; for example, 3584 bytes gives
    // 3.5 and shows "4 KB".
    EXPECT_EQ(text(QStringLiteral("backupFileDetails")),
              QStringLiteral("Made ") +
                  BackupPage::localDateTime(QStringLiteral("2025-03-01T14:05:09.123Z")) +
                  QStringLiteral(" · Tallivo 2.0.2 · %1 KB of data").arg(qRound(dbBytes / 1024.0)));
    auto* restore = find<QPushButton>(QStringLiteral("restoreButton"));
    // Restore stays disabled until a passphrase is typed, and focus moves to the passphrase field
    // once a file is chosen.
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("restorePassphrase"))->hasFocus());
    test::saveScreenshot(screen->window.get(), QStringLiteral("backup-file-chosen-960"));

    type(QStringLiteral("restorePassphrase"), QStringLiteral("a wrong passphrase"));
    EXPECT_TRUE(restore->isEnabled());
    screen->click(QStringLiteral("restoreButton"));
    auto* dialog = find<ConfirmDialog>(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->options().title, QStringLiteral("Replace all current data?"));
    EXPECT_EQ(dialog->options().confirmLabel, QStringLiteral("Restore and restart"));
    EXPECT_TRUE(dialog->options().danger);
    // The body is held in parts, so they are joined before being compared with the full sentence.
    EXPECT_EQ(dialog->options().body.join(QString()),
              QStringLiteral("Everything in the app will be replaced by the backup made ") +
                  BackupPage::localDateTime(QStringLiteral("2025-03-01T14:05:09.123Z")) +
                  QStringLiteral(". Anything entered since then will be gone from the app."));
    EXPECT_EQ(find<QLabel>(QStringLiteral("confirmNote"))->text(),
              QStringLiteral("A safety backup of your current data is saved first (same "
                             "passphrase), so this can be undone."));
    test::saveScreenshot(screen->window.get(), QStringLiteral("backup-confirm-restore"));

    // Cancel closes the dialog and does nothing.
    screen->click(QStringLiteral("confirmCancel"));
    EXPECT_FALSE(dialog->isOpen());
    EXPECT_FALSE(page()->isBusy());

    // This time the dialog is confirmed. It closes at once, the page goes busy, and the restore
    // button is disabled until the worker finishes.
    screen->click(QStringLiteral("restoreButton"));
    screen->click(QStringLiteral("confirmButton"));
    EXPECT_FALSE(dialog->isOpen());
    EXPECT_TRUE(page()->isBusy());
    EXPECT_FALSE(restore->isEnabled());
    waitIdle();
    EXPECT_EQ(error(),
              QStringLiteral("Wrong passphrase, or the backup file has been changed or damaged"));
    // A wrong passphrase leaves no staged database, no safety backup and no pending master key in
    // the credential store. It also keeps the typed passphrase so it can be corrected.
    const QDir cfg(env.configDir());
    EXPECT_FALSE(cfg.exists(QStringLiteral("restore-staged.db")));
    EXPECT_TRUE(QDir(cfg.filePath(QStringLiteral("backups"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(env.credentials.items.count(QString::fromLatin1(kPendingMasterKeyAccount)), 0u);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("restorePassphrase"))->text(),
              QStringLiteral("a wrong passphrase"));

    type(QStringLiteral("restorePassphrase"), kPass);
    screen->click(QStringLiteral("restoreButton"));
    screen->click(QStringLiteral("confirmButton"));
    waitIdle();
    EXPECT_EQ(error(), QString());
    // The safety backup's name is built from the clock time and placed under the config folder's
    // `backups` directory.
    const QString safety =
        cfg.filePath(QStringLiteral("backups/before-restore-2025-03-01T14-05-09.tvobak"));
    EXPECT_EQ(notice(), QStringLiteral("Your previous data was saved to ") + safety +
                            QStringLiteral(". Restarting…"));
    EXPECT_TRUE(QFileInfo::exists(safety));
    EXPECT_TRUE(cfg.exists(QStringLiteral("restore-staged.db")));
    EXPECT_TRUE(find(QStringLiteral("restarting"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("chooseBackupFile"))->isVisible());
    // The relaunch comes after the notice is shown, so the count is still 0 here and reaches 1
    // within 3000 ms.
    EXPECT_EQ(env.relauncher.count, 0);
    test::saveScreenshot(screen->window.get(), QStringLiteral("backup-restarting"));
    ASSERT_TRUE(test::waitUntil([&] { return env.relauncher.count == 1; }, 3000));
}

}  // namespace
}  // namespace tallivo
