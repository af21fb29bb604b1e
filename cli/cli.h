#pragma once

// What every tallivo-cli command shares: its description, the exit codes, the start-up that
// finds the data folder as the app does, and output helpers.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallivo::cli {

using json = nlohmann::ordered_json;

/// The exit status of tallivo-cli. Documented in --help, the README and the manual page; a
/// scheduler tells one cause from another by it.
enum ExitCode : int {
    kOk = 0,
    kFailure = 1,          ///< any other failure (a refusal, an unreadable file, the database)
    kUsage = 2,            ///< a wrong invocation, a passphrase given as an argument
    kDataFolderInUse = 3,  ///< the window or another command has the data folder open
    kKeychain = 4,         ///< the credential store cannot be reached, is locked or lacks the key
    kBadBackup = 5,        ///< wrong passphrase, or the backup file is damaged or not a backup
    kNothingToDo = 6,      ///< e.g. print-queue with an empty queue
    kNoData = 7,           ///< the data folder holds no Tallivo database
};

/// The exit codes as --help and the manual page list them.
QString exitCodesText();

/// A failure with its exit code; what() is the message for the user.
struct Failure : std::runtime_error {
    Failure(int code, const QString& message)
        : std::runtime_error(message.toStdString()), code(code) {}
    int code;
};

/// A wrong invocation: the message, then the command's usage, exit status 2.
struct UsageError : Failure {
    explicit UsageError(const QString& m) : Failure(kUsage, m) {}
};

/// What a command needs before it runs.
enum class DataAccess {
    None,   ///< no data folder (verify-backup)
    Read,   ///< reads the database; refuses a folder without one
    Write,  ///< also holds the data folder's lock while it runs
};

struct Command {
    QString name;
    QString synopsis;  ///< after "tallivo-cli <name> "
    QString summary;   ///< what it does, a few lines
    QList<QCommandLineOption> options;
    QStringList positional;  ///< names of required arguments
    DataAccess access = DataAccess::Read;
    bool needsKeychain = false;
    QString what;  ///< the action in the user's words after "Couldn't " ("print the checks")
    std::function<int(const QCommandLineParser&)> run;
};

/// Every command, in the order --help lists them.
QList<Command> commands();

// The commands, one file each.
Command accountsCommand();
Command queueCommand();
Command printQueueCommand();
Command testCheckCommand();
Command registerCommand();
Command positivePayCommand();
Command positivePayLayoutCommand();
Command statementsCommand();
Command receiptsCommand();
Command loanCommand();
Command backupCommand();
Command verifyBackupCommand();

/// The command's help: usage line, summary, options, exit codes.
QString helpText(const Command& c);
/// The overview of all commands (tallivo-cli --help).
QString overviewText();

/// Sets up the data folder, the database and the keychain as `c` needs them, in this order:
/// the data folder as the app finds it; the lock for a writing command (or while a restore is
/// waiting); an interrupted or staged restore finished (or refused) before the database is
/// touched; a folder without a database refused; the keychain reached when needed. Throws
/// Failure with the code of the cause. Lives until the command ends.
class Session {
public:
    explicit Session(const Command& c);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// The data folder (empty for DataAccess::None before it was looked up).
    static QString dataFolder();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Appends a technical text to the developer log (tallivo.log in the data folder), as the
/// window does; never throws.
void logDetails(const QString& where, const QString& what);

// Output.
void out(const QString& text);
void err(const QString& text);
void outJson(const json& j);
inline std::string s(const QString& q) { return q.toStdString(); }

// Options and arguments.
QCommandLineOption jsonOption();
QString required(const QCommandLineParser& p, const QString& name);
QString checkedDate(const QCommandLineParser& p, const QString& name, const QString& fallback);
/// Writes a file whole (atomically); `privately` makes it 0600 (documents with account numbers).
void writeFile(const QString& path, const QByteArray& bytes, bool privately = false);

/// A passphrase from --passphrase-file FILE or standard input (asked without echo on a
/// terminal, twice when `confirm`). Empty when none was given.
QString readPassphrase(const QCommandLineParser& p, bool confirm, const QString& prompt);
QCommandLineOption passphraseFileOption();

}  // namespace tallivo::cli
