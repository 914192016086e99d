#pragma once
// A stack of screens, the top one shown: push slides a screen in from the
// right, pop slides it out and destroys it (the navigation controller is its
// only owner). A bar at the top shows the top screen's title and, below the
// root, a back control; a screen can have the bar hidden. A pushed screen
// that hides the bottom bar hides the tab bar while it is on the stack.
// Main thread only.

#include "Platform/UI/ViewController.h"

#include <QPointer>
#include <QVector>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace ui {

class NavigationBar;

class NavigationController : public ViewController {
    Q_OBJECT
    Q_PROPERTY(bool navigationBarHidden READ isNavigationBarHidden WRITE setNavigationBarHidden)
public:
    // The root screen may come later: from the interface file as the first
    // screen made inside this one, or from setViewControllers.
    explicit NavigationController(QWidget* parent = nullptr);
    explicit NavigationController(ViewController* rootViewController, QWidget* parent = nullptr);

    void pushViewController(ViewController* controller, bool animated);
    void popViewControllerAnimated(bool animated);
    void setViewControllers(const QVector<ViewController*>& controllers);

    ViewController* topViewController() const;
    QVector<ViewController*> viewControllers() const;

    QWidget* navigationBar() const;
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden);

    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void loadView() override;

private:
    void adoptRootFromChildren();
    void showTop();
    void updateBars();
    // Whether a screen pushed on the stack asks for the tab bar to be hidden.
    bool hidesTabBar() const;

    QVector<QPointer<ViewController>> stack_;
    NavigationBar* bar_ = nullptr;
    QWidget* content_ = nullptr;
    QStackedLayout* contentLayout_ = nullptr;
    bool navigationBarHidden_ = false;
    bool appeared_ = false;       // between our own viewWillAppear and viewWillDisappear
    bool transitioning_ = false;  // a push or pop is animating
};

}  // namespace ui
