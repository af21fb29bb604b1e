/*
 * Lists the accounts returned by listAccounts(true), each with its current balance, either as one
 * tab-separated line per account or as a single JSON array. The command only reads and needs no
 * keychain, so the Session built from this Command refuses a folder without a database before run
 * is called.
 */
#include "accounts/accounts.h"
#include "accounts/register.h"
#include "cli/cli.h"
#include "core/format/money.h"

namespace tallivo::cli {

namespace {

int run(const QCommandLineParser& p) {
    const bool asJson = p.isSet(QStringLiteral("json"));
    json list = json::array();
    const QList<Account> accounts = listAccounts(true);
    for (const Account& acc : accounts) {
        // The balance is looked up once per account, before the output form is chosen, so both
        // forms show the same figure.
        const Cents balance = accountBalance(acc.id);
        if (asJson) {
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
            // Only the last four digits appear, behind a mask. The default and inactive markers
            // are extra tab columns, added only when they apply.
            out(QStringLiteral("%1\t%2\t%3\t••••%4\tnext #%5\t%6%7%8")
                    .arg(acc.name, acc.bank_name, acc.routing_number, acc.account_last4)
                    .arg(acc.next_check_number)
                    .arg(formatMoney(balance))
                    .arg(acc.is_default ? QStringLiteral("\tdefault") : QString())
                    .arg(acc.is_active ? QString() : QStringLiteral("\tinactive")));
        }
    }
    // With no accounts, JSON still prints an empty array that a script can parse, while text
    // prints a notice instead of nothing.
    if (asJson)
        outJson(list);
    else if (accounts.isEmpty())
        out(QStringLiteral("No accounts"));
    return kOk;
}

}  // namespace

Command accountsCommand() {
    return {QStringLiteral("accounts"),
            QStringLiteral("[--json]"),
            QStringLiteral("  The accounts as the list shows them (only the last four digits of a "
                           "number)."),
            {jsonOption()},
            {},
            DataAccess::Read,
            false,
            QStringLiteral("list the accounts"),
            run};
}

}  // namespace tallivo::cli
