// tallivo-cli: the operations of the screens for scheduled runs (cron, systemd timers, launchd),
// calling the very same functions, so what it writes is what the screens write.

#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "checks/paper_config.h"
#include "core/backup/backup_file.h"
#include "core/backup/backup_workflow.h"
#include "core/crypto/primitives.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "host/app_paths_impl.h"
#include "host/data_folder_lock.h"
#include "host/host_commands_impl.h"
#include "host/keychain_store.h"
#include "loans/calendar.h"
#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"
#include "loans/receipt.h"
#include "loans/receipt_document.h"
#include "loans/statement_document.h"

namespace tallivo {

#ifdef TALLIVO_CLI_FAKE_KEYCHAIN
/// The test build's stand-in for the system keychain (tests/cli/fake_keychain).
CredentialStore& fakeKeychain();
#endif

namespace {

using json = nlohmann::ordered_json;

const QString kNoPassphraseArgument = QStringLiteral(
    "A passphrase is never taken from the command line; use --passphrase-file FILE or standard "
    "input.");

/// A wrong invocation: the message, then the command's usage, exit status 2.
struct UsageError : std::runtime_error {
    explicit UsageError(const QString& m) : std::runtime_error(m.toStdString()) {}
};

struct Args {
    std::map<QString, QString> values;
    std::set<QString> flags;
    QStringList positional;
    bool has(const QString& f) const { return flags.count(f) > 0; }
    std::optional<QString> value(const QString& k) const {
        auto it = values.find(k);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    QString required(const QString& k) const {
        auto v = value(k);
        if (!v || v->isEmpty()) throw UsageError(QStringLiteral("Missing --") + k);
        return *v;
    }
};

struct Command {
    QString name;
    QString usage;
    QStringList valueOptions;
    QStringList flagOptions;
    int positional = 0;
    bool needsKeychain = false;
    std::function<int(const Args&)> run;
};

void out(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}
void err(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}
void outJson(const json& j) { out(QString::fromStdString(j.dump(2))); }
std::string s(const QString& q) { return q.toStdString(); }

/// Standing in for the keychain in commands that never need an account number: any use is a
/// fault of this program, reported rather than answered with a key made up on the spot.
class NoCredentialStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString&) override { refuse(); }
    void write(const QString&, const QString&) override { refuse(); }
    void remove(const QString&) override { refuse(); }

private:
    [[noreturn]] static void refuse() {
        throw CredentialError(QStringLiteral("This command does not use the keychain"));
    }
};

QString checkedDate(const Args& a, const QString& key, const QString& fallback) {
    const QString v = a.value(key).value_or(fallback);
    if (!parseIsoDate(v))
        throw UsageError(QStringLiteral("--") + key +
                         QStringLiteral(" must be a date like 2025-03-15"));
    return v;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw UserError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") +
                        file.errorString());
}

void writePdf(PdfDocument& doc, const QString& path) { writeFile(path, doc.toBytes()); }

Account accountNamed(const QString& name) {
    for (const Account& a : listAccounts(true))
        if (a.name == name) return a;
    throw UserError(QStringLiteral("No account named ") + name);
}

std::int64_t loanIdFrom(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("L-"), Qt::CaseInsensitive)) t = t.mid(2);
    bool ok = false;
    const qint64 id = t.toLongLong(&ok);
    if (!ok || id <= 0) throw UsageError(QStringLiteral("Not a loan number: ") + text);
    return id;
}

LoanBundle bundleFor(const QString& text) {
    const std::int64_t id = loanIdFrom(text);
    std::optional<LoanBundle> b = loadLoanBundle(id);
    if (!b) throw UserError(QStringLiteral("No loan ") + loanNumber(id));
    return *b;
}

/// The lender as the statements and receipts screens require it.
LenderProfile lenderForPrinting() {
    LenderProfile lender = loadLender();
    if (!lender.isSet()) throw UserError(QStringLiteral("Set your name under \"From\" first"));
    return lender;
}

