/*
 * Fixed-size black window that stretches added views over its whole area and sends appearance
 * calls around showing those that take them.
 */
#include "Platform/UI/Window.h"

#include "Platform/UI/ViewController.h"

namespace ui {

Window::Window(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
}

void Window::addSubview(QWidget* view) {
    // A repeat call neither raises the view again nor repeats its appearance calls.
    if (!view || subviews_.contains(view)) return;
    if (view->parentWidget() != this) view->setParent(this);
    subviews_.push_back(view);
    view->setGeometry(rect());
    auto* target = dynamic_cast<AppearanceTarget*>(view);
    if (target) target->viewWillAppear(false);
    view->show();
    view->raise();
    if (target) target->viewDidAppear(false);
}

void Window::resizeEvent(QResizeEvent*) {
    for (QWidget* view : subviews_) view->setGeometry(rect());
}

}  // namespace ui
