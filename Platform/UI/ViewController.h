#pragma once
// A screen: a widget with the lifecycle of a handheld view controller. Its
// view loads on first need (loadView(), then viewDidLoad(), once); the
// containers that show it (tab bar, navigation, modal presentation) tell it
// when it is about to appear and has appeared, and the same for
// disappearing. showEvent plays no part in that. Main thread only.

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {

class NavigationController;
class TabBarController;

// Orientation values of the rotation question.
enum InterfaceOrientation : int {
    InterfaceOrientationPortrait = 1,
    InterfaceOrientationPortraitUpsideDown = 2,
    InterfaceOrientationLandscapeRight = 3,
    InterfaceOrientationLandscapeLeft = 4,
};

enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1 };

// What a container tells the screen it shows, and what the window tells the
// root container. Containers forward these to the screen they show.
class AppearanceTarget {
public:
    virtual ~AppearanceTarget() = default;
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
};

class ViewController : public QWidget, public AppearanceTarget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    // Loads the view the first time: loadView(), then viewDidLoad().
    void loadViewIfNeeded();
    bool isViewLoaded() const { return viewLoaded_; }

    // The screen's title and its tab bar item.
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }

    // May the interface turn to this orientation? Portrait only by default.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation);

    virtual void didReceiveMemoryWarning() {}
    virtual void viewDidUnload() {}

    // The containers this screen sits in, if any.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Asks a navigation controller to hide the tab bar while this screen is
    // on top of its stack.
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }

    // Modal presentation over the whole window. The presentation owns the
    // presented screen and destroys it once dismissed.
    void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void presentModalViewController(ViewController* controller, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    ViewController* modalViewController() const { return modalViewController_; }
    // The screen that presented this one, while it is presented.
    ViewController* presentingViewController() const { return presentingViewController_; }

protected:
    // Builds the view (a screen with an interface file sets it up here).
    virtual void loadView() {}
    virtual void viewDidLoad() {}

private:
    bool viewLoaded_ = false;
    bool hidesBottomBarWhenPushed_ = false;
    QString title_;
    ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
    QPointer<ViewController> modalViewController_;
    QPointer<ViewController> presentingViewController_;
};

// The screen a container shows for a child: a navigation controller answers
// with its top screen, so that the question reaches the screen on view.
ViewController* visibleViewController(ViewController* controller);

}  // namespace ui
