// tallivo-cli: the operations of the screens for scheduled runs (cron, systemd timers, launchd),
// calling the very same functions, so what it writes is what the screens write.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "checks/paper_config.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "host/app_paths_impl.h"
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
                        QStringLiteral("). This command needs the account numbers kept there: run "
                                       "it inside your desktop session (a systemd user timer or a "
                                       "launchd agent), not from a plain cron job."));
    }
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
    f.status = QStringLiteral("queued");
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
        list.push_back({{"id", t.id},
                        {"date", s(t.date)},
                        {"type", s(t.type)},
                        {"checkNumber", t.check_number ? json(*t.check_number) : json(nullptr)},
                        {"payee", s(t.payee)},
                        {"memo", s(t.memo)},
                        {"category", s(t.category)},
                        {"status", s(t.status)},
                        {"amountCents", signedAmount(t)},
                        {"balanceCents", balances[i]}});
        csv << QStringList{t.date,
                           t.type,
                           number,
                           csvField(t.payee),
                           csvField(t.memo),
                           csvField(t.category),
                           t.status,
                           csvAmount(signedAmount(t)),
                           csvAmount(balances[i])}
                   .join(QLatin1Char(','));
        if (!a.has("json") && !a.value("csv"))
            out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                    .arg(t.date, t.type, number, t.payee, t.status, formatMoney(signedAmount(t)),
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
                 {"status", s(b.loan.status)},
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
        if (b.loan.status == QLatin1String("active")) bundles << b;
    } else {
        for (const Loan& l : listLoans())
            if (l.status == QLatin1String("active"))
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
    KeychainCredentialStore keychain;
    CredentialStore& store = cmd->needsKeychain ? static_cast<CredentialStore&>(keychain)
                                                : static_cast<CredentialStore&>(none);
    HostCommandsImpl host(store, paths, nullptr);
    Services sv;
    sv.clock = &clock;
    sv.credentials = &store;
    sv.paths = &paths;
    sv.host = &host;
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
