/*
 * Defines accountNamed, which the command files share to turn an account name into an Account, and
 * the read-only queue command. That command lists the checks in the print queue, for one account
 * or all, as tab-separated lines or as a JSON array.
 */
#include <QHash>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "checks/print_run.h"
#include "cli/accounts_lookup.h"
#include "cli/cli.h"
#include "core/format/money.h"
#include "core/platform/errors.h"

namespace tallivo::cli {

Account accountNamed(const QString& name) {
    // Accounts are searched in listAccounts(true) order, and the first exact, case-sensitive name
    // match wins. No match throws a UserError, which runCommand prints as is with kFailure.
    for (const Account& a : listAccounts(true))
        if (a.name == name) return a;
    throw UserError(QStringLiteral("No account named ") + name);
}

namespace {

int run(const QCommandLineParser& p) {
    const bool asJson = p.isSet(QStringLiteral("json"));
    std::optional<qint64> accountId;
    if (p.isSet(QStringLiteral("account")))
        accountId = accountNamed(p.value(QStringLiteral("account"))).id;
    const QList<Transaction> q = queuedChecks(accountId);
    // Names come from a second listAccounts(true) call into a hash keyed by account id. An
    // account_id not found there shows as "Unknown".
    QHash<qint64, QString> names;
    for (const Account& acc : listAccounts(true)) names.insert(acc.id, acc.name);
    const auto nameOf = [&](qint64 id) { return names.value(id, QStringLiteral("Unknown")); };
    json list = json::array();
    for (const Transaction& t : q) {
        if (asJson) {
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
    // On an empty queue, text mode prints a notice and --json prints []. Both exit with kOk,
    // unlike print-queue's kNothingToDo.
    if (asJson)
        outJson(list);
    else if (q.isEmpty())
        out(QStringLiteral("No checks in the print queue"));
    return kOk;
}

}  // namespace

Command queueCommand() {
    return {QStringLiteral("queue"),
            QStringLiteral("[--account NAME] [--json]"),
            QStringLiteral("  The checks waiting in the print queue, in print order."),
            {QCommandLineOption(QStringLiteral("account"),
                                QStringLiteral("Only this account's checks."),
                                QStringLiteral("NAME")),
             jsonOption()},
            {},
            DataAccess::Read,
            false,
            QStringLiteral("list the print queue"),
            run};
}

}  // namespace tallivo::cli
