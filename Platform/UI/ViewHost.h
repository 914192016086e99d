#pragma once
// A widget that shows a tree of hand-drawn views: its root view covers the
// widget (and follows its size) and draws nothing itself; the views added
// to it are drawn in order, each translated and clipped to its frame. A
// redraw request from any of them repaints only that area of the widget.
// The widget fills no background of its own unless autoFillBackground is
// set, so whatever lies beneath shows where no view paints. Main thread only.

#include "Platform/UI/View.h"

#include <QWidget>

namespace ui {

class ViewHost : public QWidget, private ViewTreeHost {
    Q_OBJECT
public:
    explicit ViewHost(QWidget* parent = nullptr);
    ~ViewHost() override;

    // The root of the tree; owned by the host.
    View* rootView() const { return root_.get(); }
    // Adds view (taking ownership) on top of the root's other subviews.
    void addSubview(View* view) { root_->addSubview(view); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void viewNeedsDisplay(View& root, const QRectF& rectInRoot) override;

    std::unique_ptr<View> root_;
};

}  // namespace ui
