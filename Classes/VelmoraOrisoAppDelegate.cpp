/*
 * Builds the window from the interface form and gives the delegate ownership of it; the window
 * must be set before launch, which adds the tab bar to it.
 */
#include "VelmoraOrisoAppDelegate.h"

#include "BuildSettings.h"
#include "SpecialTabBarController.h"
#include "ui_MainWindow.h"

#include "Platform/UI/UsageReport.h"
#include "Platform/UI/Window.h"

std::unique_ptr<VelmoraOrisoAppDelegate> VelmoraOrisoAppDelegate::fromMainInterface() {
    auto delegate = std::make_unique<VelmoraOrisoAppDelegate>();
    auto* window = new ui::Window;
    Ui::MainWindow mainWindow;
    mainWindow.setupUi(window);
    delegate->setWindow(window);
    delegate->setTabBarController(mainWindow.tabBarController);
    return delegate;
}

VelmoraOrisoAppDelegate::VelmoraOrisoAppDelegate()
    : startUsageReport_([](const QString& key) { ui::UsageReport::startWithKey(key); }) {}

// Defined here because unique_ptr needs the complete ui::Window to delete it, and the header only
// forward-declares that type.
VelmoraOrisoAppDelegate::~VelmoraOrisoAppDelegate() = default;

QWidget* VelmoraOrisoAppDelegate::window() const {
    return window_.get();
}

void VelmoraOrisoAppDelegate::setWindow(ui::Window* window) {
    // Takes ownership; a different window held before is deleted along with its child widgets.
    window_.reset(window);
}

void VelmoraOrisoAppDelegate::applicationDidFinishLaunching() {
    startUsageReport_(BuildSettings::applicationKey());
    window_->addSubview(tabBarController_);
}