/// Reaching the keychain before any work starts, so a scheduled run without a session fails
/// with a message that says what to do instead of half-way through.
void requireKeychain() {
    try {
        services().host->masterKey();
    } catch (const std::exception& e) {
        throw UserError(QStringLiteral("The keychain could not be reached (") +
                        QString::fromUtf8(e.what()) +
                        QStringLiteral("). This command needs the key kept there that unlocks "
                                       "the account numbers: run it inside your desktop session "
                                       "(a systemd user timer or a launchd agent), not from a "
                                       "plain cron job."));
    }
}

// --- the data folder's lock, passphrases, backup folders ---

/// Long enough for a window that is on its way out (a restart after a restore) or another
/// scheduled command to finish; short enough that a run never hangs on an open window.
constexpr int kLockWaitMs = 3000;

const QString kDataFolderBusy = QStringLiteral(
    "Tallivo has this data folder open (the window, or another tallivo-cli command that "
    "writes), so this command, which writes to it, did not run. Close the window or let the "
    "other command finish, then run it again.");

/// Held while a command writes, so it never writes alongside the window; commands that only
/// read never take it.
std::unique_ptr<DataFolderLock> holdDataFolder() {
    auto lock = std::make_unique<DataFolderLock>(services().paths->configDir());
    if (!lock->tryLock(kLockWaitMs)) throw UserError(kDataFolderBusy);
    return lock;
}

/// A passphrase is one line; a file or pipe may end it with a line ending, which is not part
/// of it.
QString passphraseFromBytes(QByteArray& bytes, const QString& source) {
    QString text = QString::fromUtf8(bytes);
    crypto::wipe(bytes);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
    if (text.contains(QLatin1Char('\n')))
        throw UserError(source + QStringLiteral(" must hold the passphrase on one line"));
    return text;
}

/// Reads one line from the terminal without echoing it.
QString askTerminal(const QString& prompt) {
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    termios old{};
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        line.append(static_cast<char>(c));
    if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fputc('\n', stderr);
    return passphraseFromBytes(line, QStringLiteral("The passphrase"));
}

/// The passphrase from --passphrase-file or standard input (asked for without echo on a
/// terminal; `confirm` asks twice there, as the backup form does). Empty when none was given.
QString readPassphrase(const Args& a, bool confirm, const QString& prompt) {
    constexpr qint64 kMaxBytes = 64 * 1024;  // a passphrase, not a file read by mistake
    if (auto path = a.value("passphrase-file")) {
        QFile f(*path);
        if (!f.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Could not read ") + *path + QStringLiteral(": ") +
                            f.errorString());
        if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            err(QStringLiteral("Warning: other users can read ") + *path +
                QStringLiteral("; chmod 600 it."));
        QByteArray bytes = f.read(kMaxBytes + 1);
        if (bytes.size() > kMaxBytes)
            throw UserError(*path + QStringLiteral(" is too large to be a passphrase file"));
        return passphraseFromBytes(bytes, *path);
    }
    if (isatty(STDIN_FILENO)) {
        const QString first = askTerminal(prompt);
        if (confirm && !first.isEmpty() && askTerminal(QStringLiteral("Type it again: ")) != first)
            throw UserError(QStringLiteral("The two passphrases do not match"));
        return first;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return QString();
    QByteArray bytes = in.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes)
        throw UserError(QStringLiteral("Standard input is too large to be a passphrase"));
    return passphraseFromBytes(bytes, QStringLiteral("Standard input"));
}

