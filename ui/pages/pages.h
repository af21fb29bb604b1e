#pragma once

#include "ui/navigator.h"

class QWidget;

namespace tallivo {

// One factory per screen; the router in the shell maps paths to these. A factory that returns
// nullptr leaves the main area empty (a screen not built yet).
QWidget* createDashboardPage(const RouteRequest&, Navigator&);     // "/"
QWidget* createAccountsPage(const RouteRequest&, Navigator&);      // "/accounts"
QWidget* createContactsPage(const RouteRequest&, Navigator&);      // "/contacts"
QWidget* createWriteCheckPage(const RouteRequest&, Navigator&);    // "/write-check"
QWidget* createQueuePage(const RouteRequest&, Navigator&);         // "/queue"
QWidget* createTransactionsPage(const RouteRequest&, Navigator&);  // "/transactions"
QWidget* createPaperConfigPage(const RouteRequest&, Navigator&);   // "/paper-config"
QWidget* createBackupPage(const RouteRequest&, Navigator&);        // "/backup"

}  // namespace tallivo
