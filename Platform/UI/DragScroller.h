#pragma once
// Dragging and flicking a scroll area's content with the mouse, as a finger
// does on a handheld screen: the area hands its viewport's mouse events to
// a QScroller by hand, so that it can still use the same press for itself
// (a table's tap). No overshoot. Main thread only.

#include <QScroller>

class QMouseEvent;
class QWidget;

namespace ui {

class DragScroller {
public:
    // viewport: the scroll area's viewport, which receives the scroller's
    // scroll events.
    explicit DragScroller(QWidget* viewport);

    QScroller* scroller() const { return scroller_; }
    // Whether the content is moving on by itself (a flick).
    bool isFlicking() const { return scroller_->state() == QScroller::Scrolling; }

    // The left button's press, moves with it held, and release, in the
    // viewport's coordinates.
    void press(const QMouseEvent& event);
    void move(const QMouseEvent& event);
    void release(const QMouseEvent& event);

private:
    QScroller* scroller_;  // owned by Qt, one per viewport
};

}  // namespace ui
