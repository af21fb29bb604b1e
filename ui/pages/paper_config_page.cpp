#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createPaperConfigPage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
