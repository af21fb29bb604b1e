/*
 * Builds the Backup & Restore screen: a card with data counts and the last backup time, a backup
 * form that takes a passphrase twice, and a restore card that reads a chosen file's header and
 * asks for confirmation before staging. Backups and restores run on a worker thread through
 * QtConcurrent. The worker turns every exception into text in an Outcome, and backupFinished or
 * restoreFinished handles that Outcome back on the page. busy_ and staged_ gate the buttons
 * through setBusy and updateRestoreButton. Once a restore is staged, choosing and restoring stay
 * disabled and a timer owned by the application restarts it.
 */
#include "ui/pages/backup_page.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "core/db/db.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

namespace {

// kSave and kWorking swap as the Save button's text in setBusy.
const QString kSave = QStringLiteral("Choose where to save…");
const QString kWorking = QStringLiteral("Working…");
const QString kRestore = QStringLiteral("Restore…");

// Appends "s" unless n is exactly 1: 1 gives "1 check", 0 or 3 give "0 checks" or "3 checks".
QString plural(qint64 n, const QString& word) {
    return countText(n) + QLatin1Char(' ') + word +
           (n == 1 ? QString() : QStringLiteral("s"));
}

// Echo is masked, and the input-method hints keep the typed text out of prediction and
// auto-capitalisation and mark it as sensitive.
QLineEdit* secretField(const QString& objectName, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(objectName);
    f->setEchoMode(QLineEdit::Password);
    f->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                           Qt::ImhSensitiveData);
    return f;
}

// Plain text so the paragraph is never read as markup.
QLabel* paragraph(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    style::makeLook(l, "body");
    return l;
}

}  // namespace

// Register entries that are not checks are derived: 10 transactions with 4 checks give "6 other
// register entries". Register entries and loan entries always use the plural wording, whatever the
// count.
QString BackupPage::countsLine(const DataCounts& c) {
    const QString dot = QStringLiteral(" · ");
    return plural(c.accounts, QStringLiteral("bank account")) + dot +
           plural(c.checks, QStringLiteral("check")) + dot +
           countText(c.transactions - c.checks) + QStringLiteral(" other register entries") +
           dot + plural(c.loans, QStringLiteral("loan")) + dot + countText(c.payments) +
           QStringLiteral(" loan entries") + dot + plural(c.contacts, QStringLiteral("contact"));
}

