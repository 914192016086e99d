#pragma once
// The root container: a row of tabs along the bottom, each showing one
// screen (often a navigation controller). Choosing a tab tells the screen
// that goes and the one that comes, in the order of a handheld tab bar. The
// interface file adds the tabs (their titles and icons) like any tab
// widget's pages. Main thread only.

#include "Platform/UI/ViewController.h"

#include <QTabWidget>

namespace ui {

class TabBar;

class TabBarController : public QTabWidget, public AppearanceTarget {
    Q_OBJECT
public:
    explicit TabBarController(QWidget* parent = nullptr);

    QVector<ViewController*> viewControllers() const;
    ViewController* selectedViewController() const;
    void setSelectedIndex(int index) { setCurrentIndex(index); }
    int selectedIndex() const { return currentIndex(); }

    // A pushed screen that asks for it hides the tab bar; its screen then
    // takes the whole height.
    void setTabBarHidden(bool hidden);
    bool isTabBarHidden() const;
    TabBar* tabRow() const { return bar_; }

    // May the interface turn to this orientation? By default, whatever the
    // selected screen answers.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void tabInserted(int index) override;

private:
    void selectionChanged(int index);

    TabBar* bar_;
    int shownIndex_ = -1;   // the tab whose screen was last told it appeared
    bool appeared_ = false;  // between our own viewWillAppear and viewWillDisappear
};

}  // namespace ui
