#include "ui/pages/pages.h"

namespace tallivo {

QWidget* createQueuePage(const RouteRequest&, Navigator&) { return nullptr; }

}  // namespace tallivo