// A time that does not parse is shown exactly as stored. Otherwise it is converted to local time
// and written in US English month-abbreviation, day, year, 12-hour form.
QString BackupPage::localDateTime(const QString& iso) {
    const QDateTime t = parseBackupTime(iso);
    if (!t.isValid()) return iso;
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(t.toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm AP"));
}

BackupPage::BackupPage(QWidget* parent) : Page(QStringLiteral("backupPage"), parent) {
    QVBoxLayout* page = body();

    addHeading(QStringLiteral("Backup & Restore"), QStringLiteral("backupHeading"));

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("backupError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, this);
    notice_->setObjectName(QStringLiteral("backupNotice"));
    MessageArea::pair(error_, notice_);
    // One line kept for the messages, so the buttons below stay where the pointer is when a
    // message comes or goes.
    auto* messages = new MessageLine(this);
    messages->setObjectName(QStringLiteral("backupMessages"));
    messages->add(error_);
    messages->add(notice_);
    page->addWidget(messages);

    // Your data
    auto* data = new Card(QStringLiteral("Your data"), this);
    data->setObjectName(QStringLiteral("dataCard"));
    auto* dataRow = new QHBoxLayout;
    dataRow->setSpacing(16);
    counts_ = new QLabel(data);
    counts_->setObjectName(QStringLiteral("dataCounts"));
    counts_->setWordWrap(true);
    counts_->setTextFormat(Qt::PlainText);
    dataRow->addWidget(counts_, 1);
    auto* lastBox = new QVBoxLayout;
    lastBox->setSpacing(2);
    auto* lastTitle = new QLabel(QStringLiteral("Last backup"), data);
    style::makeMuted(lastTitle);
    lastTitle->setAlignment(Qt::AlignRight);
    lastBackup_ = new QLabel(data);
    lastBackup_->setObjectName(QStringLiteral("lastBackup"));
    lastBackup_->setTextFormat(Qt::PlainText);
    lastBackup_->setAlignment(Qt::AlignRight);
    lastBox->addWidget(lastTitle);
    lastBox->addWidget(lastBackup_);
    dataRow->addLayout(lastBox);
    data->body()->addLayout(dataRow);
    page->addWidget(data);

    // Back up
    auto* backup = new Card(QStringLiteral("Back up"), this);
    backup->setObjectName(QStringLiteral("backupCard"));
    backup->body()->addWidget(paragraph(
        QStringLiteral("Saves everything to one file: bank accounts, checks, register, loans, "
                       "escrow, contacts and settings. Account numbers are encrypted with a key "
                       "that is stored on this computer, so the backup includes that key, locked "
                       "with a passphrase you choose. That is what lets you restore on a different "
                       "computer."),
        backup));
    backupNow_ = new QPushButton(QStringLiteral("Back up now…"), backup);
    backupNow_->setObjectName(QStringLiteral("backupNow"));
    style::makePrimary(backupNow_);
    auto* nowRow = new QHBoxLayout;
    nowRow->addWidget(backupNow_);
    nowRow->addStretch(1);
    backup->body()->addLayout(nowRow);

    form_ = new QWidget(backup);
    form_->setObjectName(QStringLiteral("backupForm"));
    auto* formLay = new QVBoxLayout(form_);
    formLay->setContentsMargins(0, 0, 0, 0);
    formLay->setSpacing(10);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(16);
    passphrase_ = secretField(QStringLiteral("backupPassphrase"), form_);
    passphraseField_ = new FormField(QStringLiteral("Passphrase"), passphrase_, form_);
    // The rule under the field follows each keystroke; its line is kept so the form stays put.
    passphraseField_->reserveProblemLine(true);
    again_ = secretField(QStringLiteral("backupPassphraseAgain"), form_);
    auto* againField = new FormField(QStringLiteral("Type it again"), again_, form_);
    // The rule line under the first field must not squeeze it: both fields take the row's
    // height and keep their content at the top.
    for (FormField* f : {passphraseField_, againField}) {
        // The stretch is added only when the field's layout really is a QVBoxLayout; otherwise the
        // field is left as it is.
        if (auto* lay = qobject_cast<QVBoxLayout*>(f->layout())) lay->addStretch(1);
        fields->addWidget(f, 1);
    }
    formLay->addLayout(fields);
    auto* warning = new QLabel(form_);
    warning->setObjectName(QStringLiteral("passphraseNotice"));
    warning->setWordWrap(true);
    // Rich text so the <b> tag renders; the string is fixed, so no user text is parsed as markup.
    warning->setTextFormat(Qt::RichText);
    warning->setText(QStringLiteral(
        "<b>Write this passphrase down somewhere safe.</b> It cannot be recovered or "
        "reset. Without it the backup cannot be opened by anyone, including me."));
    style::makeLook(warning, "warning");
    formLay->addWidget(warning);
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(kSave, form_);
    save_->setObjectName(QStringLiteral("backupSave"));
    style::makePrimary(save_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), form_);
    cancel_->setObjectName(QStringLiteral("backupCancel"));
    style::makeSecondary(cancel_);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    formLay->addLayout(buttons);
    backup->body()->addWidget(form_);
    form_->hide();
    page->addWidget(backup);

    // Restore
    auto* restore = new Card(QStringLiteral("Restore"), this);
    restore->setObjectName(QStringLiteral("restoreCard"));
    restoreBox_ = new QWidget(restore);
    auto* restoreLay = new QVBoxLayout(restoreBox_);
    restoreLay->setContentsMargins(0, 0, 0, 0);
    restoreLay->setSpacing(10);
    restoreLay->addWidget(paragraph(
        QStringLiteral("Replaces everything in the app with the contents of a backup file. Your "
                       "current data is saved to a safety backup first, and the app restarts to "
                       "finish."),
        restoreBox_));
    chooseFile_ = new QPushButton(QStringLiteral("Choose a backup file…"), restoreBox_);
    chooseFile_->setObjectName(QStringLiteral("chooseBackupFile"));
    style::makeSecondary(chooseFile_);
    auto* chooseRow = new QHBoxLayout;
    chooseRow->addWidget(chooseFile_);
    chooseRow->addStretch(1);
    restoreLay->addLayout(chooseRow);

    fileBox_ = new QWidget(restoreBox_);
    fileBox_->setObjectName(QStringLiteral("backupFileBox"));
    auto* fileLay = new QVBoxLayout(fileBox_);
    fileLay->setContentsMargins(0, 0, 0, 0);
    fileLay->setSpacing(8);
    auto* fileFrame = new QFrame(fileBox_);
    fileFrame->setObjectName(QStringLiteral("backupFileFrame"));
    auto* frameLay = new QVBoxLayout(fileFrame);
    frameLay->setContentsMargins(10, 8, 10, 8);
    frameLay->setSpacing(2);
    filePath_ = new QLabel(fileFrame);
    filePath_->setObjectName(QStringLiteral("backupFilePath"));
    filePath_->setTextFormat(Qt::PlainText);
    filePath_->setWordWrap(true);
    // A long path breaks anywhere rather than widening the screen.
    filePath_->setMinimumWidth(1);
    filePath_->setFont(style::monospaceFont(-1));
    fileDetails_ = new QLabel(fileFrame);
    fileDetails_->setObjectName(QStringLiteral("backupFileDetails"));
    fileDetails_->setTextFormat(Qt::PlainText);
    fileDetails_->setWordWrap(true);
    style::makeMuted(fileDetails_);
    frameLay->addWidget(filePath_);
    frameLay->addWidget(fileDetails_);
    fileLay->addWidget(fileFrame);
    auto* restoreRow = new QHBoxLayout;
    restoreRow->setSpacing(12);
    restorePassphrase_ = secretField(QStringLiteral("restorePassphrase"), fileBox_);
    restoreRow->addWidget(
        new FormField(QStringLiteral("Passphrase for this backup"), restorePassphrase_, fileBox_),
        1);
    restore_ = new QPushButton(kRestore, fileBox_);
    restore_->setObjectName(QStringLiteral("restoreButton"));
    // Restore uses the danger style because it replaces all data.
    style::makeDanger(restore_, true);
    restoreRow->addWidget(restore_, 0, Qt::AlignBottom);
    fileLay->addLayout(restoreRow);
    restoreLay->addWidget(fileBox_);
    // The file box stays hidden until chooseFile reads a header successfully.
    fileBox_->hide();
    restore->body()->addWidget(restoreBox_);

    // Shown only by restoreFinished, in place of restoreBox_, once a restore is staged.
    restarting_ = new QLabel(QStringLiteral("Restarting…"), restore);
    restarting_->setObjectName(QStringLiteral("restarting"));
    restarting_->hide();
    restore->body()->addWidget(restarting_);
    page->addWidget(restore);

    auto* tip = new QLabel(
        QStringLiteral("Tip: keep backups somewhere other than this computer (a USB drive or cloud "
                       "folder). The files are encrypted, so that is safe."),
        this);
    tip->setObjectName(QStringLiteral("backupTip"));
    tip->setWordWrap(true);
    style::makeMuted(tip);
    page->addWidget(tip);
    page->addStretch(1);

    // A single confirm dialog is reused; askRestore sets its options and body anew each time.
    confirm_ = new ConfirmDialog(this);
    confirm_->setObjectName(QStringLiteral("confirmDialog"));

    connect(backupNow_, &QPushButton::clicked, this,
            guardedAction([this] { openForm(); }, QStringLiteral("Back up now")));
    connect(cancel_, &QPushButton::clicked, this,
            guardedAction([this] { closeForm(); }, QStringLiteral("Cancel backup")));
    connect(save_, &QPushButton::clicked, this,
            guardedAction([this] { startBackup(); }, QStringLiteral("Choose where to save")));
    connect(passphrase_, &QLineEdit::textChanged, this,
            guardedAction([this] { updatePassphraseProblem(); }, QStringLiteral("passphrase")));
    // Enter in the first field goes on to the second while that is empty, and otherwise makes
    // the backup, as Enter in the second does.
    connect(passphrase_, &QLineEdit::returnPressed, this,
            guardedAction(
                [this] {
                    if (again_->text().isEmpty())
                        again_->setFocus();
                    else if (save_->isEnabled())
                        startBackup();
                },
                QStringLiteral("passphrase")));
    connect(again_, &QLineEdit::returnPressed, this,
            guardedAction(
                [this] {
                    if (save_->isEnabled()) startBackup();
                },
                QStringLiteral("Choose where to save")));
    connect(chooseFile_, &QPushButton::clicked, this,
            guardedAction([this] { chooseFile(); }, QStringLiteral("Choose a backup file")));
    connect(restorePassphrase_, &QLineEdit::textChanged, this,
            guardedAction([this] { updateRestoreButton(); }, QStringLiteral("restore passphrase")));
    connect(restorePassphrase_, &QLineEdit::returnPressed, this,
            guardedAction(
                [this] {
                    if (restore_->isEnabled()) askRestore();
                },
                QStringLiteral("Restore")));
    connect(restore_, &QPushButton::clicked, this,
            guardedAction([this] { askRestore(); }, QStringLiteral("Restore")));
    // confirmed leads to startRestore, which closes the dialog itself before rechecking its
    // guards.
    connect(confirm_, &ConfirmDialog::confirmed, this,
            guardedAction([this] { startRestore(); }, QStringLiteral("Restore and restart")));
    connect(confirm_, &ConfirmDialog::cancelled, this,
            guardedAction([this] { confirm_->setOpen(false); }, QStringLiteral("Cancel restore")));

    // Neither a backup nor a restore can be made of data that could not be read.
    loadFailure_ = new LoadFailure(error_, this);
    // These four buttons are the write actions that loadFailure_ controls. refresh shows the
    // failure or clears it.
    loadFailure_->addWriteActions({backupNow_, save_, chooseFile_, restore_});
    // Starts disabled, because no file has been chosen yet.
    updateRestoreButton();
    // Fills the counts and the last-backup line once at construction. backupFinished refreshes
    // again after each saved backup.
    refresh();
}

// Work still running when the screen closes finishes on its own; its answer is dropped.
BackupPage::~BackupPage() = default;

// The form counts as open exactly while form_ is not hidden; openForm and closeForm toggle it.
bool BackupPage::formOpen() const { return !form_->isHidden(); }

void BackupPage::clearMessages() {
    error_->clear();
    notice_->clear();
}

void BackupPage::refresh() {
    try {
        // If dataCounts or getLastBackup throws, the labels keep their previous text and
        // loadFailure_ reports the error instead.
        counts_->setText(countsLine(dataCounts()));
        const std::optional<QString> last = getLastBackup();
        const bool old = lastBackupIsOld(last, appClock().nowUtc());
        lastBackup_->setText(last ? localDateTime(*last) : QStringLiteral("never"));
        // The "old" property and the amber colour follow lastBackupIsOld. That check also receives
        // nullopt when no backup was ever made.
        lastBackup_->setProperty("old", old);
        lastBackup_->setStyleSheet(
            style::textColorSheet(old ? style::color::amber : style::color::text, old));
        loadFailure_->clear();
    } catch (const std::exception& e) {
        loadFailure_->show(e, QStringLiteral("Your data"));
    }
}

void BackupPage::openForm() {
    form_->show();
    backupNow_->hide();
    passphrase_->setFocus();
}

void BackupPage::closeForm() {
    // Both passphrases are wiped on every close, including after a successful save.
    passphrase_->clear();
    again_->clear();
    form_->hide();
    backupNow_->show();
    // The focus was in the form; it goes to the button that starts the next backup.
    backupNow_->setFocus(Qt::OtherFocusReason);
}

void BackupPage::updatePassphraseProblem() {
    const QString text = passphrase_->text();
    // An empty field shows no rule while typing. startBackup still passes the empty text to
    // passphraseProblem, so an empty passphrase is refused there.
    const std::optional<QString> problem = text.isEmpty() ? std::nullopt : passphraseProblem(text);
    passphraseField_->setProblem(problem.value_or(QString()));
}

void BackupPage::setBusy(bool busy) {
    // busy_ is set before updateRestoreButton runs, which reads it.
    busy_ = busy;
    save_->setText(busy ? kWorking : kSave);
    save_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    backupNow_->setEnabled(!busy);
    // Choosing a file stays disabled once a restore is staged, even after busy clears.
    chooseFile_->setEnabled(!busy && !staged_);
    updateRestoreButton();
}

void BackupPage::updateRestoreButton() {
    // Enabled only when all four hold: not busy, nothing staged, a file chosen, and a non-empty
    // restore passphrase.
    restore_->setEnabled(!busy_ && !staged_ && file_ && !restorePassphrase_->text().isEmpty());
}

void BackupPage::startBackup() {
    // Guards against a second run while the first is still on the worker.
    if (busy_) return;
    clearMessages();
    const QString pass = passphrase_->text();
    // The passphrase rule is checked before the match, and the focus goes to whichever field is at
    // fault.
    if (const std::optional<QString> problem = passphraseProblem(pass)) {
        error_->setText(*problem);
        passphrase_->setFocus();
        return;
    }
    if (pass != again_->text()) {
        error_->setText(QStringLiteral("The two passphrases do not match"));
        again_->setFocus();
        return;
    }
    setBusy(true);
    // The worker gets only a copy of the passphrase and never touches widgets. Both std::exception
    // and any other throw become text, so a non-empty error means failure. Continuing with this
    // page as context runs the handler on its thread and drops it if the page is destroyed first.
    QtConcurrent::run([pass] {
        Outcome o;
        try {
            o.backup = makeBackup(pass);
        } catch (const std::exception& e) {
            o.error = failureMessage(e, QStringLiteral("start the backup"));
        } catch (...) {
            o.error = failureMessage(std::current_exception(), QStringLiteral("start the backup"));
        }
        return o;
    }).then(this, [this](const Outcome& o) {
        runGuarded(QStringLiteral("backup finished"), [&] { backupFinished(o); });
    });
}

void BackupPage::backupFinished(const Outcome& o) {
    // Busy clears before anything else, so the form is usable again whatever happens next.
    setBusy(false);
    if (!o.error.isEmpty()) {
        error_->setText(o.error);
        return;
    }
    try {
        const std::optional<QString> path = saveBackup(*o.backup);
        if (!path) {
            // Cancelled: the form stays as it was, and so does the button the user pressed.
            save_->setFocus(Qt::OtherFocusReason);
            return;
        }
        notice_->setText(QStringLiteral("Backup saved to ") + *path);
        // closeForm wipes the passphrases, and refresh picks up the new last-backup time.
        closeForm();
        refresh();
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("make the backup")));
    }
}