/// The save dialog of the backup screen, answered with the name it proposes inside the folder
/// given on the command line, so the file is named and recorded exactly as a backup the user
/// saved there.
class FolderSaveDialogs final : public FileDialogs {
public:
    explicit FolderSaveDialogs(QString folder) : folder_(std::move(folder)) {}
    std::optional<QString> openFile(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> saveFile(const QString&, const QString& proposedName,
                                    const QString&) override {
        if (folder_.isEmpty()) return std::nullopt;
        return QDir(folder_).filePath(proposedName);
    }

private:
    QString folder_;
};

/// Backups this command and the backup screen name, and nothing else.
bool isBackupName(const QString& name) {
    static const QRegularExpression re(
        QStringLiteral("^Tallivo-backup-\\d{4}-\\d{2}-\\d{2}\\.tvobak$"));
    return re.match(name).hasMatch();
}

QString localTime(const QString& iso) {
    const QDateTime t = parseBackupTime(iso);
    if (!t.isValid()) return iso;
    return QLocale(QLocale::English)
        .toString(t.toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm AP"));
}

QString pdfName(const QString& dir, const QString& base) {
    return QDir(dir).filePath(safeBaseName(base) + QLatin1Char('-') +
                              QString::number(QDateTime::currentMSecsSinceEpoch()) +
                              QStringLiteral(".pdf"));
}

// --- commands ---

int cmdAccounts(const Args& a) {
    json list = json::array();
    const QList<Account> accounts = listAccounts(true);
    for (const Account& acc : accounts) {
        const Cents balance = accountBalance(acc.id);
        if (a.has("json")) {
            list.push_back({{"id", acc.id},
                            {"name", s(acc.name)},
                            {"type", s(acc.account_type)},
                            {"holder", s(acc.holder_name)},
                            {"bank", s(acc.bank_name)},
                            {"routing", s(acc.routing_number)},
                            {"accountLast4", s(acc.account_last4)},
                            {"nextCheckNumber", acc.next_check_number},
                            {"balanceCents", balance},
                            {"balance", s(formatMoney(balance))},
                            {"default", acc.is_default},
                            {"active", acc.is_active}});
        } else {
            out(QStringLiteral("%1\t%2\t%3\t••••%4\tnext #%5\t%6%7%8")
                    .arg(acc.name, acc.bank_name, acc.routing_number, acc.account_last4)
                    .arg(acc.next_check_number)
                    .arg(formatMoney(balance))
                    .arg(acc.is_default ? QStringLiteral("\tdefault") : QString())
                    .arg(acc.is_active ? QString() : QStringLiteral("\tinactive")));
        }
    }
    if (a.has("json"))
        outJson(list);
    else if (accounts.isEmpty())
        out(QStringLiteral("No accounts"));
    return 0;
}

QList<Transaction> queued(const std::optional<QString>& accountName) {
    TransactionFilters f;
    f.status = EntryStatus::Queued;
    if (accountName) f.accountId = accountNamed(*accountName).id;
    return queueOrder(listTransactions(f));
}

int cmdQueue(const Args& a) {
    const QList<Transaction> q = queued(a.value("account"));
    const QList<Account> accounts = listAccounts(true);
    auto nameOf = [&](qint64 id) {
        for (const Account& acc : accounts)
            if (acc.id == id) return acc.name;
        return QStringLiteral("Unknown");
    };
    json list = json::array();
    for (const Transaction& t : q) {
        if (a.has("json")) {
            list.push_back({{"id", t.id},
                            {"checkNumber", t.check_number ? json(*t.check_number) : json(nullptr)},
                            {"account", s(nameOf(t.account_id))},
                            {"date", s(t.date)},
                            {"payee", s(t.payee)},
                            {"memo", s(t.memo)},
                            {"amountCents", t.amount_cents},
                            {"amount", s(formatMoney(t.amount_cents))}});
        } else {
            out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                    .arg(t.check_number ? QString::number(*t.check_number) : QString(),
                         nameOf(t.account_id), t.date, t.payee, t.memo,
                         formatMoney(t.amount_cents)));
        }
    }
    if (a.has("json"))
        outJson(list);
    else if (q.isEmpty())
        out(QStringLiteral("No checks in the print queue"));
    return 0;
}

QString csvField(const QString& v) {
    QString t = v;
    // A spreadsheet would run a leading =, +, - or @ as a formula.
    if (!t.isEmpty() && QStringLiteral("=+-@").contains(t[0])) t.prepend(QLatin1Char('\''));
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) ||
        t.contains(QLatin1Char('\n')))
        t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
            QLatin1Char('"');
    return t;
}

