#include "ui/pages/pages.h"

#include "core/db/db.h"
#include "core/platform/errors.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace tallivo {

// A small stand-in for the dashboard: it reads from the database the way the dashboard will, so
// the first start creates and migrates tallivo.db, and a failed load shows its text.
QWidget* createDashboardPage(const RouteRequest&, Navigator&) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Dashboard"), page);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: #111827;"));
    layout->addWidget(heading);

    auto* error = new QLabel(page);
    error->setObjectName(QStringLiteral("errorArea"));
    error->setAccessibleName(QStringLiteral("Error"));
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    error->setStyleSheet(QStringLiteral(
        "background: #fef2f2; color: #b91c1c; border: 1px solid #fecaca; border-radius: 6px;"
        " padding: 10px;"));
    error->hide();
    layout->addWidget(error);

    auto* summary = new QLabel(page);
    summary->setObjectName(QStringLiteral("dashboardSummary"));
    summary->setStyleSheet(QStringLiteral("color: #374151; font-size: 14px;"));
    layout->addWidget(summary);
    layout->addStretch(1);

    try {
        const DbRows rows = dbSelect(QStringLiteral("SELECT count(*) AS n FROM accounts"));
        const qint64 n = rows.isEmpty() ? 0 : rows.first().integer(QStringLiteral("n"));
        summary->setText(n == 1 ? QStringLiteral("1 bank account")
                                : QStringLiteral("%1 bank accounts").arg(n));
    } catch (const std::exception& e) {
        error->setText(errorText(e));
        error->show();
        summary->hide();
    }
    return page;
}

}  // namespace tallivo
