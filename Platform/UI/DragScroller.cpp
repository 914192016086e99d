#include "Platform/UI/DragScroller.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollerProperties>
#include <QWidget>

namespace ui {

namespace {

// The times the scroller reads its input at (a flick's speed, a finger that
// stood still before it lifted). Not the events' own: those of synthesized
// input do not follow the clock.
qint64 scrollerClock() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

}  // namespace

DragScroller::DragScroller(QWidget* viewport) : scroller_(QScroller::scroller(viewport)) {
    QScrollerProperties properties = scroller_->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    scroller_->setScrollerProperties(properties);
}

void DragScroller::press(const QMouseEvent& event) {
    scroller_->handleInput(QScroller::InputPress, event.position(), scrollerClock());
}

void DragScroller::move(const QMouseEvent& event) {
    scroller_->handleInput(QScroller::InputMove, event.position(), scrollerClock());
}

void DragScroller::release(const QMouseEvent& event) {
    scroller_->handleInput(QScroller::InputRelease, event.position(), scrollerClock());
}

}  // namespace ui
