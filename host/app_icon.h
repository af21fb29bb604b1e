#pragma once

#include <QIcon>

namespace tallivo {

/// Tallivo's icon at every size rendered at build time (16 to 512 pixels), built into the program.
QIcon applicationIcon();

}  // namespace tallivo
