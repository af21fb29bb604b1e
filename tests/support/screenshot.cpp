#include <QDir>
#include <QWidget>

#include "support/test_env.h"

namespace tallivo::test {

QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(TALLIVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

}  // namespace tallivo::test
