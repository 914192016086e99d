/*
 * Keeps a tree of views consistent while they are added, moved and deleted, and carries redraw
 * requests up and drawing down. A request is translated frame by frame to the root, whose host
 * hears of it; later the host calls display(), which draws a view and then its subviews.
 * Throughout, a view with a superview_ is listed exactly once in that superview's subviews_, which
 * the erase calls rely on.
 */
#include "Platform/UI/View.h"

#include <QPainter>

#include <algorithm>

namespace ui {

View::View(const QRectF& frame) : frame_(frame) {}

View::~View() {
    if (superview_) {
        // Deleted while still in a superview: leave it without a dangling entry.
        View* parent = superview_;
        parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), this));
        superview_ = nullptr;
        parent->requestRepaint(frame_);
    }
    for (View* subview : subviews_) {
        // Cleared first, so the subview's destructor does not erase itself from the list this loop
        // is walking.
        subview->superview_ = nullptr;
        delete subview;
    }
}

void View::setFrame(const QRectF& frame) {
    if (frame == frame_) return;
    const QRectF before = frame_;
    frame_ = frame;
    // Moving or resizing uncovers and covers parts of what is beneath: the
    // superview (or, for a root, the host) repaints both places.
    const QRectF touched = before.united(frame);
    if (superview_) {
        superview_->requestRepaint(touched);
    } else if (host_) {
        // The host is given the area in the root's new coordinates: a 10 by 10 root moved from x =
        // 0 to x = 5 touches 0 to 15, passed on as -5 to 10.
        host_->viewNeedsDisplay(*this, touched.translated(-frame.topLeft()));
    }
}

void View::addSubview(View* view) {
    if (!view || view == this) return;
    if (view->superview_ == this) {
        // Already here: bring it to the top.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        subviews_.push_back(view);
        requestRepaint(view->frame_);
        return;
    }
    std::unique_ptr<View> taken = view->removeFromSuperview();
    taken.release();  // ownership passes to this view below
    view->host_ = nullptr;  // a subview reaches its host through its root
    view->superview_ = this;
    subviews_.push_back(view);
    requestRepaint(view->frame_);
}

std::unique_ptr<View> View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return nullptr;
    parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), this));
    superview_ = nullptr;
    parent->requestRepaint(frame_);
    return std::unique_ptr<View>(this);
}

void View::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (superview_) {
        // Asked of the superview, as what lies beneath has to be painted where this view was.
        superview_->requestRepaint(frame_);
    } else {
        requestRepaint(bounds());
    }
}

void View::setNeedsDisplay() {
    markNeedsDisplay(bounds());
}

void View::setNeedsDisplayInRect(const QRectF& rect) {
    markNeedsDisplay(rect.intersected(bounds()));
}

void View::markNeedsDisplay(const QRectF& rect) {
    if (rect.isEmpty()) return;
    // The mark is one rectangle around everything marked: 10 by 10 areas at (0, 0) and (50, 50)
    // give 60 by 60 from the origin. The repaint below still asks for the new area only.
    needsDisplayRect_ = needsDisplayRect_.isEmpty() ? rect : needsDisplayRect_.united(rect);
    requestRepaint(rect);
}

void View::requestRepaint(const QRectF& rect) {
    if (rect.isEmpty()) return;
    const View* root = nullptr;
    const QRectF inRoot = mapToRoot(rect, &root);
    if (root->host_) root->host_->viewNeedsDisplay(const_cast<View&>(*root), inRoot);
}

// Adds the frame origin of each view below the root, but not the root's own: a point (1, 1) in a
// view at (10, 20) whose superview, at (5, 5), sits in the root becomes (16, 26).
QRectF View::mapToRoot(const QRectF& rect, const View** root) const {
    QRectF mapped = rect;
    const View* view = this;
    while (view->superview_) {
        mapped.translate(view->frame_.topLeft());
        view = view->superview_;
    }
    if (root) *root = view;
    return mapped;
}

void View::drawRect(QPainter&, const QRectF&) {}

void View::display(QPainter& painter, const QRectF& exposed) {
    const QRectF area = exposed.intersected(bounds());
    if (hidden_ || area.isEmpty()) return;
    drawRect(painter, area);
    // The whole mark is cleared even when only part of the view was exposed, along with marks this
    // view made on itself during drawRect().
    needsDisplayRect_ = QRectF();
    for (View* subview : subviews_) {
        if (subview->hidden_) continue;
        const QRectF frame = subview->frame_;
        const QRectF subArea = area.intersected(frame);
        if (subArea.isEmpty()) continue;
        painter.save();
        painter.translate(frame.topLeft());
        // Intersecting keeps the clips of the views above, so a subview cannot draw outside them;
        // restore() undoes clip and origin for the next sibling.
        painter.setClipRect(subview->bounds(), Qt::IntersectClip);
        // With an exposed area of 100 by 100 at the origin and a subview of 50 by 40 at (20, 30),
        // the subview is handed (0, 0, 50, 40).
        subview->display(painter, subArea.translated(-frame.topLeft()));
        painter.restore();
    }
}

}  // namespace ui
