#include "AgendaViewController.h"

AgendaViewController::AgendaViewController(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("Calendar"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}
