/*
 * Keeps one page of a tab widget on show and passes appearance calls on to it. The container's own
 * four appearance methods forward to the selected screen, while selectionChanged sends the leaving
 * and coming screens their calls when the tab changes. Both share appeared_ and shownIndex_: until
 * viewWillAppear sets them, tab changes go unreported.
 */
#include "Platform/UI/TabBarController.h"

#include "Platform/UI/TabBar.h"

namespace ui {

TabBarController::TabBarController(QWidget* parent) : QTabWidget(parent), bar_(new TabBar(this)) {
    // A tab widget takes a new bar only before its first tab is added.
    setTabBar(bar_);
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);  // no frame around the pages
    connect(this, &QTabWidget::currentChanged, this, &TabBarController::selectionChanged);
}

QVector<ViewController*> TabBarController::viewControllers() const {
    QVector<ViewController*> controllers;
    for (int i = 0; i < count(); ++i)
        if (auto* controller = qobject_cast<ViewController*>(widget(i))) controllers.push_back(controller);
    return controllers;
}

ViewController* TabBarController::selectedViewController() const {
    return qobject_cast<ViewController*>(currentWidget());
}

void TabBarController::setTabBarHidden(bool hidden) {
    bar_->setVisible(!hidden);
}

bool TabBarController::isTabBarHidden() const {
    // isHidden tells of an explicit hide, so a bar whose window is not on screen yet does not
    // count as hidden.
    return bar_->isHidden();
}

bool TabBarController::shouldAutorotateToInterfaceOrientation(int orientation) {
    ViewController* selected = selectedViewController();
    return selected ? selected->shouldAutorotateToInterfaceOrientation(orientation)
                    : orientation == InterfaceOrientationPortrait;
}

void TabBarController::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    // Each tab's width depends on the count: at 320 wide, a third tab shrinks the others from 160
    // to 106.
    bar_->updateGeometry();
}

void TabBarController::selectionChanged(int index) {
    // The stack has switched pages already, but nothing has been painted:
    // the leaving screen and the coming one hear of it before anyone sees it.
    if (!appeared_ || index == shownIndex_) return;
    auto* leaving = qobject_cast<ViewController*>(widget(shownIndex_));
    auto* coming = qobject_cast<ViewController*>(widget(index));
    // Set before the calls below, so that a screen which switches tabs from inside one of them is
    // met with the right leaving index.
    shownIndex_ = index;
    if (leaving) leaving->viewWillDisappear(false);
    if (coming) {
        coming->loadViewIfNeeded();
        coming->viewWillAppear(false);
    }
    if (leaving) leaving->viewDidDisappear(false);
    if (coming) coming->viewDidAppear(false);
}

void TabBarController::viewWillAppear(bool animated) {
    appeared_ = true;
    // Tab changes made before this point were skipped, so the index is taken afresh here.
    shownIndex_ = currentIndex();
    if (ViewController* selected = selectedViewController()) {
        selected->loadViewIfNeeded();
        selected->viewWillAppear(animated);
    }
}

void TabBarController::viewDidAppear(bool animated) {
    if (ViewController* selected = selectedViewController()) selected->viewDidAppear(animated);
}

void TabBarController::viewWillDisappear(bool animated) {
    if (ViewController* selected = selectedViewController()) selected->viewWillDisappear(animated);
}

void TabBarController::viewDidDisappear(bool animated) {
    // The flag stays set through viewWillDisappear and drops only here, before the selected screen
    // is told.
    appeared_ = false;
    if (ViewController* selected = selectedViewController()) selected->viewDidDisappear(animated);
}

}  // namespace ui
