#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createDashboardPage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
