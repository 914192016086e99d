#include "Platform/UI/NavigationController.h"

#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TransitionOverlay.h"

#include <QCoreApplication>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

NavigationController::NavigationController(QWidget* parent) : ViewController(parent) {}

NavigationController::NavigationController(ViewController* rootViewController, QWidget* parent)
    : ViewController(parent) {
    // The view is not loaded yet, so this just records the screen and makes it our child; loadView
    // lays it out later.
    if (rootViewController) setViewControllers({rootViewController});
}

void NavigationController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new NavigationBar(this);
    bar_->setVisible(!navigationBarHidden_);
    content_ = new QWidget(this);
    contentLayout_ = new QStackedLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_);
    layout->addWidget(content_, 1);
    connect(bar_, &NavigationBar::backPressed, this, [this] { popViewControllerAnimated(true); });
    // Must come before the loop below, so that an adopted root gets into the layout as well.
    adoptRootFromChildren();
    for (const auto& controller : stack_) contentLayout_->addWidget(controller);
    showTop();
}

void NavigationController::adoptRootFromChildren() {
    // Screens given through setViewControllers are also our children until the view loads, and
    // they take precedence.
    if (!stack_.isEmpty()) return;
    // A root screen from the interface file was made as our first child.
    for (QObject* child : children()) {
        // children() also holds the layout and the content widget by now, which the cast skips.
        auto* controller = qobject_cast<ViewController*>(child);
        if (controller) {
            stack_.push_back(controller);
            return;
        }
    }
}

void NavigationController::setViewControllers(const QVector<ViewController*>& controllers) {
    // Screens missing from the new list are destroyed, those in both lists live on. Deletion waits
    // for the event loop, so a screen may replace the stack from its own handler.
    for (const auto& old : stack_)
        if (old && !controllers.contains(old.data())) old->deleteLater();
    stack_.clear();
    for (ViewController* controller : controllers) {
        stack_.push_back(controller);
        // Without a loaded view there is no content_ to hold the screen; it is parented here and
        // moves into content_ when loadView adds it to the layout.
        controller->setParent(content_ ? content_ : this);
        if (contentLayout_) contentLayout_->addWidget(controller);
    }
    if (isViewLoaded()) showTop();
}

// Null for an empty stack, and also when the top screen was destroyed elsewhere, since the stack
// holds weak pointers.
ViewController* NavigationController::topViewController() const {
    return stack_.isEmpty() ? nullptr : stack_.back().data();
}

QVector<ViewController*> NavigationController::viewControllers() const {
    QVector<ViewController*> controllers;
    for (const auto& controller : stack_)
        if (controller) controllers.push_back(controller);
    return controllers;
}

QWidget* NavigationController::navigationBar() const {
    // The bar is made by loadView, so asking for it loads the view, even through a const object.
    const_cast<NavigationController*>(this)->loadViewIfNeeded();
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden) {
    navigationBarHidden_ = hidden;
    if (bar_) bar_->setVisible(!hidden);
}

