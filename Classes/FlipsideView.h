#pragma once
// The info screen's root view: no drawing of its own.

#include <QWidget>

class FlipsideView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
