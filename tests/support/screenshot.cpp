#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include "support/test_env.h"

namespace tallivo::test {

QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(TALLIVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Layout requests and zero-delay refits are posted; a user sees the window after they ran,
    // so the picture must too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    widget->grab().save(path);
    return path;
}

}  // namespace tallivo::test
