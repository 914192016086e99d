/*
 * Fits a picture to the target's device pixels and paints the kept copy.
 */
#include "Platform/UI/ScaledDrawing.h"

namespace ui {

void drawScaledImage(QPainter& painter, const QImage& image, const QRectF& target, qreal ratio, QPixmap& scaled) {
    const QSize pixels = (target.size() * ratio).toSize();
    // A 10 by 10 target at ratio 2 needs 20 by 20 pixels.
    if (scaled.size() != pixels && !pixels.isEmpty()) {
        scaled = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaled.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(target.topLeft(), scaled);
}

}  // namespace ui
