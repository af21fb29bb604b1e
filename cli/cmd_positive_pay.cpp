/*
 * Writes one account's Positive Pay issue file from command-line options. run checks that exactly
 * one way of choosing the checks was given and builds a PositivePayRequest. It then leaves
 * selecting, writing and recording to exportPositivePay and reports the counts and total it
 * returns. An export with nothing in it becomes exit code 6, so a scheduler can tell "nothing to
 * send" from a failure.
 */
#include "checks/positive_pay.h"
#include "cli/accounts_lookup.h"
#include "cli/cli.h"
#include "core/format/money.h"

namespace tallivo::cli {

namespace {

int run(const QCommandLineParser& p) {
    const bool asJson = p.isSet(QStringLiteral("json"));
    const bool sinceLast = p.isSet(QStringLiteral("since-last"));
    const bool range = p.isSet(QStringLiteral("from")) || p.isSet(QStringLiteral("to"));
    // Both selectors or neither is refused: --since-last together with --from, or no selector at
    // all, gives exit 2.
    if (sinceLast == range)
        throw UsageError(QStringLiteral("Give either --since-last or --from and --to"));
    PositivePayRequest request;
    request.sinceLast = sinceLast;
    if (range) {
        // Only one of --from and --to is refused here rather than being taken as an open-ended
        // range.
        if (!p.isSet(QStringLiteral("from")) || !p.isSet(QStringLiteral("to")))
            throw UsageError(QStringLiteral("--from and --to go together"));
        request.from = checkedDate(p, QStringLiteral("from"), QString());
        request.to = checkedDate(p, QStringLiteral("to"), QString());
    }
    request.path = required(p, QStringLiteral("out"));
    // This is empty when --layout is not given, which leaves the choice of default to
    // exportPositivePay as the help text describes.
    request.layoutName = p.value(QStringLiteral("layout"));
    // The account is resolved last, after the options are checked, so a usage mistake is reported
    // before an unknown account name.
    request.accountId = accountNamed(required(p, QStringLiteral("account"))).id;
    PositivePayResult r;
    try {
        // Only NothingToExportError is remapped to exit 6; every other error passes up unchanged.
        r = exportPositivePay(request);
    } catch (const NothingToExportError& e) {
        throw Failure(kNothingToDo, QString::fromUtf8(e.what()));
    }
    if (asJson) {
        outJson({{"file", s(r.path)},
                 {"layout", s(r.layout)},
                 {"issued", r.issued},
                 {"voided", r.voided},
                 {"totalCents", r.totalCents}});
    } else {
        out(QStringLiteral("%1 issued and %2 voided checks (%3) written to %4 in the layout %5")
                .arg(r.issued)
                .arg(r.voided)
                .arg(formatMoney(r.totalCents), r.path, r.layout));
    }
    return kOk;
}

}  // namespace

// The command writes and records each file, so it holds the data folder's lock, and it needs the
// keychain.
Command positivePayCommand() {
    return {QStringLiteral("positive-pay"),
            QStringLiteral("--account NAME (--since-last | --from DATE --to DATE) [--layout NAME] "
                           "--out FILE [--json]"),
            QStringLiteral(
                "  Writes the account's Positive Pay issue file for the bank: the checks issued\n"
                "  and the checks voided, in the account's layout, readable by you only (it holds\n"
                "  the account number). --since-last sends what no earlier file sent, including\n"
                "  checks voided after they were sent as issued; --from/--to the checks dated in\n"
                "  the range. Every file is recorded. Needs the keychain; waits for no open\n"
                "  window. Exit 6 when there is nothing to send."),
            {QCommandLineOption(QStringLiteral("account"), QStringLiteral("The account."),
                                QStringLiteral("NAME")),
             QCommandLineOption(QStringLiteral("since-last"),
                                QStringLiteral("Everything not sent by an earlier file.")),
             QCommandLineOption(QStringLiteral("from"),
                                QStringLiteral("First check date (yyyy-mm-dd) of the range."),
                                QStringLiteral("DATE")),
             QCommandLineOption(QStringLiteral("to"),
                                QStringLiteral("Last check date (yyyy-mm-dd) of the range."),
                                QStringLiteral("DATE")),
             QCommandLineOption(QStringLiteral("layout"),
                                QStringLiteral("The layout: one saved for the account or a ready "
                                               "one (\"Plain CSV\", \"Fixed width\"); default: the "
                                               "account's first saved layout, else Plain CSV."),
                                QStringLiteral("NAME")),
             QCommandLineOption(QStringLiteral("out"), QStringLiteral("The file to write."),
                                QStringLiteral("FILE")),
             jsonOption()},
            {},
            DataAccess::Write,
            true,
            QStringLiteral("write the Positive Pay file"),
            run};
}

}  // namespace tallivo::cli
