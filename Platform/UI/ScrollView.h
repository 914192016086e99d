#pragma once
// A handheld scroll view: a content area of a set size (contentSize, in
// points) that scrolls inside the view, on a black background. A content
// that is no larger than the view does not scroll. Widgets and hand-drawn
// views are placed on the content at their frames. Dragging with the mouse
// scrolls (with a flick), as does the wheel; a thin indicator shows the
// position while it moves.
//
// From an interface file it is a custom widget extending QScrollArea: the
// content widget then comes from the file, and setContentSize() turns off
// the file's "widgetResizable" so that the content keeps the size given.
// Main thread only.

#include "Platform/UI/DragScroller.h"

#include <QPointF>
#include <QPointer>
#include <QScrollArea>
#include <QSizeF>

namespace ui {

class ScrollIndicator;
class View;
class ViewHost;

class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    // Negative lengths count as 0.
    void setContentSize(QSizeF size);
    QSizeF contentSize() const;

    // The top left of the view in the content.
    QPointF contentOffset() const;
    void setContentOffset(QPointF offset);

    // Places a widget on the content at its geometry; the content owns it.
    void addSubview(QWidget* widget);
    // Places a hand-drawn view on the content at its frame, over the
    // content's background and under its widgets; the content owns it.
    void addSubview(View* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ViewHost* viewHost();

    QPointer<ViewHost> viewHost_;  // on the present content widget, made when first needed
    DragScroller dragScroller_;
    ScrollIndicator* indicator_;
};

}  // namespace ui
