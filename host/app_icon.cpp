/*
 * Builds one icon from bundled PNGs at eight sizes, each added with its own pixel size.
 */
#include "host/app_icon.h"

#include <initializer_list>

namespace tallivo {

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/tallivo.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace tallivo
