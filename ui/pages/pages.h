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
QWidget* createAcceptPaymentPage(const RouteRequest&, Navigator&);  // "/loans/payment"
QWidget* createPaperConfigPage(const RouteRequest&, Navigator&);   // "/paper-config"
QWidget* createBackupPage(const RouteRequest&, Navigator&);        // "/backup"
QWidget* createLoansHomePage(const RouteRequest&, Navigator&);     // "/loans"
QWidget* createNewLoanPage(const RouteRequest&, Navigator&);       // "/loans/new"
QWidget* createStatementsPage(const RouteRequest&, Navigator&);   // "/loans/statements"
QWidget* createReceiptsPage(const RouteRequest&, Navigator&);     // "/loans/receipts"
QWidget* createLoanDetailPage(const RouteRequest&, Navigator&);    // "/loans/<id>"
QWidget* createUpdatesPage(const RouteRequest&, Navigator&);       // "/updates"

}  // namespace tallivo
