/*
 * Builds on QScrollArea: the content is its widget, and the offset is the value of its two scroll
 * bars, which stay hidden but still hold the range. Plain widgets become children of the content,
 * while hand-drawn views go to one host beneath them, resized with the content by the event
 * filter. Left-button events go to the drag scroller, other buttons to the base class.
 */
#include "Platform/UI/ScrollView.h"

#include "Platform/UI/ScrollIndicator.h"
#include "Platform/UI/ViewHost.h"

#include <QEvent>
#include <QScrollBar>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace ui {

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent), dragScroller_(viewport()) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    setPalette(black);
    viewport()->setAutoFillBackground(true);
    // addSubview() and contentSize() need a content widget from the start; a later setWidget()
    // deletes this one.
    auto* content = new QWidget;
    content->resize(0, 0);
    setWidget(content);

    indicator_ = new ScrollIndicator(this);
}

void ScrollView::setContentSize(QSizeF size) {
    setWidgetResizable(false);
    const int width = int(std::lround(std::max<qreal>(0, size.width())));
    const int height = int(std::lround(std::max<qreal>(0, size.height())));
    if (QWidget* content = widget()) content->resize(width, height);
}

QSizeF ScrollView::contentSize() const {
    return widget() ? QSizeF(widget()->size()) : QSizeF();
}

QPointF ScrollView::contentOffset() const {
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void ScrollView::setContentOffset(QPointF offset) {
    // A scroll bar clamps to its range: content 500 wide in a view 200 wide stops at 300. So set
    // the content size before the offset.
    horizontalScrollBar()->setValue(int(std::lround(offset.x())));
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

void ScrollView::addSubview(QWidget* widget) {
    if (!widget || !this->widget()) return;
    // setParent() moves a widget to (0, 0) and hides it, so its place is saved first.
    const QRect geometry = widget->geometry();
    widget->setParent(this->widget());
    widget->setGeometry(geometry);
    widget->show();
}

void ScrollView::addSubview(View* view) {
    if (ViewHost* host = viewHost()) host->addSubview(view);
}

ViewHost* ScrollView::viewHost() {
    QWidget* content = widget();
    if (!content) return nullptr;
    // A replaced content widget needs a host of its own.
    if (!viewHost_ || viewHost_->parentWidget() != content) {
        viewHost_ = new ViewHost(content);
        viewHost_->setGeometry(content->rect());
        viewHost_->lower();  // beneath the content's widgets
        viewHost_->show();
        content->installEventFilter(this);
    }
    return viewHost_;
}

// Presses the content's widgets leave to the viewport drag the content.
void ScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QScrollArea::mousePressEvent(event);
    dragScroller_.press(*event);
}

void ScrollView::mouseMoveEvent(QMouseEvent* event) {
    // A move event's button() is Qt::NoButton, so the held buttons are tested.
    if (!(event->buttons() & Qt::LeftButton)) return QScrollArea::mouseMoveEvent(event);
    dragScroller_.move(*event);
}

void ScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QScrollArea::mouseReleaseEvent(event);
    dragScroller_.release(*event);
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event) {
    // The views' host covers the content whatever sets its size.
    if (event->type() == QEvent::Resize && viewHost_ && watched == viewHost_->parentWidget())
        viewHost_->resize(static_cast<QWidget*>(watched)->size());
    // The base class must see the resize too: it updates the scroll range from it.
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace ui
