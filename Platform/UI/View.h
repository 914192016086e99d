#pragma once
// A lightweight hand-drawn view. Not a widget: table cells, their drawing
// views and table headers are Views, so a table of hundreds of rows costs
// no widgets. A view has a frame in its superview's coordinates (points),
// draws itself in drawRect() and may hold subviews, which it owns and which
// are drawn after it, in order, each clipped to its frame.
//
// Something has to show a tree of views: a ViewTreeHost (the table view for
// its cells and headers, a ViewHost widget for anything else). Redraw
// requests bubble up from a view to the root of its tree and then to the
// host, which repaints that area on its next paint; on that paint each view
// is asked to draw the part of it that is exposed. A tree without a host
// only records its requests.
//
// Main thread only, like every widget.

#include <QRectF>

#include <memory>
#include <vector>

class QPainter;

namespace ui {

class View;

// What shows a tree of views: it hears the tree's redraw requests.
class ViewTreeHost {
public:
    virtual ~ViewTreeHost() = default;
    // The area rectInRoot (in the root's own coordinates) of the tree
    // rooted at root needs painting.
    virtual void viewNeedsDisplay(View& root, const QRectF& rectInRoot) = 0;
};

class View {
public:
    explicit View(const QRectF& frame = QRectF());
    // Destroys the subviews. A view deleted while in a superview leaves it.
    virtual ~View();

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The frame in the superview's coordinates (for a root: the host's);
    // the bounds are the same size at the origin.
    QRectF frame() const { return frame_; }
    virtual void setFrame(const QRectF& frame);
    QRectF bounds() const { return QRectF(QPointF(0, 0), frame_.size()); }

    View* superview() const { return superview_; }
    const std::vector<View*>& subviews() const { return subviews_; }
    // Takes ownership of view and puts it on top of the other subviews. A
    // view that sits in another superview is moved here.
    void addSubview(View* view);
    // Takes the view out of its superview and hands it to the caller, who
    // may keep it or let it go (as a superview's release would). A view
    // without a superview gives nothing.
    std::unique_ptr<View> removeFromSuperview();

    // Whether the view paints every point of its bounds. A hint kept for
    // the drawing code: nothing is filled on its account.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // A hidden view and its subviews are not drawn.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // Marks the whole view, or a part of it (in the view's coordinates), as
    // needing to be drawn again, and asks the host to repaint that area.
    virtual void setNeedsDisplay();
    virtual void setNeedsDisplayInRect(const QRectF& rect);
    // The area marked since the view last drew (empty when none).
    QRectF needsDisplayRect() const { return needsDisplayRect_; }
    bool needsDisplay() const { return !needsDisplayRect_.isEmpty(); }

    // Draws the view: context is the current graphics context, with its
    // origin at the view's top left and clipped to its bounds; rect is the
    // area to repaint, in the view's coordinates. The base draws nothing.
    virtual void drawRect(QPainter& context, const QRectF& rect);

    // For hosts: draws this view and its visible subviews. The painter's
    // origin is the view's top left; exposed is the area to draw, in the
    // view's coordinates. The caller clips to the bounds.
    void display(QPainter& painter, const QRectF& exposed);

    // For hosts: attaches a root view to the host that shows it (nullptr
    // detaches). A view in a superview reaches its host through the root.
    void setTreeHost(ViewTreeHost* host) { host_ = host; }
    ViewTreeHost* treeHost() const { return host_; }

    // Maps a rectangle of this view to its root's coordinates, and gives
    // the root.
    QRectF mapToRoot(const QRectF& rect, const View** root = nullptr) const;

protected:
    // Asks the host to repaint an area of this view without marking it.
    void requestRepaint(const QRectF& rect);

private:
    void markNeedsDisplay(const QRectF& rect);

    QRectF frame_;
    QRectF needsDisplayRect_;  // marked since the last drawing, in own coordinates
    View* superview_ = nullptr;
    std::vector<View*> subviews_;  // owned, drawn in this order
    ViewTreeHost* host_ = nullptr;  // set on a root by the host that shows it
    bool opaque_ = false;
    bool hidden_ = false;
};

}  // namespace ui
