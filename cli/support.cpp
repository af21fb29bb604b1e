// Output, options, files and passphrases shared by the commands; the help texts.

#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "cli/cli.h"
#include "core/crypto/primitives.h"
#include "core/format/dates.h"
#include "loans/calendar.h"
#include "core/platform/errors.h"

namespace tallivo::cli {

// Writes the text as UTF-8 and ends it with a newline; err below does the same on standard error,
// which keeps standard output for results alone.
void out(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void err(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

// Indents two spaces per level, so `--json` output reads as a multi-line document rather than one
// line.
void outJson(const json& j) { out(QString::fromStdString(j.dump(2))); }

QCommandLineOption jsonOption() {
    return QCommandLineOption(QStringLiteral("json"),
                              QStringLiteral("Print the result as JSON (amounts in cents)."));
}

QCommandLineOption passphraseFileOption() {
    return QCommandLineOption(
        QStringLiteral("passphrase-file"),
        QStringLiteral("Read the passphrase from FILE (one line; keep it chmod 600) instead of "
                       "standard input."),
        QStringLiteral("FILE"));
}

// An option given with an empty value counts as missing, so "--account=" fails with "Missing
// --account" just as leaving it out does.
QString required(const QCommandLineParser& p, const QString& name) {
    const QString v = p.value(name);
    if (!p.isSet(name) || v.isEmpty()) throw UsageError(QStringLiteral("Missing --") + name);
    return v;
}

// The fallback applies only when the option is absent and is checked like a typed value. The value
// is returned as given, not reformatted.
QString checkedDate(const QCommandLineParser& p, const QString& name, const QString& fallback) {
    const QString v = p.isSet(name) ? p.value(name) : fallback;
    if (!parseIsoDate(v))
        throw UsageError(QStringLiteral("--") + name +
                         QStringLiteral(" must be a date like 2025-03-15"));
    return v;
}

// QSaveFile writes beside the target and replaces it only on commit, so any failure leaves an
// existing file untouched. The owner-only permission is set before a byte is written. The chain
// stops at the first failure, and its errorString goes into the message.
void writeFile(const QString& path, const QByteArray& bytes, bool privately) {
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (!opened ||
        (privately &&
         !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw UserError(QStringLiteral("Could not write ") + QDir::toNativeSeparators(path) +
                        QStringLiteral(": ") + file.errorString());
}

namespace {

/// A passphrase is one line; a file or pipe may end it with a line ending, which is not part
/// of it.
QString passphraseFromBytes(QByteArray& bytes, const QString& source) {
    QString text = QString::fromUtf8(bytes);
    // The raw bytes are wiped as soon as the text holds a copy.
    crypto::wipe(bytes);
    // Only one trailing line ending is dropped, "\n" first and then "\r": "secret\r\n" becomes
    // "secret". "a\n\n" becomes "a\n", which still holds a newline and is refused.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
    if (text.contains(QLatin1Char('\n')))
        throw UserError(source + QStringLiteral(" must hold the passphrase on one line"));
    return text;
}

/// Reads one line from the terminal without echoing it.
QString askTerminal(const QString& prompt) {
    // The prompt goes to standard error, and the flush makes it appear before the read blocks.
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios old{};
    // tcgetattr fails when standard input is not a terminal, and then echo is left as it is.
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops any input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    // Reads to the newline or end of input; the newline itself is not kept.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        line.append(static_cast<char>(c));
    // The terminal is restored before passphraseFromBytes, which can throw.
    if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the line is ended here.
    std::fputc('\n', stderr);
    return passphraseFromBytes(line, QStringLiteral("The passphrase"));
}

}  // namespace

// Sources in order: --passphrase-file, then an interactive terminal, then piped standard input.
QString readPassphrase(const QCommandLineParser& p, bool confirm, const QString& prompt) {
    constexpr qint64 kMaxBytes = 64 * 1024;  // a passphrase, not a file read by mistake
    if (p.isSet(QStringLiteral("passphrase-file"))) {
        const QString path = p.value(QStringLiteral("passphrase-file"));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                            f.errorString());
        // Loose permissions only draw a warning; the file is still used.
        if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            err(QStringLiteral("Warning: other users can read ") + path +
                QStringLiteral("; chmod 600 it."));
        // One byte past the limit is read so that an oversized file shows as size 65537 and is
        // refused, rather than silently cut at 65536.
        QByteArray bytes = f.read(kMaxBytes + 1);
        if (bytes.size() > kMaxBytes)
            throw UserError(path + QStringLiteral(" is too large to be a passphrase file"));
        return passphraseFromBytes(bytes, path);
    }
    if (isatty(STDIN_FILENO)) {
        const QString first = askTerminal(prompt);
        // The second prompt comes only when confirm is set and the first answer is not empty; an
        // empty passphrase is returned unconfirmed.
        if (confirm && !first.isEmpty() && askTerminal(QStringLiteral("Type it again: ")) != first)
            throw UserError(QStringLiteral("The two passphrases do not match"));
        return first;
    }
    QFile in;
    // If standard input cannot be opened, the empty string is returned and it is up to the caller
    // to reject it.
    if (!in.open(stdin, QIODevice::ReadOnly)) return QString();
    QByteArray bytes = in.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        throw UserError(QStringLiteral("Standard input is too large to be a passphrase"));
    return passphraseFromBytes(bytes, QStringLiteral("Standard input"));
}

// Shared by every command's help and by the overview, so the codes are listed in one place.
QString exitCodesText() {
    return QStringLiteral(
        "Exit codes:\n"
        "  0  done\n"
        "  1  any other failure (the message says which)\n"
        "  2  wrong use: unknown command or option, missing or malformed value, a passphrase\n"
        "     given as an argument\n"
        "  3  the data folder is in use by the Tallivo window or another tallivo-cli command\n"
        "  4  the keychain cannot be reached, is locked, or lacks the key of the account numbers\n"
        "  5  wrong passphrase, or the backup file is damaged or not a Tallivo backup\n"
        "  6  nothing to do (print-queue with no queued checks, statements with no active loan)\n"
        "  7  no Tallivo data in the data folder (nothing was created there)");
}

// Options are laid out with their names padded to 26 characters: "--passphrase-file FILE" is 22,
// gets four spaces, then one more before its description. Longer names are not cut and push their
// description right.
QString helpText(const Command& c) {
    QString text = QStringLiteral("Usage: tallivo-cli ") + c.name + QLatin1Char(' ') +
                   c.synopsis + QStringLiteral("\n") + c.summary + QStringLiteral("\n");
    if (!c.options.isEmpty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const QCommandLineOption& o : c.options) {
            // Every name of an option is shown, e.g. names "o" and "out" give "--o, --out".
            QString names = QStringLiteral("--") + o.names().join(QStringLiteral(", --"));
            if (!o.valueName().isEmpty()) names += QLatin1Char(' ') + o.valueName();
            text += QStringLiteral("  ") + names.leftJustified(26) + QLatin1Char(' ') +
                    o.description() + QLatin1Char('\n');
        }
    }
    // The --help line is typed out in the same column layout, as it is not among c.options.
    text += QStringLiteral("  --help                     Show this help.\n\n") + exitCodesText();
    return text;
}

// This order is the order the overview lists the commands in.
QList<Command> commands() {
    return {accountsCommand(),   queueCommand(),      printQueueCommand(), testCheckCommand(),
            registerCommand(),   positivePayCommand(), positivePayLayoutCommand(),
            statementsCommand(), receiptsCommand(),   loanCommand(),       backupCommand(),
            verifyBackupCommand()};
}

QString overviewText() {
    QString text = QStringLiteral(
        "Usage: tallivo-cli COMMAND [options]   (tallivo-cli COMMAND --help)\n\nCommands:\n");
    for (const Command& c : commands())
        text += QStringLiteral("  ") + c.name + QLatin1Char(' ') + c.synopsis + QLatin1Char('\n');
    text += QStringLiteral(
                "\nData folder and keychain are those of the app (TALLIVO_CONFIG_DIR is "
                "honoured).\n\n") +
            exitCodesText();
    return text;
}

}  // namespace tallivo::cli