/// Plain decimal for spreadsheets: no grouping commas inside a comma-separated file.
QString csvAmount(Cents c) {
    const Cents m = c < 0 ? -c : c;
    return (c < 0 ? QStringLiteral("-") : QString()) + QString::number(m / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(m % 100, 2, 10, QLatin1Char('0'));
}

int cmdRegister(const Args& a) {
    const Account acc = accountNamed(a.required("account"));
    const QString from = checkedDate(a, "from", QStringLiteral("0001-01-01"));
    const QString to = checkedDate(a, "to", QStringLiteral("9999-12-31"));
    TransactionFilters f;
    f.accountId = acc.id;
    const QList<Transaction> rows = listTransactions(f);
    // Balances run over the whole register, so a window of dates shows the true balances.
    const QList<Cents> balances = runningBalances(rows, acc.opening_balance_cents);
    json list = json::array();
    QStringList csv{QStringLiteral("date,type,number,payee,memo,category,status,amount,balance")};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Transaction& t = rows[i];
        if (t.date < from || t.date > to) continue;
        const QString number = t.check_number ? QString::number(*t.check_number) : QString();
        const QString type = entryTypeText(t.type);
        const QString status = entryStatusText(t.status);
        list.push_back({{"id", t.id},
                        {"date", s(t.date)},
                        {"type", s(type)},
                        {"checkNumber", t.check_number ? json(*t.check_number) : json(nullptr)},
                        {"payee", s(t.payee)},
                        {"memo", s(t.memo)},
                        {"category", s(t.category)},
                        {"status", s(status)},
                        {"amountCents", signedAmount(t)},
                        {"balanceCents", balances[i]}});
        csv << QStringList{t.date,
                           type,
                           number,
                           csvField(t.payee),
                           csvField(t.memo),
                           csvField(t.category),
                           status,
                           csvAmount(signedAmount(t)),
                           csvAmount(balances[i])}
                   .join(QLatin1Char(','));
        if (!a.has("json") && !a.value("csv"))
            out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                    .arg(t.date, type, number, t.payee, status, formatMoney(signedAmount(t)),
                         formatMoney(balances[i])));
    }
    if (auto path = a.value("csv"))
        writeFile(*path, (csv.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (a.has("json")) outJson(list);
    return 0;
}

int cmdLoan(const Args& a) {
    const QString asOf = checkedDate(a, "as-of", todayIso());
    const LoanBundle b = bundleFor(a.positional.value(0));
    const LoanSnapshot snap = loanSnapshot(b, asOf);
    const Cents interestOwed = snap.state.interestDue + snap.state.accruedInterest;
    if (a.has("json")) {
        outJson({{"loan", s(loanNumber(b.loan.id))},
                 {"borrower", s(b.loan.borrower_name)},
                 {"status", s(loanStatusText(b.loan.status))},
                 {"asOf", s(asOf)},
                 {"principalCents", snap.state.principal},
                 {"interestOwedCents", interestOwed},
                 {"payoffCents", snap.state.payoffCents},
                 {"perDiemCents", snap.state.perDiemCents},
                 {"nextDueDate",
                  snap.state.nextDueDate ? json(s(*snap.state.nextDueDate)) : json(nullptr)},
                 {"amountDueCents", snap.due.totalCents},
                 {"pastDueCents", snap.due.pastDueCents},
                 {"dueDate", snap.due.dueDate ? json(s(*snap.due.dueDate)) : json(nullptr)},
                 {"escrowEnabled", b.loan.escrow_enabled != 0},
                 {"escrowBalanceCents", snap.escrowBalance},
                 {"paidOff", snap.state.paidOff}});
        return 0;
    }
    out(loanNumber(b.loan.id) + QStringLiteral(" ") + b.loan.borrower_name +
        QStringLiteral(" as of ") + asOf);
    out(QStringLiteral("Principal\t") + formatMoney(snap.state.principal));
    out(QStringLiteral("Interest owed\t") + formatMoney(interestOwed));
    out(QStringLiteral("Payoff\t") + formatMoney(snap.state.payoffCents));
    out(QStringLiteral("Per diem\t") + QString::number(snap.state.perDiemCents / 100.0, 'f', 4));
    out(QStringLiteral("Amount due\t") + formatMoney(snap.due.totalCents) +
        (snap.due.dueDate ? QStringLiteral(" (due ") + *snap.due.dueDate + QLatin1Char(')')
                          : QString()));
    out(QStringLiteral("Past due\t") + formatMoney(snap.due.pastDueCents));
    if (b.loan.escrow_enabled)
        out(QStringLiteral("Escrow balance\t") + formatMoney(snap.escrowBalance));
    return 0;
}

int cmdStatements(const Args& a) {
    const QString outPath = a.required("out");
    const QString date = checkedDate(a, "date", QString());
    const QString from = checkedDate(a, "from", addDays(addMonths(date, -1), 1));
    const LenderProfile lender = lenderForPrinting();
    QList<LoanBundle> bundles;
    if (auto loan = a.value("loan")) {
        LoanBundle b = bundleFor(*loan);
        if (b.loan.status == LoanStatus::Active) bundles << b;
    } else {
        for (const Loan& l : listLoans())
            if (l.status == LoanStatus::Active)
                if (auto b = loadLoanBundle(l.id)) bundles << *b;
    }
    QList<StatementData> statements;
    for (const LoanBundle& b : bundles) statements << statementFor(b, lender, from, date);
    if (statements.isEmpty()) throw UserError(QStringLiteral("No loans to print"));
    PdfDocument doc = renderStatements(statements);
    writePdf(doc, outPath);
    out(QString::number(statements.size()) +
        (statements.size() == 1 ? QStringLiteral(" statement") : QStringLiteral(" statements")) +
        QStringLiteral(" written to ") + outPath);
    return 0;
}

int cmdReceipts(const Args& a) {
    const QString outPath = a.required("out");
    const LoanBundle b = bundleFor(a.required("loan"));
    const QString from = checkedDate(a, "from", QString());
    const QString to = checkedDate(a, "to", QString());
    const LenderProfile lender = lenderForPrinting();
    PaymentsReceivedPrint print;
    print.lender = lenderBlock(lender);
    print.borrower = borrowerBlock(b.loan);
    print.loanNumber = loanNumber(b.loan.id);
    print.from = from;
    print.to = to;
    for (const ReceiptLine& line :
         receiptLines(b.terms, b.events, b.raw, QStringLiteral("9999-12-31")))
        if (line.date >= from && line.date <= to) print.lines << line;
    print.escrowOn = b.loan.escrow_enabled != 0;
    print.printed = todayIso();
    PdfDocument doc = renderReceiptsList(print);
    writePdf(doc, outPath);
    out(QString::number(print.lines.size()) + QStringLiteral(" payments written to ") + outPath);
    return 0;
}

int cmdPrintQueue(const Args& a) {
    const QString dir = a.value("out").value_or(QDir::currentPath());
    if (!QDir(dir).exists()) throw UserError(QStringLiteral("No such folder: ") + dir);
    // Held from reading the queue to marking it printed, so the window cannot print it too.
    const std::unique_ptr<DataFolderLock> lock = holdDataFolder();
    const QList<Transaction> q = queued(a.value("account"));
    if (q.isEmpty()) {
        out(QStringLiteral("No checks in the print queue"));
        return 0;
    }
    requireKeychain();
    const PaperConfig paper = loadPaperConfig();
    json written = json::array();
    for (const qint64 accountId : accountsInOrder(q)) {
        const std::optional<Account> account = getAccount(accountId);
        if (!account)
            throw UserError(QStringLiteral("Account missing for account ") +
                            QString::number(accountId));
        QList<CheckData> checks;
        QList<qint64> ids;
        for (const Transaction& t : q) {
            if (t.account_id != accountId) continue;
            checks << buildCheckData(t, *account);
            ids << t.id;
        }
        RenderedChecks rendered = renderChecks(checks, paper);
        const QString path = pdfName(dir, QStringLiteral("checks-") + account->name);
        writePdf(rendered.doc, path);
        // Marked only once the document exists, as the screen does after writing it.
        markPrinted(ids);
        if (!rendered.micrLoaded) err(QString::fromUtf8(kTestPrintFallback));
        written.push_back(
            {{"account", s(account->name)}, {"file", s(path)}, {"checks", ids.size()}});
        if (!a.has("json"))
            out(QString::number(ids.size()) + QStringLiteral(" checks of ") + account->name +
                QStringLiteral(" written to ") + path);
    }
    if (a.has("json")) outJson(written);
    return 0;
}

int cmdTestCheck(const Args& a) {
    const QString outPath = a.required("out");
    PaperConfig paper = loadPaperConfig();
    if (a.has("one")) paper.checksPerPage = 1;
    requireKeychain();
    RenderedChecks rendered = renderTestCheck(paper);
    writePdf(rendered.doc, outPath);
    out(QString::fromUtf8(rendered.micrLoaded ? kTestPrintOpened : kTestPrintFallback)
            .replace(QStringLiteral("Test page opened."),
                     QStringLiteral("Test page written to ") + outPath + QLatin1Char('.')));
    return 0;
}

int cmdBackup(const Args& a) {
    const QString dir = a.required("to");
    int keep = 0;
    if (auto k = a.value("keep")) {
        bool ok = false;
        keep = k->toInt(&ok);
        if (!ok || keep < 1)
            throw UsageError(QStringLiteral("--keep must be a whole number of at least 1"));
    }
    if (!QFileInfo(dir).isDir()) throw UserError(QStringLiteral("No such folder: ") + dir);
    QString pass = readPassphrase(a, true, QStringLiteral("Passphrase: "));
    if (pass.isEmpty())
        throw UserError(
            QStringLiteral("A passphrase is required (from --passphrase-file FILE or "
                           "standard input)"));
    if (const std::optional<QString> problem = passphraseProblem(pass)) throw UserError(*problem);

    const std::unique_ptr<DataFolderLock> lock = holdDataFolder();
    requireKeychain();
    const QByteArray bytes = makeBackupBytes(pass);
    pass.fill(QLatin1Char(' '));
    FolderSaveDialogs dialogs(QFileInfo(dir).absoluteFilePath());
    Services withFolder = services();
    withFolder.dialogs = &dialogs;
    installServices(withFolder);
    // The screen's own save step: the proposed name, the file replaced whole, last_backup set.
    const std::optional<QString> path = saveBackupBytes(bytes);
    if (!path) throw UserError(QStringLiteral("The backup was not saved"));

    QStringList removed, failed;
    if (keep > 0) {
        QStringList names;
        for (const QString& n : QDir(dir).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
            if (isBackupName(n)) names << n;
        std::sort(names.begin(), names.end(),
                  std::greater<>());  // the date in the name: newest first
        for (qsizetype i = keep; i < names.size(); ++i) {
            if (QFile::remove(QDir(dir).filePath(names[i])))
                removed << names[i];
            else
                failed << names[i];
        }
    }
    if (a.has("json")) {
        json r = {{"file", s(*path)},
                  {"bytes", bytes.size()},
                  {"lastBackup", s(getLastBackup().value_or(QString()))},
                  {"removed", json::array()}};
        for (const QString& n : removed) r["removed"].push_back(s(n));
        outJson(r);
    } else {
        out(QStringLiteral("Backup saved to ") + *path);
        for (const QString& n : removed) out(QStringLiteral("Removed older backup ") + n);
    }
    if (!failed.isEmpty())
        throw UserError(QStringLiteral("The backup was saved, but these older backups could not "
                                       "be removed: ") +
                        failed.join(QStringLiteral(", ")));
    return 0;
}

int cmdVerifyBackup(const Args& a) {
    const QString path = a.positional.value(0);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                        f.errorString());
    QByteArray file = f.readAll();
    const BackupHeader h = readBackupHeader(file).header;
    const bool asJson = a.has("json");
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
        std::fflush(stdout);
    }
    QString pass =
        readPassphrase(a, false, QStringLiteral("Passphrase for this backup (Enter to skip): "));
    json r = {{"file", s(QFileInfo(path).absoluteFilePath())}, {"header", h.json}};
    if (pass.isEmpty()) {
        r["passphraseGiven"] = false;
        r["opens"] = nullptr;
        if (asJson)
            outJson(r);
        else
            out(QStringLiteral("No passphrase given: only the header was read."));
        return 0;
    }
    r["passphraseGiven"] = true;
    try {
        OpenedBackup opened = openBackupFile(file, pass);
        pass.fill(QLatin1Char(' '));
        crypto::wipe(opened.database);
        opened.keyHex.fill(QLatin1Char('0'));
    } catch (const UserError& e) {
        pass.fill(QLatin1Char(' '));
        r["opens"] = false;
        r["error"] = e.what();
        if (asJson) outJson(r);
        throw;
    }
    r["opens"] = true;
    if (asJson)
        outJson(r);
    else
        out(QStringLiteral(
            "Opens with this passphrase: the key and the database inside check out."));
    return 0;
}

