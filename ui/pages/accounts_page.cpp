#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createAccountsPage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
