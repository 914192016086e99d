#include "PlaybackGlyphs.h"

#include "Drawing.h"

#include <QLinearGradient>
#include <QPolygonF>

namespace artwork {

namespace {

// Corner rounding of every glyph, in points.
constexpr qreal kSoftCorner = 1.2;

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

// One look for the whole family: a faint warm halo reaching `halo` points,
// a dark lip under the shape (it reads as raised), a white-to-pearl face and
// a bright top edge.
void paintGlyph(QPainter& painter, const QPainterPath& shape, qreal halo = 3.0) {
    const QRectF box = shape.boundingRect();
    glow(painter, shape, QColor(255, 110, 120, 140), halo, 1.6);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawPath(shape.translated(0, 0.9));

    QLinearGradient face(box.topLeft(), box.bottomLeft());
    face.setColorAt(0.0, QColor(255, 255, 255));
    face.setColorAt(0.55, QColor(238, 236, 240));
    face.setColorAt(1.0, QColor(196, 192, 200));
    painter.setBrush(face);
    painter.drawPath(shape);

    // The lit top edge: the face less itself moved down a hair.
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawPath(shape.subtracted(shape.translated(0, 0.7)));
}

// A triangle pointing right (+1) or left (-1), its tip at `tipX`, `length` long.
QPainterPath arrow(qreal tipX, qreal centreY, qreal length, qreal halfHeight, int direction) {
    const qreal backX = tipX - direction * length;
    return polygon({{backX, centreY - halfHeight}, {tipX, centreY}, {backX, centreY + halfHeight}});
}

QPainterPath doubleArrow(QSizeF size, int direction) {
    const qreal centreY = size.height() / 2;
    const qreal length = 9.6;
    const qreal halfHeight = 7.2;
    // Two arrows, tip of the back one on the base of the front one, the pair centred.
    const qreal span = 2 * length;
    const qreal frontTip = size.width() / 2 + direction * span / 2;
    QPainterPath pair = arrow(frontTip, centreY, length, halfHeight, direction);
    pair = pair.united(arrow(frontTip - direction * length, centreY, length, halfHeight, direction));
    return grown(pair, kSoftCorner);
}

}  // namespace

void drawPlayGlyph(QPainter& painter, QSizeF size) {
    // The triangle's centre of mass sits on the middle, a little right of its box's centre.
    const qreal centreY = size.height() / 2;
    const QPainterPath shape = grown(polygon({{11.6, centreY - 8.2}, {25.2, centreY}, {11.6, centreY + 8.2}}), kSoftCorner);
    paintGlyph(painter, shape);
}

void drawPauseGlyph(QPainter& painter, QSizeF size) {
    const qreal barWidth = 5.4;
    const qreal gap = 4.6;
    const qreal height = 17.6;
    const qreal left = (size.width() - 2 * barWidth - gap) / 2;
    const qreal top = (size.height() - height) / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(left, top, barWidth, height), kSoftCorner, kSoftCorner);
    shape.addRoundedRect(QRectF(left + barWidth + gap, top, barWidth, height), kSoftCorner, kSoftCorner);
    paintGlyph(painter, shape);
}

void drawRewindGlyph(QPainter& painter, QSizeF size) {
    paintGlyph(painter, doubleArrow(size, -1));
}

void drawFastForwardGlyph(QPainter& painter, QSizeF size) {
    paintGlyph(painter, doubleArrow(size, +1));
}

void drawInfoGlyph(QPainter& painter, QSizeF size) {
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal radius = 7.9;

    // A dark disc behind, so the glyph stays clear over any part of a picture.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawEllipse(centre, radius, radius);

    QPainterPath ring;
    ring.addEllipse(centre, radius + 0.8, radius + 0.8);
    QPainterPath hole;
    hole.addEllipse(centre, radius - 0.8, radius - 0.8);
    ring = ring.subtracted(hole);

    QPainterPath letter;
    letter.addEllipse(QPointF(centre.x(), centre.y() - 4.3), 1.35, 1.35);
    letter.addRoundedRect(QRectF(centre.x() - 1.15, centre.y() - 1.6, 2.3, 7.0), 0.6, 0.6);

    QPainterPath shape = ring;
    shape.addPath(letter);
    // The ring comes close to the edges: a shorter halo, so none of it is cut off.
    paintGlyph(painter, shape, 1.5);
}

}  // namespace artwork