QList<Command> commands() {
    return {
        {"accounts",
         "tallivo-cli accounts [--json]\n  The accounts as the list shows them (only the last four "
         "digits of a number).",
         {},
         {"json"},
         0,
         false,
         cmdAccounts},
        {"queue",
         "tallivo-cli queue [--account NAME] [--json]\n  The checks waiting in the print queue, in "
         "print order.",
         {"account"},
         {"json"},
         0,
         false,
         cmdQueue},
        {"print-queue",
         "tallivo-cli print-queue [--account NAME] [--out DIR] [--json]\n  Prints the queue as "
         "\"Print all\" does: one PDF per account written to DIR\n  (default: the current folder), "
         "its checks then marked printed. Needs the keychain.",
         {"account", "out"},
         {"json"},
         0,
         true,
         cmdPrintQueue},
        {"test-check",
         "tallivo-cli test-check --out FILE [--one]\n  The VOID test check with the stored paper "
         "settings (--one: one check on the sheet).\n  Needs the keychain.",
         {"out"},
         {"one"},
         0,
         true,
         cmdTestCheck},
        {"register",
         "tallivo-cli register --account NAME [--from DATE] [--to DATE] [--csv FILE] [--json]\n  "
         "The account's entries, newest first, with running balances.",
         {"account", "from", "to", "csv"},
         {"json"},
         0,
         false,
         cmdRegister},
        {"statements",
         "tallivo-cli statements --date DATE [--from DATE] [--loan L-0007] --out FILE\n  "
         "Statements of every active loan (or one) into one PDF, as the statements screen prints\n "
         " them. The period starts one month before DATE plus one day unless --from is given.",
         {"date", "from", "loan", "out"},
         {},
         0,
         false,
         cmdStatements},
        {"receipts",
         "tallivo-cli receipts --loan L-0007 --from DATE --to DATE --out FILE\n  The payments "
         "received over the period, as the receipts screen prints them.",
         {"loan", "from", "to", "out"},
         {},
         0,
         false,
         cmdReceipts},
        {"loan",
         "tallivo-cli loan L-0007 [--as-of DATE] [--json]\n  Principal, interest owed, payoff, per "
         "diem, amount due with past due, escrow balance.",
         {"as-of"},
         {"json"},
         1,
         false,
         cmdLoan},
        {"backup",
         "tallivo-cli backup --to DIR [--keep N] [--passphrase-file FILE] [--json]\n  A backup "
         "file of all data in DIR, named as the backup screen names it\n  "
         "(Tallivo-backup-yyyy-mm-dd.tvobak, UTC date; the same day's file is replaced), and\n  "
         "recorded as the last backup. The passphrase is read from FILE, or from standard\n  "
         "input, never from an argument. --keep N then removes all but the newest N\n  "
         "Tallivo-backup-*.tvobak files in DIR; nothing else there is touched. Needs the\n  "
         "keychain; waits for no open window.",
         {"to", "keep", "passphrase-file"},
         {"json"},
         0,
         true,
         cmdBackup},
        {"verify-backup",
         "tallivo-cli verify-backup FILE [--passphrase-file FILE2] [--json]\n  The backup's "
         "header; given the passphrase (from FILE2 or standard input), whether\n  it opens: "
         "decrypted and checked in memory, nothing written anywhere.",
         {"passphrase-file"},
         {"json"},
         1,
         false,
         cmdVerifyBackup},
    };
}

