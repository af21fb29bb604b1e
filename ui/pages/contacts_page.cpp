#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createContactsPage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
