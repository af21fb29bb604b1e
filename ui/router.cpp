/*
 * Turns a route string into the screen to open. parseRoute strips a fragment and a query off the
 * path, and Router::match tries each table row in the order add appended it, returning the first
 * whose pattern fits together with the parsed request. A pattern is either compared with the path
 * exactly or, when it ends in "/:id", checked for its prefix followed by nothing but ASCII digits,
 * which become the request's param. Router::standard builds the application's table.
 */
#include "ui/router.h"

#include "ui/pages/pages.h"

namespace tallivo {

namespace {

// Rejects the empty string, so a ":id" pattern needs at least one digit. The comparison is by code
// unit, so non-ASCII digits such as Arabic-Indic ones fail.
bool allAsciiDigits(QStringView s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Matches one pattern against a path; fills `param` for an ":id" pattern.
bool matchPattern(const QString& pattern, const QString& path, QString& param) {
    if (!pattern.endsWith(QLatin1String("/:id"))) return pattern == path;
    // For "/loans/:id" (10 characters) this keeps the first 7, "/loans/". The path "/loans/12"
    // then leaves "12" as the rest, while "/loans/new", "/loans/" and "/loans/12/x" fail the digit
    // test.
    const QString prefix = pattern.left(pattern.size() - 3);  // keeps the slash
    if (!path.startsWith(prefix)) return false;
    const QStringView rest = QStringView(path).mid(prefix.size());
    if (!allAsciiDigits(rest)) return false;
    param = rest.toString();
    return true;
}

}  // namespace

RouteRequest parseRoute(const QString& route) {
    RouteRequest r;
    QString rest = route;
    // The fragment is cut before the query is looked for, so "/a?x=1#f" yields the query "x=1"
    // without the fragment.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) rest.truncate(hash);
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        r.query = QUrlQuery(rest.mid(q + 1));
        rest.truncate(q);
    }
    r.path = rest.isEmpty() ? QStringLiteral("/") : rest;
    return r;
}

void Router::add(const QString& pattern, ScreenFactory factory) {
    rows_.append(Row{pattern, std::move(factory)});
}

std::optional<RouteMatch> Router::match(const QString& route) const {
    RouteRequest request = parseRoute(route);
    // Rows are tried in the order add appended them, and the first match wins. The param stays
    // empty for exact patterns.
    for (const Row& row : rows_) {
        QString param;
        if (matchPattern(row.pattern, request.path, param)) {
            request.param = param;
            return RouteMatch{row.pattern, row.factory, request};
        }
    }
    return std::nullopt;
}

QStringList Router::patterns() const {
    QStringList out;
    for (const Row& row : rows_) out << row.pattern;
    return out;
}

Router Router::standard() {
    Router r;
    // Rows with no factory are screens not built yet: the path is known but shows an empty area.
    r.add(QStringLiteral("/"), createDashboardPage);
    r.add(QStringLiteral("/accounts"), createAccountsPage);
    r.add(QStringLiteral("/write-check"), createWriteCheckPage);
    r.add(QStringLiteral("/queue"), createQueuePage);
    r.add(QStringLiteral("/transactions"), createTransactionsPage);
    r.add(QStringLiteral("/loans"), createLoansHomePage);
    r.add(QStringLiteral("/loans/new"), createNewLoanPage);
    r.add(QStringLiteral("/loans/payment"), createAcceptPaymentPage);
    r.add(QStringLiteral("/loans/statements"), createStatementsPage);
    r.add(QStringLiteral("/loans/receipts"), createReceiptsPage);
    r.add(QStringLiteral("/loans/:id"), createLoanDetailPage);
    r.add(QStringLiteral("/contacts"), createContactsPage);
    r.add(QStringLiteral("/updates"), createUpdatesPage);
    r.add(QStringLiteral("/backup"), createBackupPage);
    r.add(QStringLiteral("/paper-config"), createPaperConfigPage);
    return r;
}

}  // namespace tallivo
