#pragma once
// The calendar tab's screen.

#include "Platform/UI/ViewController.h"

class AgendaViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit AgendaViewController(QWidget* parent = nullptr);
};
