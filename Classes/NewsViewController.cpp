#include "NewsViewController.h"

NewsViewController::NewsViewController(QWidget* parent) : ViewController(parent) {
    setTitle(QStringLiteral("News"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}
