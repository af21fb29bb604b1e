/*
 * Implements register, which lists one account's entries with running balances as text lines, a
 * JSON array or a CSV file. It loads every entry of the account and computes balances over that
 * full list from the opening balance. Only then does it drop rows outside --from/--to, so each
 * shown balance is the one from the whole register. JSON and CSV rows are built for every kept
 * entry, and the options decide which of them are output.
 */
#include "accounts/accounts.h"
#include "accounts/register.h"
#include "cli/accounts_lookup.h"
#include "cli/cli.h"
#include "core/format/csv.h"
#include "core/format/money.h"

namespace tallivo::cli {

namespace {

int run(const QCommandLineParser& p) {
    const bool asJson = p.isSet(QStringLiteral("json"));
    const bool toCsv = p.isSet(QStringLiteral("csv"));
    const Account acc = accountNamed(required(p, QStringLiteral("account")));
    // The defaults span every yyyy-mm-dd date, so without --from/--to no row is dropped. Dates are
    // compared as strings, which orders correctly for that fixed-width form.
    const QString from = checkedDate(p, QStringLiteral("from"), QStringLiteral("0001-01-01"));
    const QString to = checkedDate(p, QStringLiteral("to"), QStringLiteral("9999-12-31"));
    TransactionFilters f;
    f.accountId = acc.id;
    const QList<Transaction> rows = listTransactions(f);
    // Balances run over the whole register, so a window of dates shows the true balances.
    const QList<Cents> balances = runningBalances(rows, acc.opening_balance_cents);
    json list = json::array();
    CsvWriter csv;
    csv.heading({QStringLiteral("date"), QStringLiteral("type"), QStringLiteral("number"),
                 QStringLiteral("payee"), QStringLiteral("memo"), QStringLiteral("category"),
                 QStringLiteral("status"), QStringLiteral("amount"), QStringLiteral("balance")});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Transaction& t = rows[i];
        // An entry before --from is skipped, yet its amount is already part of balances[i] for
        // every later row. Both bounds are inclusive.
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
        // CSV rows are built even without --csv, and JSON even without --json; only the output
        // choice at the end decides what is written.
        csv.row({CsvCell::number(t.date), CsvCell::text(type), CsvCell::number(number),
                 CsvCell::text(t.payee), CsvCell::text(t.memo), CsvCell::text(t.category),
                 CsvCell::text(status), CsvCell::amount(signedAmount(t)),
                 CsvCell::amount(balances[i])});
        // Text lines appear only without --csv and --json and leave out memo and category, which
        // JSON and CSV carry. With both options, the file is written and the JSON is printed.
        if (!asJson && !toCsv)
            out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                    .arg(t.date, type, number, t.payee, status, formatMoney(signedAmount(t)),
                         formatMoney(balances[i])));
    }
    // The CSV is written only after the loop, so an entry that fails to convert leaves no partial
    // file.
    if (toCsv) writeFile(p.value(QStringLiteral("csv")), csv.text().toUtf8());
    if (asJson) outJson(list);
    return kOk;
}

}  // namespace

Command registerCommand() {
    return {QStringLiteral("register"),
            QStringLiteral("--account NAME [--from DATE] [--to DATE] [--csv FILE] [--json]"),
            QStringLiteral("  The account's entries, newest first, with running balances."),
            {QCommandLineOption(QStringLiteral("account"), QStringLiteral("The account."),
                                QStringLiteral("NAME")),
             QCommandLineOption(QStringLiteral("from"),
                                QStringLiteral("First date (yyyy-mm-dd) to list."),
                                QStringLiteral("DATE")),
             QCommandLineOption(QStringLiteral("to"),
                                QStringLiteral("Last date (yyyy-mm-dd) to list."),
                                QStringLiteral("DATE")),
             QCommandLineOption(QStringLiteral("csv"),
                                QStringLiteral("Write the entries to FILE as CSV instead."),
                                QStringLiteral("FILE")),
             jsonOption()},
            {},
            DataAccess::Read,
            false,
            QStringLiteral("list the register"),
            run};
}

}  // namespace tallivo::cli
