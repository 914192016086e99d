#include "GaleriaViewController.h"

GaleriaViewController::GaleriaViewController(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("Gallery"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}
