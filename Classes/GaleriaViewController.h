#pragma once
// The gallery tab's screen.

#include "Platform/UI/ViewController.h"

class GaleriaViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit GaleriaViewController(QWidget* parent = nullptr);
};
