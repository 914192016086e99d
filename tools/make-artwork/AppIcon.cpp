/*
 * Paints the icon in layers from back to front: shadow, red tile, the "V", the record, then gloss
 * and edge. Every length is a multiple of one unit, a 64th of the width, so the picture scales as
 * a whole. The letter's measured outline decides where both halves of the mark go, so it is built
 * before either is placed.
 */
#include "AppIcon.h"

#include "Drawing.h"
#include "Record.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace artwork {

void drawAppIcon(QPainter& painter, QSizeF size) {
    const qreal unit = size.width() / 64.0;
    const QRectF tile(2 * unit, 2 * unit, size.width() - 4 * unit, size.height() - 4 * unit);
    const qreal corner = 13.5 * unit;
    QPainterPath square;
    square.addRoundedRect(tile, corner, corner);

    // Its shadow on the desktop.
    painter.setPen(Qt::NoPen);
    glow(painter, square.translated(0, 0.8 * unit), QColor(0, 0, 0, 150), 1.8 * unit);

    QRadialGradient red(QPointF(tile.center().x(), tile.top() + tile.height() * 0.22), tile.width() * 0.95);
    red.setColorAt(0.0, houseRed(150));
    red.setColorAt(0.45, houseRed());
    red.setColorAt(1.0, houseRed(100).darker(260));
    painter.setBrush(red);
    painter.drawPath(square);

    // The mark: a heavy "V", and the record as the "O", sharing a baseline.
    const qreal markHeight = 26 * unit;
    const qreal recordRadius = 14.2 * unit;
    const qreal baseline = tile.center().y() + markHeight / 2;
    // Capitals are taken as 0.72 of the font size, so a 26-unit letter asks for 26 / 0.72, about
    // 36.1.
    QPainterPath v = textPath(QStringLiteral("V"), markHeight / 0.72, true);
    const QRectF vBox = v.boundingRect();
    // The two boxes overlap by 1.6 units. The record's leftmost point is at mid-height, where the
    // arm of the "V" has already slanted inwards.
    const qreal total = vBox.width() - 1.6 * unit + 2 * recordRadius;
    const qreal left = tile.center().x() - total / 2;
    // Subtracting the box's own left and bottom places the ink itself, whatever side bearing the
    // font adds.
    v.translate(left - vBox.left(), baseline - vBox.bottom());
    const QPointF recordCentre(left + vBox.width() - 1.6 * unit + recordRadius, baseline - markHeight / 2);

    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawPath(v.translated(0, 1.0 * unit));
    QLinearGradient white(0, baseline - markHeight, 0, baseline);
    white.setColorAt(0.0, QColor(255, 255, 255));
    white.setColorAt(1.0, QColor(232, 226, 228));
    painter.setBrush(white);
    painter.drawPath(v);

    painter.setBrush(QColor(0, 0, 0, 110));
    painter.drawEllipse(recordCentre + QPointF(0, 1.0 * unit), recordRadius, recordRadius);
    drawRecord(painter, recordCentre, recordRadius, 9, houseRed());

    // A soft gloss over the upper half, and a fine light edge.
    painter.save();
    painter.setClipPath(square);
    QPainterPath gloss;
    // The ellipse ends 0.46 of the tile's height below its top (1.08 - 0.62), where the gradient
    // ends too. It is wider than the tile, so the clip trims it.
    gloss.addEllipse(QRectF(tile.left() - tile.width() * 0.35, tile.top() - tile.height() * 0.62, tile.width() * 1.7,
                            tile.height() * 1.08));
    QLinearGradient shine(0, tile.top(), 0, tile.top() + tile.height() * 0.46);
    shine.setColorAt(0.0, QColor(255, 255, 255, 80));
    shine.setColorAt(1.0, QColor(255, 255, 255, 8));
    painter.setBrush(shine);
    painter.drawPath(gloss);
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 50), 0.5 * unit));
    // Inset by half the pen's width, so the stroke's outer side meets the tile's edge.
    painter.drawRoundedRect(tile.adjusted(0.25 * unit, 0.25 * unit, -0.25 * unit, -0.25 * unit), corner, corner);
}

}  // namespace artwork
