#pragma once
// The application delegate: holds the window and the tab bar controller of
// the main interface file and, at launch, starts usage reporting and puts
// the tab bar in the window, in that order.

#include "SpecialTabBarController.h"

#include "Platform/UI/ApplicationMain.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace ui {
class Window;
}

class VelmoraOrisoAppDelegate : public ui::ApplicationDelegate {
public:
    // Loads the main interface file: the window, the tab bar controller and
    // the four tab screens, and the delegate that holds them.
    static std::unique_ptr<VelmoraOrisoAppDelegate> fromMainInterface();

    VelmoraOrisoAppDelegate();
    ~VelmoraOrisoAppDelegate() override;

    QWidget* window() const override;
    void setWindow(ui::Window* window);
    SpecialTabBarController* tabBarController() const { return tabBarController_; }
    void setTabBarController(SpecialTabBarController* controller) { tabBarController_ = controller; }

    void applicationDidFinishLaunching() override;

    // How usage reporting is started (the usage-report client by default).
    void setUsageReportStarter(std::function<void(const QString& key)> starter) { startUsageReport_ = std::move(starter); }

private:
    std::unique_ptr<ui::Window> window_;
    QPointer<SpecialTabBarController> tabBarController_;  // a child of the window
    std::function<void(const QString&)> startUsageReport_;
};
