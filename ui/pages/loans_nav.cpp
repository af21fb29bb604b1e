/*
 * Builds the row of loan-section buttons shown under a loans page heading, marks the button whose
 * route matches the current page's path, and passes clicks to the navigator. links() gives the
 * fixed route and label pairs in display order. Each button's object name carries its route, which
 * highlightedRoute() reads back, and loansHeading() stacks a heading above a new LoansNav.
 */
#include "ui/pages/loans_nav.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/navigator.h"
#include "ui/pages/pages.h"
#include "ui/router.h"
#include "ui/style.h"

namespace tallivo {

const QList<QPair<QString, QString>>& LoansNav::links() {
    static const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("/loans"), QStringLiteral("Dashboard")},
        {QStringLiteral("/loans/new"), QStringLiteral("New loan")},
        {QStringLiteral("/loans/payment"), QStringLiteral("Accept payment")},
        {QStringLiteral("/loans/statements"), QStringLiteral("Statements")},
        {QStringLiteral("/loans/receipts"), QStringLiteral("Receipts")},
    };
    return rows;
}

LoansNav::LoansNav(const QString& currentRoute, Navigator* navigator, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("loansNav"));
    setAccessibleName(QStringLiteral("Loans navigation"));
    // Only the parsed path is compared with each link's route, so the other parts of the route do
    // not change which button is current.
    const QString path = parseRoute(currentRoute).path;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const auto& [route, label] : links()) {
        auto* b = new QPushButton(label, this);
        // highlightedRoute() recovers the route by dropping this prefix, so the two must use the
        // same prefix.
        b->setObjectName(QStringLiteral("loansNav:") + route);
        b->setAccessibleName(label);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        const bool current = route == path;
        b->setProperty("current", current);
        if (current) b->setAccessibleDescription(QStringLiteral("current page"));
        style::makeLook(b, "loansNav");
        // A null navigator is allowed; its buttons then do nothing when clicked.
        connect(b, &QPushButton::clicked, this, [navigator, route] {
            if (navigator) navigator->navigate(route);
        });
        row->addWidget(b);
        buttons_.append(b);
    }
    // The stretch keeps the buttons packed at the left edge.
    row->addStretch(1);
}

QString LoansNav::highlightedRoute() const {
    // Gives the first button marked current, or an empty string when the path matched no link.
    for (QPushButton* b : buttons_)
        if (b->property("current").toBool())
            return b->objectName().mid(QStringLiteral("loansNav:").size());
    return QString();
}

QWidget* loansHeading(const QString& title, const QString& currentRoute, Navigator* navigator,
                      QWidget* parent, const QString& headingObjectName) {
    auto* box = new QWidget(parent);
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto* heading = new QLabel(title, box);
    heading->setObjectName(headingObjectName);
    style::makeHeading(heading);
    lay->addWidget(heading);
    lay->addWidget(new LoansNav(currentRoute, navigator, box));
    return box;
}

}  // namespace tallivo
