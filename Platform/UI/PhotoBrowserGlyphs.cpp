/*
 * Draws the photo browser's icons and painted parts in code, so they are sharp at the screen's
 * pixel ratio. Each icon function passes a small drawing routine, written for a 24-point square,
 * to drawnIcon, which runs it once for the normal and once for the disabled state. The hills and
 * sun of landscape are shared by the single-photo icon and the missing-photo picture. The two
 * paint functions draw straight into a painter that belongs to the caller.
 */
#include "Platform/UI/PhotoBrowserGlyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <functional>

namespace ui {

namespace {

constexpr qreal kIconPoints = 24;

qreal screenRatio() {
    // Falls back to 1 when there is no application object yet, and never goes below 1.
    return qApp ? std::max<qreal>(1.0, qApp->devicePixelRatio()) : 1.0;
}

// An icon drawn by draw (in a 24-point square) in white, and dimmed for the
// disabled state.
QIcon drawnIcon(const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        const qreal ratio = screenRatio();
        // At a ratio of 2 the picture has 48 x 48 pixels, and setting the ratio on it lets draw go
        // on working in 0 to 24 points.
        QPixmap picture(QSize(int(kIconPoints * ratio), int(kIconPoints * ratio)));
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(enabled ? 1.0 : 0.3);
        draw(painter);
        // The painter has to let go of the picture before the icon takes it.
        painter.end();
        icon.addPixmap(picture, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

QPainterPath landscape(const QRectF& frame) {
    // Two hills under a sun, inside the frame.
    QPainterPath hills;
    const qreal w = frame.width(), h = frame.height();
    hills.moveTo(frame.left(), frame.bottom());
    hills.lineTo(frame.left() + w * 0.34, frame.top() + h * 0.45);
    hills.lineTo(frame.left() + w * 0.55, frame.top() + h * 0.70);
    hills.lineTo(frame.left() + w * 0.72, frame.top() + h * 0.55);
    hills.lineTo(frame.right(), frame.bottom());
    hills.closeSubpath();
    // Both radii come from the width, so the sun stays round whatever the shape of the frame.
    hills.addEllipse(QPointF(frame.left() + w * 0.75, frame.top() + h * 0.27), w * 0.09, w * 0.09);
    return hills;
}

}  // namespace

void paintPhotoBar(QPainter& painter, const QRectF& rect, bool edgeAtBottom) {
    painter.fillRect(rect, kPhotoBarColor);
    // QRectF::bottom() is top plus height, so in a bar 44 high the line fills the last point, from
    // 43 to 44.
    const qreal y = edgeAtBottom ? rect.bottom() - 1 : rect.top();
    painter.fillRect(QRectF(rect.left(), y, rect.width(), 1), QColor(255, 255, 255, 40));
}

QIcon photoGridIcon() {
    return drawnIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The squares start at 4 and 13 and are 7 wide: a gap of 2 between them and a margin of 4
        // all round.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                p.drawRoundedRect(QRectF(4 + column * 9, 4 + row * 9, 7, 7), 1.2, 1.2);
    });
}

QIcon singlePhotoIcon() {
    return drawnIcon([](QPainter& p) {
        const QRectF frame(3, 5, 18, 14);
        p.setPen(QPen(Qt::white, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(landscape(frame.adjusted(3, 3, -3, -3)));
    });
}

QIcon previousPhotoIcon() {
    return drawnIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const QPointF triangle[3] = {QPointF(7, 12), QPointF(17, 5), QPointF(17, 19)};
        p.drawPolygon(triangle, 3);
    });
}

QIcon nextPhotoIcon() {
    return drawnIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The previous icon's triangle mirrored about x = 12.
        const QPointF triangle[3] = {QPointF(17, 12), QPointF(7, 5), QPointF(7, 19)};
        p.drawPolygon(triangle, 3);
    });
}

void paintMissingPhoto(QPainter& painter, const QRectF& box, qreal side, const QColor& colour) {
    // The picture shrinks to fit the box, and an empty box or a side of zero or less draws
    // nothing.
    const qreal size = std::max<qreal>(0, std::min({side, box.width(), box.height()}));
    if (size <= 0) return;
    QRectF frame(0, 0, size, size * 0.78);
    frame.moveCenter(box.center());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Lines grow with the picture but stay at least 1 thick: a size of 48 gives a line of 2 and,
    // further down, an inset of 6.
    const qreal line = std::max<qreal>(1, size / 24);
    painter.setPen(QPen(colour, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, size / 14, size / 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal inset = size / 8;
    painter.drawPath(landscape(frame.adjusted(inset, inset, -inset, -inset)));
    // The slash, with a dark edge so it reads over the hills.
    const QPointF from(frame.left() + size * 0.1, frame.bottom() + size * 0.04);
    const QPointF to(frame.right() - size * 0.1, frame.top() - size * 0.04);
    // Drawn first and wider than the coloured stroke: at a size of 48 it is 6.4 against 2.8, which
    // leaves 1.8 of black on either side.
    painter.setPen(QPen(Qt::black, line * 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, to);
    painter.setPen(QPen(colour, line * 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, to);
    painter.restore();
}

}  // namespace ui
