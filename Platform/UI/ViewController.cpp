/*
 * Gives a screen its lazy loading, its lookup of enclosing containers and its modal presentation.
 * Presenting and dismissing follow one pattern: the "will" callbacks run at once, pictures are
 * taken of the window and the modal screen, and a finish step swaps the real screens and runs the
 * "did" callbacks. That step runs at the end of the transition, or directly when there is none.
 */
#include "Platform/UI/ViewController.h"

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TransitionOverlay.h"

#include <QLayout>

namespace ui {

ViewController::ViewController(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

ViewController::~ViewController() = default;

void ViewController::loadViewIfNeeded() {
    if (viewLoaded_) return;
    // Set before the calls below, so that a loadView() or viewDidLoad() that leads back here
    // returns at once instead of loading again.
    viewLoaded_ = true;
    loadView();
    viewDidLoad();
}

bool ViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == InterfaceOrientationPortrait;
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller gets the one around it, not itself; the
    // nearest one wins.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* nav = qobject_cast<NavigationController*>(w)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* tabs = qobject_cast<TabBarController*>(w)) return tabs;
    return nullptr;
}

namespace {

// A widget laid out at its final size before it is first shown, so that a
// picture of it can be taken for the transition.
void prepareForPicture(QWidget* widget, const QRect& geometry) {
    widget->setGeometry(geometry);
    widget->ensurePolished();
    // A hidden widget's layout is otherwise put off until it is shown, and the picture would have
    // its children misplaced.
    if (widget->layout()) widget->layout()->activate();
}

}  // namespace

void ViewController::presentModalViewController(ViewController* controller, bool animated) {
    // One modal screen at a time: a second request is ignored until the first is dismissed.
    if (!controller || modalViewController_) return;
    QWidget* host = window();
    modalViewController_ = controller;
    controller->presentingViewController_ = this;
    // As a child of the window it covers the containers as well. setParent() also leaves it
    // hidden, until finish shows it.
    controller->setParent(host);
    controller->loadViewIfNeeded();
    prepareForPicture(controller, host->rect());

    viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    // The transition ends after this method has returned, and either screen may have been deleted
    // by then; the guarded pointers turn null in that case.
    const QPointer<ViewController> self(this);
    const QPointer<ViewController> presented(controller);
    auto finish = [self, presented, animated] {
        if (!presented) return;
        presented->show();
        presented->raise();
        presented->viewDidAppear(animated);
        if (self) self->viewDidDisappear(animated);
    };
    // Here finish runs before this method returns, so the caller sees the "did" callbacks already
    // made.
    if (!animated || !host->isVisible()) {
        finish();
        return;
    }
    // The modal screen is still hidden, so the window's picture shows only what it will cover.
    const QPixmap under = host->grab();
    const QPixmap over = controller->grab();
    // Either screen's style is enough to choose the flip.
    const auto kind = modalTransitionStyle_ == ModalTransitionStyle::FlipHorizontal ||
                              controller->modalTransitionStyle_ == ModalTransitionStyle::FlipHorizontal
                          ? TransitionOverlay::Kind::FlipFromRight
                          : TransitionOverlay::Kind::CoverVertical;
    TransitionOverlay::run(host, under, over, kind, finish);
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    // Asked of the presented screen itself, its presenter does the work.
    if (!modalViewController_) {
        if (presentingViewController_) presentingViewController_->dismissModalViewControllerAnimated(animated);
        return;
    }
    ViewController* controller = modalViewController_;
    // Cleared before the callbacks, so they already find no modal screen here.
    modalViewController_ = nullptr;
    QWidget* host = window();
    controller->viewWillDisappear(animated);
    viewWillAppear(animated);
    const QPointer<ViewController> self(this);
    const QPointer<ViewController> presented(controller);
    auto finish = [self, presented, animated] {
        if (presented) {
            presented->viewDidDisappear(animated);
            presented->presentingViewController_ = nullptr;
            presented->hide();
            // Dismissing destroys the screen, so pointers to it must not be kept. Deferred because
            // the call may come from one of the screen's own methods.
            presented->deleteLater();
        }
        if (self) self->viewDidAppear(animated);
    };
    if (!animated || !host->isVisible()) {
        finish();
        return;
    }
    // The order matters: the modal screen is pictured first, then hidden, so that the window's
    // picture shows what lies beneath it.
    const QPixmap over = controller->grab();
    controller->hide();
    const QPixmap under = host->grab();
    const auto kind = controller->modalTransitionStyle_ == ModalTransitionStyle::FlipHorizontal
                          ? TransitionOverlay::Kind::FlipFromLeft
                          : TransitionOverlay::Kind::UncoverVertical;
    TransitionOverlay::run(host, over, under, kind, finish);
}

// Follows nested navigation controllers down to the top screen. One with no screens is returned
// itself, null gives null, and tab bars and modal screens are not looked into.
ViewController* visibleViewController(ViewController* controller) {
    if (auto* nav = qobject_cast<NavigationController*>(controller)) {
        if (ViewController* top = nav->topViewController()) return visibleViewController(top);
    }
    return controller;
}

}  // namespace ui
