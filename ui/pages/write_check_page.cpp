#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createWriteCheckPage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