QString overview() {
    QString text = QStringLiteral(
        "Usage: tallivo-cli COMMAND [options]   (tallivo-cli COMMAND --help)\n\nCommands:\n");
    for (const Command& c : commands())
        text += QStringLiteral("  ") + c.usage.section(QLatin1Char('\n'), 0, 0).mid(12) +
                QLatin1Char('\n');
    text += QStringLiteral(
        "\nData folder and keychain are those of the app (TALLIVO_CONFIG_DIR is honoured).");
    return text;
}

Args parse(const Command& c, const QStringList& raw) {
    Args a;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QString& arg = raw[i];
        if (arg.startsWith(QLatin1String("--"))) {
            QString key = arg.mid(2);
            std::optional<QString> inline_;
            if (const qsizetype eq = key.indexOf(QLatin1Char('=')); eq >= 0) {
                inline_ = key.mid(eq + 1);
                key = key.left(eq);
            }
            if (c.valueOptions.contains(key)) {
                if (inline_)
                    a.values[key] = *inline_;
                else if (i + 1 < raw.size())
                    a.values[key] = raw[++i];
                else
                    throw UsageError(QStringLiteral("--") + key + QStringLiteral(" needs a value"));
            } else if (c.flagOptions.contains(key) && !inline_) {
                a.flags.insert(key);
            } else {
                throw UsageError(QStringLiteral("Unknown option ") + arg);
            }
        } else {
            a.positional << arg;
        }
    }
    if (a.positional.size() != c.positional)
        throw UsageError(
            c.positional ? QString(QStringLiteral("Expected ") + QString::number(c.positional) +
                                   QStringLiteral(" argument"))
                         : QString(QStringLiteral("Unexpected argument ") + a.positional.value(0)));
    return a;
}