void BackupPage::chooseFile() {
    // Ignored while work runs or a restore is staged, matching the button's disabled state.
    if (busy_ || staged_) return;
    clearMessages();
    const std::optional<QString> path = chooseBackupFile();
    if (!path) return;
    try {
        // file_ is set only after peekBackup succeeds, and the restore passphrase is cleared,
        // because it belongs to the previous file.
        header_ = peekBackup(*path);
        file_ = *path;
        restorePassphrase_->clear();
        filePath_->setText(*path);
        // The size is rounded to whole KB: 1536 bytes gives 1.5, which llround makes 2 KB.
        fileDetails_->setText(QStringLiteral("Made ") + localDateTime(header_.created) +
                              QStringLiteral(" · Tallivo ") + header_.appVersion +
                              QStringLiteral(" · ") +
                              countText(std::llround(double(header_.dbBytes) / 1024.0)) +
                              QStringLiteral(" KB of data"));
        fileBox_->show();
        restorePassphrase_->setFocus();
    } catch (const std::exception& e) {
        // A failed read also drops any file chosen earlier, so Restore cannot act on a stale
        // choice.
        file_.reset();
        fileBox_->hide();
        error_->setText(failureMessage(e, QStringLiteral("open the backup file")));
    }
    // Runs on success, failure and every path between, so the Restore button always matches file_.
    updateRestoreButton();
}

