/*
 * Hosts a drawn view tree in a widget: resizing updates the root's frame, redraw requests become
 * widget updates, and painting runs the tree.
 */
#include "Platform/UI/ViewHost.h"

#include <QPaintEvent>
#include <QPainter>

namespace ui {

ViewHost::ViewHost(QWidget* parent) : QWidget(parent), root_(std::make_unique<View>(QRectF(rect()))) {
    root_->setTreeHost(this);
}

ViewHost::~ViewHost() {
    root_->setTreeHost(nullptr);
}

void ViewHost::viewNeedsDisplay(View& root, const QRectF& rectInRoot) {
    // Rounding outward keeps partly covered pixels in the repaint: x from 1.2 to 3.7 becomes
    // pixels 1 to 3.
    update(rectInRoot.translated(root.frame().topLeft()).toAlignedRect());
}

void ViewHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    root_->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
}

void ViewHost::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // As a handheld graphics context does: smooth edges and scaled pictures.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipRect(event->rect());
    root_->display(painter, QRectF(event->rect()));
}

}  // namespace ui