int run(const QStringList& argv) {
    if (argv.size() < 2 || argv[1] == QLatin1String("--help") || argv[1] == QLatin1String("-h") ||
        argv[1] == QLatin1String("help")) {
        out(overview());
        return argv.size() < 2 ? 2 : 0;
    }
    for (const QString& arg : argv.mid(1)) {
        const QString key = arg.section(QLatin1Char('='), 0, 0);
        if (key.startsWith(QLatin1String("--passphrase")) &&
            key != QLatin1String("--passphrase-file"))
            throw UserError(kNoPassphraseArgument);
        if (key == QLatin1String("--password")) throw UserError(kNoPassphraseArgument);
    }
    const QList<Command> all = commands();
    const Command* cmd = nullptr;
    for (const Command& c : all)
        if (c.name == argv[1]) cmd = &c;
    if (!cmd) {
        err(QStringLiteral("Unknown command ") + argv[1]);
        err(overview());
        return 2;
    }
    const QStringList rest = argv.mid(2);
    if (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h"))) {
        out(QStringLiteral("Usage: ") + cmd->usage);
        return 0;
    }
    Args args;
    try {
        args = parse(*cmd, rest);
    } catch (const UsageError& e) {
        err(QString::fromUtf8(e.what()));
        err(QStringLiteral("Usage: ") + cmd->usage);
        return 2;
    }

    SystemClock clock;
    SystemAppPaths paths;
    NoCredentialStore none;
#ifdef TALLIVO_CLI_FAKE_KEYCHAIN
    CredentialStore& keychain = fakeKeychain();
#else
    KeychainCredentialStore keychain;
#endif
    CredentialStore& store = cmd->needsKeychain ? static_cast<CredentialStore&>(keychain)
                                                : static_cast<CredentialStore&>(none);
    HostCommandsImpl host(store, paths, nullptr);
    // Nothing here asks the user anything; a command that saves a file answers for itself.
    FolderSaveDialogs noDialogs{QString()};
    Services sv;
    sv.clock = &clock;
    sv.credentials = &store;
    sv.paths = &paths;
    sv.host = &host;
    sv.dialogs = &noDialogs;
    installServices(sv);
    try {
        const int code = cmd->run(args);
        installServices(Services{});
        return code;
    } catch (const UsageError& e) {
        installServices(Services{});
        err(QString::fromUtf8(e.what()));
        err(QStringLiteral("Usage: ") + cmd->usage);
        return 2;
    } catch (...) {
        installServices(Services{});
        throw;
    }
}

}  // namespace
}  // namespace tallivo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tallivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLIVO_VERSION));
    QCoreApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
    try {
        return tallivo::run(QCoreApplication::arguments());
    } catch (const std::exception& e) {
        tallivo::err(QString::fromUtf8(e.what()));
    } catch (...) {
        tallivo::err(QStringLiteral("tallivo-cli failed"));
    }
    return 1;
}
