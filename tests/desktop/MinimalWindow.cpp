// The reference of the start-up and memory figures: the least a Qt Widgets
// program does to show one 320x480 window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.resize(320, 480);
    window.show();
    return application.exec();
}
