#pragma once
// The news tab's screen.

#include "Platform/UI/ViewController.h"

class NewsViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit NewsViewController(QWidget* parent = nullptr);
};
