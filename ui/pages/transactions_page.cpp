#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createTransactionsPage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
