/*
 * Makes a backup through the backup screen's own preparation and save steps, and can then prune
 * older backups in the target folder. It also checks an existing backup file. runBackup installs
 * services whose save dialog is FolderSaveDialogs, so the save question in saveBackup is answered
 * with the --to folder. runVerify reads and prints the header first, then asks for a passphrase
 * and reads the file again from the start. A damaged file or a wrong passphrase in verify exits
 * with code 5; other refusals are UserError.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

#include "cli/cli.h"
#include "core/backup/backup_file.h"
#include "core/backup/backup_workflow.h"
#include "core/crypto/primitives.h"
#include "core/db/db.h"
#include "core/platform/errors.h"
#include "core/platform/file_dialogs.h"
#include "core/platform/services.h"

namespace tallivo::cli {

namespace {

/// The save dialog of the backup screen, answered with the name it proposes inside the folder
/// given on the command line, so the file is named and recorded exactly as a backup the user
/// saved there.
class FolderSaveDialogs final : public FileDialogs {
public:
    explicit FolderSaveDialogs(QString folder) : folder_(std::move(folder)) {}
    // Nothing in the backup path needs to open a file, so any such question is answered as if
    // cancelled.
    std::optional<QString> openFile(const QString&, const QString&) override {
        return std::nullopt;
    }
    // The proposed name is kept as it is and only placed inside the folder, so the file is named
    // as one saved from the screen would be.
    std::optional<QString> saveFile(const QString&, const QString& proposedName,
                                    const QString&) override {
        return QDir(folder_).filePath(proposedName);
    }

private:
    QString folder_;
};

/// Backups this command and the backup screen name, and nothing else.
bool isBackupName(const QString& name) {
    // Anchored at both ends, so a renamed copy or another extension never matches; only these
    // names count toward --keep or are removed.
    static const QRegularExpression re(
        QStringLiteral("^Tallivo-backup-\\d{4}-\\d{2}-\\d{2}\\.tvobak$"));
    return re.match(name).hasMatch();
}

QString localTime(const QString& iso) {
    const QDateTime t = parseBackupTime(iso);
    // A timestamp the parser cannot read is shown as written rather than dropped.
    if (!t.isValid()) return iso;
    return QLocale(QLocale::English)
        .toString(t.toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm AP"));
}

int runBackup(const QCommandLineParser& p) {
    const QString dir = required(p, QStringLiteral("to"));
    // Zero means no pruning. A given value must parse as a whole number of at least 1, so "--keep
    // 0" or "--keep two" is a usage error with exit 2.
    int keep = 0;
    if (p.isSet(QStringLiteral("keep"))) {
        bool ok = false;
        keep = p.value(QStringLiteral("keep")).toInt(&ok);
        if (!ok || keep < 1)
            throw UsageError(QStringLiteral("--keep must be a whole number of at least 1"));
    }
    if (!QFileInfo(dir).isDir()) throw UserError(QStringLiteral("No such folder: ") + dir);
    // On a terminal it is asked twice (confirm is true), so a typing slip cannot lock the backup
    // with an unknown passphrase.
    QString pass = readPassphrase(p, true, QStringLiteral("Passphrase: "));
    if (pass.isEmpty())
        throw UserError(
            QStringLiteral("A passphrase is required (from --passphrase-file FILE or "
                           "standard input)"));
    if (const std::optional<QString> problem = passphraseProblem(pass)) throw UserError(*problem);

    const std::shared_ptr<PreparedBackup> backup = makeBackup(pass);
    const qint64 bytes = backup->size();
    // The passphrase is overwritten with spaces once the backup is prepared, before anything is
    // saved.
    pass.fill(QLatin1Char(' '));
    FolderSaveDialogs dialogs(QFileInfo(dir).absoluteFilePath());
    Services withFolder = services();
    withFolder.dialogs = &dialogs;
    // From here on, the save dialog of the installed services answers with the --to folder.
    installServices(withFolder);
    // The screen's own save step: the proposed name, the file replaced whole, last_backup set.
    const std::optional<QString> path = saveBackup(*backup);
    // No path means no file was written. That is reported as a refusal, and no pruning happens.
    if (!path) throw UserError(QStringLiteral("The backup was not saved"));

    QStringList removed, failed;
    if (keep > 0) {
        QStringList names;
        for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
            if (isBackupName(n)) names << n;
        // Names carry their yyyy-mm-dd part in the same place, so descending name order is newest
        // first. With --keep 2 and three matching files, only the file at index 2, the oldest, is
        // removed.
        std::sort(names.begin(), names.end(), std::greater<>());  // the date in the name
        // A failed removal is collected rather than stopping the loop, so the remaining older
        // files are still tried.
        for (qsizetype i = keep; i < names.size(); ++i) {
            if (QFile::remove(QDir(dir).filePath(names[i])))
                removed << names[i];
            else
                failed << names[i];
        }
    }
    if (p.isSet(QStringLiteral("json"))) {
        // lastBackup is read back after saving, so it shows what the save step recorded.
        json r = {{"file", s(*path)},
                  {"bytes", bytes},
                  {"lastBackup", s(getLastBackup().value_or(QString()))},
                  {"removed", json::array()}};
        for (const QString& n : removed) r["removed"].push_back(s(n));
        outJson(r);
    } else {
        out(QStringLiteral("Backup saved to ") + *path);
        for (const QString& n : removed) out(QStringLiteral("Removed older backup ") + n);
    }
    // This is thrown only after the report is printed, so the saved path and the removed names are
    // shown even though the exit status is a failure.
    if (!failed.isEmpty())
        throw UserError(QStringLiteral("The backup was saved, but these older backups could not "
                                       "be removed: ") +
                        failed.join(QStringLiteral(", ")));
    return kOk;
}

int runVerify(const QCommandLineParser& p) {
    const QString path = p.positionalArguments().value(0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                        f.errorString());
    BackupHeader h;
    try {
        h = readBackupHeader(f).header;
    } catch (const UserError& e) {
        throw Failure(kBadBackup, e.message());
    }
    const bool asJson = p.isSet(QStringLiteral("json"));
    if (!asJson) {
        out(QStringLiteral("File\t") + QFileInfo(path).absoluteFilePath());
        out(QStringLiteral("Made\t") + h.created + QStringLiteral(" (") + localTime(h.created) +
            QStringLiteral(" local time)"));
        out(QStringLiteral("By\t") + h.app + QLatin1Char(' ') + h.appVersion +
            QStringLiteral(", format ") + QString::number(h.format));
        out(QStringLiteral("Database\tversion ") + QString::number(h.schemaVersion) +
            QStringLiteral(", ") + QString::number(h.dbBytes) + QStringLiteral(" bytes (") +
            QString::number(qRound64(h.dbBytes / 1024.0)) + QStringLiteral(" KB)"));
        out(QStringLiteral("Locked with\t") + h.kdfName + QStringLiteral(" (") +
            QString::number(h.iterations) + QStringLiteral(" iterations), ") + h.cipherName);
        // Flushed so that the header lines are out before the passphrase is read.
        std::fflush(stdout);
    }
    QString pass =
        readPassphrase(p, false, QStringLiteral("Passphrase for this backup (Enter to skip): "));
    json r = {{"file", s(QFileInfo(path).absoluteFilePath())}, {"header", h.json}};
    // An empty passphrase ends with success after the header alone. In JSON, "opens" is null,
    // meaning untested rather than failed.
    if (pass.isEmpty()) {
        r["passphraseGiven"] = false;
        r["opens"] = nullptr;
        if (asJson)
            outJson(r);
        else
            out(QStringLiteral("No passphrase given: only the header was read."));
        return kOk;
    }
    r["passphraseGiven"] = true;
    // Reading the header moved the file position, and openBackup reads from the beginning, hence
    // the seek to zero.
    try {
        // Decrypted a piece at a time and checked as it passes; the database goes nowhere.
        if (!f.seek(0))
            throw UserError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                            f.errorString());
        OpenedBackupKey opened = openBackup(f, pass, nullptr);
        pass.fill(QLatin1Char(' '));
        // Once opening succeeds, the passphrase and the recovered key are overwritten; the key is
        // not used for anything else.
        opened.keyHex.fill(QLatin1Char('0'));
    } catch (const UserError& e) {
        // The passphrase is also wiped on failure. JSON output still gets its record, with opens
        // false and the error text, before exit code 5.
        pass.fill(QLatin1Char(' '));
        r["opens"] = false;
        r["error"] = e.what();
        if (asJson) outJson(r);
        throw Failure(kBadBackup, e.message());
    }
    r["opens"] = true;
    if (asJson)
        outJson(r);
    else
        out(QStringLiteral(
            "Opens with this passphrase: the key and the database inside check out."));
    return kOk;
}

}  // namespace

// The backup command holds the data folder's lock as a writing command and needs the keychain.
Command backupCommand() {
    return {QStringLiteral("backup"),
            QStringLiteral("--to DIR [--keep N] [--passphrase-file FILE] [--json]"),
            QStringLiteral(
                "  A backup file of all data in DIR, named as the backup screen names it\n"
                "  (Tallivo-backup-yyyy-mm-dd.tvobak, UTC date; the same day's file is replaced),\n"
                "  and recorded as the last backup. The passphrase is read from FILE, or from\n"
                "  standard input, never from an argument. --keep N then removes all but the\n"
                "  newest N Tallivo-backup-*.tvobak files in DIR; nothing else there is touched.\n"
                "  Needs the keychain; waits for no open window."),
            {QCommandLineOption(QStringLiteral("to"), QStringLiteral("The folder to save into."),
                                QStringLiteral("DIR")),
             QCommandLineOption(QStringLiteral("keep"),
                                QStringLiteral("Keep only the newest N backups in DIR."),
                                QStringLiteral("N")),
             passphraseFileOption(), jsonOption()},
            {},
            DataAccess::Write,
            true,
            QStringLiteral("make the backup"),
            runBackup};
}

// With DataAccess::None, no data folder is set up, so any backup file can be checked even where
// there is no database.
Command verifyBackupCommand() {
    return {QStringLiteral("verify-backup"),
            QStringLiteral("FILE [--passphrase-file FILE2] [--json]"),
            QStringLiteral(
                "  The backup's header; given the passphrase (from FILE2 or standard input),\n"
                "  whether it opens: decrypted and checked in pieces, nothing written anywhere."),
            {passphraseFileOption(), jsonOption()},
            {QStringLiteral("FILE")},
            DataAccess::None,
            false,
            QStringLiteral("check the backup"),
            runVerify};
}

}  // namespace tallivo::cli
