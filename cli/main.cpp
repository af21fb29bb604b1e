// tallivo-cli: the operations of the screens for scheduled runs (cron, systemd timers, launchd).
// Each command gathers its input, calls the function the screen calls, and prints the result;
// a failure says what the window would say, with an exit code that names its cause.

#include <QCoreApplication>
#include <cstdio>

#include "cli/cli.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

namespace tallivo::cli {

namespace {

const QString kNoPassphraseArgument = QStringLiteral(
    "A passphrase is never taken from the command line; use --passphrase-file FILE or standard "
    "input.");

bool isHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("help");
}

/// Parses the command's arguments: its options, the positional arguments it takes, nothing else.
void parse(const Command& c, QCommandLineParser& p, const QStringList& rest) {
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    p.addOptions(c.options);
    for (const QString& name : c.positional) p.addPositionalArgument(name, QString());
    if (!p.parse(QStringList{QStringLiteral("tallivo-cli")} + rest)) throw UsageError(p.errorText());
    const QStringList args = p.positionalArguments();
    if (args.size() > c.positional.size())
        throw UsageError(QStringLiteral("Unexpected argument ") + args.value(c.positional.size()));
    if (args.size() < c.positional.size())
        throw UsageError(QStringLiteral("Expected ") + QString::number(c.positional.size()) +
                         QStringLiteral(" argument: ") + c.positional.join(QLatin1Char(' ')));
}

int runCommand(const Command& c, const QStringList& rest) {
    QCommandLineParser parser;
    try {
        parse(c, parser, rest);
        const Session session(c);
        return c.run(parser);
    } catch (const UsageError& e) {
        err(QString::fromUtf8(e.what()));
        err(QStringLiteral("Usage: tallivo-cli ") + c.name + QLatin1Char(' ') + c.synopsis);
        return kUsage;
    } catch (const Failure& e) {
        err(QString::fromUtf8(e.what()));
        return e.code;
    } catch (const std::exception& e) {
        // The window's words: a refusal as it is, a stored-data failure in plain words, the
        // technical text to the developer log.
        if (!dynamic_cast<const UserError*>(&e))
            logDetails(QStringLiteral("tallivo-cli ") + c.name, QString::fromUtf8(e.what()));
        err(failureText(e, c.what));
        return kFailure;
    }
}

int run(const QStringList& argv) {
    if (argv.size() < 2 || isHelp(argv[1])) {
        out(overviewText());
        return argv.size() < 2 ? kUsage : kOk;
    }
    for (const QString& arg : argv.mid(1)) {
        const QString key = arg.section(QLatin1Char('='), 0, 0);
        if ((key.startsWith(QLatin1String("--passphrase")) &&
             key != QLatin1String("--passphrase-file")) ||
            key == QLatin1String("--password")) {
            err(kNoPassphraseArgument);
            return kUsage;
        }
    }
    for (const Command& c : commands()) {
        if (c.name != argv[1]) continue;
        const QStringList rest = argv.mid(2);
        for (const QString& a : rest)
            if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
                out(helpText(c));
                return kOk;
            }
        const int code = runCommand(c, rest);
        installServices(Services{});
        return code;
    }
    err(QStringLiteral("Unknown command ") + argv[1]);
    err(overviewText());
    return kUsage;
}

}  // namespace
}  // namespace tallivo::cli

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tallivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLIVO_VERSION));
    QCoreApplication::setOrganizationDomain(QStringLiteral("norvane.com"));
    try {
        return tallivo::cli::run(QCoreApplication::arguments());
    } catch (const std::exception& e) {
        tallivo::cli::logDetails(QStringLiteral("tallivo-cli"), QString::fromUtf8(e.what()));
        tallivo::cli::err(tallivo::failureText(e, QString()));
    } catch (...) {
        tallivo::cli::err(QStringLiteral("Couldn't finish that. tallivo-cli failed."));
    }
    return tallivo::cli::kFailure;
}
