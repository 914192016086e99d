#pragma once
// The radio screen's root view: no drawing of its own.

#include <QWidget>

class MainView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
