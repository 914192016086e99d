#pragma once
// The application's tab bar: whether the interface may turn is for the
// selected tab's screen to say.

#include "Platform/UI/TabBarController.h"

class SpecialTabBarController : public ui::TabBarController {
    Q_OBJECT
public:
    explicit SpecialTabBarController(QWidget* parent = nullptr);
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
};
