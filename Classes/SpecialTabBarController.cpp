/*
 * Tints the tab row with a lightened house red and passes the rotation question to the selected
 * screen, falling back on the base class while no tab is selected.
 */
#include "SpecialTabBarController.h"

#include "VelmoraColors.h"

#include "Platform/UI/TabBar.h"

SpecialTabBarController::SpecialTabBarController(QWidget* parent) : ui::TabBarController(parent) {
    tabRow()->setTintColor(velmoraRedColor().lighter(170));
}

bool SpecialTabBarController::shouldAutorotateToInterfaceOrientation(int orientation) {
    ui::ViewController* selected = selectedViewController();
    return selected ? selected->shouldAutorotateToInterfaceOrientation(orientation)
                    : ui::TabBarController::shouldAutorotateToInterfaceOrientation(orientation);
}