namespace {

// Lays out at once what a change moved (a tab bar that went or came): before
// a screen shows again, and before the picture of a slide's end is taken.
void settleLayouts() {
    // Showing or hiding a widget merely posts a layout request; sending those requests now moves
    // the neighbours before the picture instead of at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

void NavigationController::showTop() {
    ViewController* top = topViewController();
    // A screen shows only at the size it keeps. A screen shown again after
    // the one pushed on it has gone was covered at its size with the tab
    // bar; shown before the tab bar is back it would come up taller for a
    // moment, and a list in it would keep the offset the taller view had
    // clamped it to, its rows moved by the bar's height. So a returning tab
    // bar takes its place first. A tab bar that goes goes after the screen
    // being covered is hidden (updateBars below), which then keeps its size.
    TabBarController* tabs = appeared_ ? tabBarController() : nullptr;
    if (tabs && tabs->isTabBarHidden() && !hidesTabBar()) {
        updateBars();
        settleLayouts();
    }
    if (top) {
        top->loadViewIfNeeded();
        contentLayout_->setCurrentWidget(top);
    }
    updateBars();
}

bool NavigationController::hidesTabBar() const {
    return std::any_of(stack_.begin() + std::min<qsizetype>(1, stack_.size()), stack_.end(),
                       [](const QPointer<ViewController>& c) { return c && c->hidesBottomBarWhenPushed(); });
}

void NavigationController::updateBars() {
    if (!bar_) return;
    ViewController* top = topViewController();
    bar_->setTitle(top ? top->title() : QString());
    const bool hasBack = stack_.size() > 1;
    bar_->setBackTitle(hasBack ? stack_[stack_.size() - 2]->title() : QString(), hasBack);
    if (!appeared_) return;
    if (TabBarController* tabs = tabBarController()) tabs->setTabBarHidden(hidesTabBar());
}

namespace {

// The part of the window a push or pop animates: the navigation controller,
// or the whole window when the tab bar comes or goes with it.
QRect animatedArea(QWidget* navigation, bool tabBarChanges) {
    QWidget* host = navigation->window();
    if (tabBarChanges) return host->rect();
    return QRect(navigation->mapTo(host, QPoint(0, 0)), navigation->size());
}

// The part of a picture of the window that covers area (in points).
QPixmap part(const QPixmap& picture, const QRect& area) {
    // QPixmap::copy counts device pixels: at a ratio of 2 an area at (0, 44) of 320 x 400 points
    // is cut from (0, 88) as 640 x 800 pixels.
    const qreal ratio = picture.devicePixelRatio();
    return picture.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toRect());
}

// Without a tab bar controller the answer is false before and after a change, so the change counts
// as none.
bool tabBarShown(NavigationController* navigation) {
    TabBarController* tabs = navigation->tabBarController();
    return tabs && !tabs->isTabBarHidden();
}

}  // namespace

// A null screen, or one already on the stack, is ignored.
void NavigationController::pushViewController(ViewController* controller, bool animated) {
    if (!controller || stack_.contains(controller)) return;
    loadViewIfNeeded();
    ViewController* old = topViewController();
    QWidget* host = window();
    // An animation needs a screen to slide away from and a window that can be seen.
    const bool animate = animated && appeared_ && old && host->isVisible();
    const bool tabBarBefore = tabBarShown(this);
    // Taken before anything changes, and of the whole window: whether the tab bar goes too, and so
    // how much of the picture is needed, is known only after showTop.
    const QPixmap before = animate ? host->grab() : QPixmap();

    stack_.push_back(controller);
    controller->setParent(content_);
    contentLayout_->addWidget(controller);
    controller->loadViewIfNeeded();
    if (appeared_) {
        if (old) old->viewWillDisappear(animate);
        controller->viewWillAppear(animate);
    }
    showTop();
    // The closure may run after an animation, when either screen may be gone, so it holds them
    // weakly. appeared is a copy of the flag from now, which keeps the "did" calls paired with the
    // "will" calls sent above.
    const QPointer<ViewController> oldTop(old);
    const QPointer<ViewController> newTop(controller);
    const bool appeared = appeared_;
    auto finish = [oldTop, newTop, animate, appeared] {
        if (!appeared) return;
        if (oldTop) oldTop->viewDidDisappear(animate);
        if (newTop) newTop->viewDidAppear(animate);
    };
    if (!animate) {
        finish();
        return;
    }
    settleLayouts();
    // updateBars, run by showTop, has set the tab bar by now, so comparing with the earlier state
    // tells whether the whole window has to move.
    const QRect area = animatedArea(this, tabBarBefore != tabBarShown(this));
    TransitionOverlay::run(host, part(before, area), host->grab(area), TransitionOverlay::Kind::SlideLeft, finish, area);
}

void NavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped.
    if (stack_.size() < 2) return;
    QPointer<ViewController> popped = stack_.back();
    QWidget* host = window();
    const bool animate = animated && appeared_ && host->isVisible();
    const bool tabBarBefore = tabBarShown(this);
    const QPixmap before = animate ? host->grab() : QPixmap();

    stack_.pop_back();
    ViewController* top = topViewController();
    if (appeared_) {
        if (popped) popped->viewWillDisappear(animate);
        if (top) top->viewWillAppear(animate);
    }
    showTop();
    // Done after showTop, when the layout already shows the new top. removeWidget leaves the
    // screen a child of content_, so it is hidden here and stays alive until finish.
    if (popped) contentLayout_->removeWidget(popped);
    if (popped) popped->hide();
    const QPointer<ViewController> newTop(top);
    const bool appeared = appeared_;
    // The popped screen is destroyed whether or not we have appeared. A pop may be asked for by
    // that very screen, so deleteLater lets its handler return first.
    auto finish = [popped, newTop, animate, appeared] {
        if (appeared) {
            if (popped) popped->viewDidDisappear(animate);
            if (newTop) newTop->viewDidAppear(animate);
        }
        // We were its only owner.
        if (popped) popped->deleteLater();
    };
    if (!animate) {
        finish();
        return;
    }
    settleLayouts();
    const QRect area = animatedArea(this, tabBarBefore != tabBarShown(this));
    TransitionOverlay::run(host, part(before, area), host->grab(area), TransitionOverlay::Kind::SlideRight, finish, area);
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(int orientation) {
    ViewController* top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void NavigationController::viewWillAppear(bool animated) {
    loadViewIfNeeded();
    // Set before updateBars, which would otherwise stop short of the tab bar.
    appeared_ = true;
    updateBars();
    if (ViewController* top = topViewController()) {
        top->loadViewIfNeeded();
        top->viewWillAppear(animated);
    }
}

void NavigationController::viewDidAppear(bool animated) {
    if (ViewController* top = topViewController()) top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated) {
    if (ViewController* top = topViewController()) top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    // Cleared here and not in viewWillDisappear, so a push or pop between the two still sends
    // appearance calls to its screens.
    appeared_ = false;
    if (ViewController* top = topViewController()) top->viewDidDisappear(animated);
}

}  // namespace ui
