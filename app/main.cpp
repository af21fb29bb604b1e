#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Tallivo - local check printing and register"));
    w.resize(1200, 800);
    w.show();
    return app.exec();
}
