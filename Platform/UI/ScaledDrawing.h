#pragma once
// A picture drawn into a box at the box's own pixel size, scaled smoothly.
// Main thread only (a pixmap).

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

namespace ui {

// Draws image into target on a device of ratio pixels per point. The scaled
// copy is kept in scaled and made again only when that size changes: a full
// picture is costly to scale at every paint. Whoever replaces the image
// clears scaled.
void drawScaledImage(QPainter& painter, const QImage& image, const QRectF& target, qreal ratio, QPixmap& scaled);

}  // namespace ui
