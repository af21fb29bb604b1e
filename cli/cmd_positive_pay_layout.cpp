/*
 * Implements the positive-pay-layout command, which either prints one of an account's Positive Pay
 * layouts as JSON or reads a layout in JSON from a file and stores it for the account. run first
 * insists on exactly one of --show and --save and resolves --account through accountNamed. It then
 * takes one of two paths: it looks up and prints the named layout, or it reads, parses and
 * converts the file before saving it. positivePayLayoutCommand packages the options and run into a
 * Command that declares write access to the data.
 */
#include <QFile>

#include "checks/positive_pay.h"
#include "cli/accounts_lookup.h"
#include "cli/cli.h"

namespace tallivo::cli {

namespace {

int run(const QCommandLineParser& p) {
    const bool show = p.isSet(QStringLiteral("show"));
    const bool save = p.isSet(QStringLiteral("save"));
    // show == save holds both when neither option is set and when both are, so this single test
    // turns either case into a usage error.
    if (show == save) throw UsageError(QStringLiteral("Give either --show NAME or --save FILE"));
    // The account is resolved before either branch, so an unknown name fails with accountNamed's
    // "No account named" error whichever option was given.
    const Account acc = accountNamed(required(p, QStringLiteral("account")));
    if (show) {
        outJson(positivePayLayoutJson(positivePayLayoutNamed(acc.id, p.value(QStringLiteral("show")))));
        return kOk;
    }
    const QString path = required(p, QStringLiteral("save"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Could not read ") + path + QStringLiteral(": ") +
                        f.errorString());
    const QByteArray bytes = f.readAll();
    json layout;
    try {
        // Only JSON syntax is checked here. A parse failure becomes a UserError naming the file
        // instead of the library's message, and the layout's fields are read next by
        // positivePayLayoutFromJson.
        layout = json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const json::exception&) {
        throw UserError(path + QStringLiteral(" does not hold a layout in JSON"));
    }
    const PositivePayLayout parsed = positivePayLayoutFromJson(layout);
    savePositivePayLayout(acc.id, parsed);
    // The name in this message comes from the file's layout (parsed.name), not from anything on
    // the command line.
    out(QStringLiteral("Layout \"%1\" saved for %2").arg(parsed.name, acc.name));
    return kOk;
}

}  // namespace

// DataAccess::Write makes Session take the data folder's lock before run is called. The empty
// positional list makes parse refuse any bare argument.
Command positivePayLayoutCommand() {
    return {QStringLiteral("positive-pay-layout"),
            QStringLiteral("--account NAME (--show NAME | --save FILE)"),
            QStringLiteral(
                "  The account's Positive Pay layouts. --show prints a layout (saved or ready) as\n"
                "  JSON, to copy and edit for the bank; --save stores the layout in FILE for the\n"
                "  account under its \"name\", replacing one of that name. A ready layout's name\n"
                "  is refused: a copy carries a name of its own."),
            {QCommandLineOption(QStringLiteral("account"), QStringLiteral("The account."),
                                QStringLiteral("NAME")),
             QCommandLineOption(QStringLiteral("show"),
                                QStringLiteral("Print this layout as JSON (\"Plain CSV\", "
                                               "\"Fixed width\" or a saved one)."),
                                QStringLiteral("NAME")),
             QCommandLineOption(QStringLiteral("save"),
                                QStringLiteral("Save the layout in this JSON file."),
                                QStringLiteral("FILE"))},
            {},
            DataAccess::Write,
            false,
            QStringLiteral("save the layout"),
            run};
}

}  // namespace tallivo::cli
