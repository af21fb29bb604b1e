#pragma once

#include <QString>
#include <QUrlQuery>
#include <functional>

class QWidget;

namespace tallivo {

/// The route a screen was opened with, e.g. "/loans/12?tab=ledger".
struct RouteRequest {
    QString path;          // "/loans/12"
    QUrlQuery query;       // tab=ledger
    QString param;         // the variable path segment when the route has one ("12"), else empty
    QString queryValue(const QString& key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

/// Lets a screen move the app to another route (each navigation builds the screen anew).
class Navigator {
public:
    virtual ~Navigator() = default;
    virtual void navigate(const QString& route) = 0;
};

/// Builds a screen for a route; the shell owns and deletes the returned widget.
using ScreenFactory = std::function<QWidget*(const RouteRequest&, Navigator&)>;

}  // namespace tallivo
