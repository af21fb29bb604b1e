#pragma once

#include "ui/navigator.h"

#include <QList>
#include <optional>

namespace tallivo {

/// A route that matched: the screen factory (null when that screen is not built yet) and the
/// request the screen is opened with.
struct RouteMatch {
    QString pattern;        ///< the table row that matched, e.g. "/loans/:id"
    ScreenFactory factory;  ///< empty when the path is known but its screen is not built yet
    RouteRequest request;
};

/// Splits "/loans/12?tab=ledger" into path and query (a "#fragment" is dropped).
RouteRequest parseRoute(const QString& route);

/// Maps route strings to screens. A pattern is an exact path ("/queue") or a path whose last
/// segment is ":id", which matches one or more ASCII digits and hands them over as the param.
class Router {
public:
    void add(const QString& pattern, ScreenFactory factory);
    /// The first row whose pattern matches the route's path; nullopt when none does.
    std::optional<RouteMatch> match(const QString& route) const;
    QStringList patterns() const;

    /// The application's routing table.
    static Router standard();

private:
    struct Row {
        QString pattern;
        ScreenFactory factory;
    };
    QList<Row> rows_;
};

}  // namespace tallivo