void BackupPage::askRestore() {
    // Rechecks the button's own conditions, because Enter in the passphrase field also reaches
    // here.
    if (!restore_->isEnabled()) return;
    ConfirmOptions o;
    o.title = QStringLiteral("Replace all current data?");
    o.confirmLabel = QStringLiteral("Restore and restart");
    o.danger = true;
    // The body names the backup's creation time from the header read in chooseFile.
    o.body = {QStringLiteral("Everything in the app will be replaced by the backup made ") +
              localDateTime(header_.created) +
              QStringLiteral(". Anything entered since then will be gone from the app.")};
    confirm_->setOptions(o);
    // A fresh note label is built on every ask and passed to the dialog as its body widget.
    auto* grey =
        new QLabel(QStringLiteral("A safety backup of your current data is saved first "
                                  "(same passphrase), so this can be undone."));
    grey->setObjectName(QStringLiteral("confirmNote"));
    grey->setWordWrap(true);
    style::makeMuted(grey, false);
    confirm_->setBodyWidget(grey);
    confirm_->setOpen(true);
}

void BackupPage::startRestore() {
    // The dialog closes first, and the guards are checked again because state may have changed
    // while it was open.
    confirm_->setOpen(false);
    if (busy_ || staged_ || !file_) return;
    error_->clear();
    // The path and passphrase are copied out of the widgets before the worker starts.
    const QString path = *file_;
    const QString pass = restorePassphrase_->text();
    setBusy(true);
    QtConcurrent::run([path, pass] {
        Outcome o;
        try {
            // stageRestore's result is the path of the safety backup, which restoreFinished shows
            // in the notice.
            o.path = stageRestore(path, pass);
        } catch (const std::exception& e) {
            o.error = failureMessage(e, QStringLiteral("restore the backup"));
        } catch (...) {
            o.error = failureMessage(std::current_exception(), QStringLiteral("restore the backup"));
        }
        return o;
    }).then(this, [this](const Outcome& o) {
        runGuarded(QStringLiteral("restore finished"), [&] { restoreFinished(o); });
    });
}

void BackupPage::restoreFinished(const Outcome& o) {
    if (!o.error.isEmpty()) {
        // Nothing half-staged may survive to be swapped in at the next start.
        cancelRestore();
        setBusy(false);
        error_->setText(o.error);
        return;
    }
    // staged_ is set before setBusy, so choosing a file and restoring stay disabled from here on.
    staged_ = true;
    setBusy(false);
    notice_->setText(QStringLiteral("Your previous data was saved to ") + o.path +
                     QStringLiteral(". Restarting…"));
    restoreBox_->hide();
    restarting_->show();
    // The restart belongs to the application, not to this screen: leaving the screen in the
    // meantime must not leave the staged restore waiting for some later start.
    QTimer::singleShot(kRestartDelayMs, qApp, [] {
        runGuarded(QStringLiteral("restart after restore"), [] { restartApp(); });
    });
}

// The route request and navigator are not used; each call builds a new page.
QWidget* createBackupPage(const RouteRequest&, Navigator&) { return new BackupPage; }

}  // namespace tallivo
