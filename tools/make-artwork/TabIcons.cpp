#include "TabIcons.h"

#include "Drawing.h"

#include <QTransform>

namespace artwork {

namespace {

// Width of the drawn lines of every tab icon, so the four weigh the same.
constexpr qreal kLine = 2.2;

QPainterPath line(QPointF from, QPointF to) {
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath disc(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// Parts are joined by union, so a part laid inside a cut-out stays solid.
void add(QPainterPath& shape, const QPainterPath& part) {
    shape = shape.united(part);
}

void fillShape(QPainter& painter, const QPainterPath& shape) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(shape);
}

}  // namespace

void drawRadioTab(QPainter& painter, QSizeF size) {
    const QPointF source(size.width() / 2, 10.5);
    QPainterPath shape = disc(source, 2.7);

    // Two waves on each side of the aerial's tip.
    for (const qreal radius : {6.4, 10.8}) {
        const QRectF circle(source.x() - radius, source.y() - radius, 2 * radius, 2 * radius);
        for (const qreal start : {-38.0, 142.0}) {
            QPainterPath arc;
            arc.arcMoveTo(circle, start);
            arc.arcTo(circle, start, 76.0);
            add(shape, stroked(arc, kLine));
        }
    }

    // The mast: two legs spreading to the ground, braced twice.
    const QPointF top(source.x(), source.y() + 3.6);
    const QPointF leftFoot(source.x() - 6.2, 27.6);
    const QPointF rightFoot(source.x() + 6.2, 27.6);
    add(shape, stroked(line(top, leftFoot), kLine));
    add(shape, stroked(line(top, rightFoot), kLine));
    auto across = [&](qreal fraction) {
        const QPointF left = top + (leftFoot - top) * fraction;
        const QPointF right = top + (rightFoot - top) * fraction;
        add(shape, stroked(line(left, right), 1.6, Qt::FlatCap));
    };
    across(0.45);
    across(0.8);
    fillShape(painter, shape);
}

void drawNewsTab(QPainter& painter, QSizeF size) {
    // The front page, and behind it on the left the folded edge of the paper.
    const QRectF page(7.0, 5.0, 19.5, 21.5);
    QPainterPath paper = roundedRect(page, 2.0);
    add(paper, roundedRect(QRectF(3.5, 9.0, 5.0, 17.5), 1.6));

    // Cut out: the masthead, a photo, the columns of text.
    const qreal left = page.left() + 2.6;
    const qreal right = page.right() - 2.6;
    QPainterPath cuts;
    cuts.addRect(QRectF(left, 8.0, right - left, 2.4));
    cuts.addRect(QRectF(left, 12.6, 6.2, 5.6));
    for (const qreal y : {12.6, 15.6}) cuts.addRect(QRectF(left + 7.8, y, right - left - 7.8, 1.3));
    for (const qreal y : {20.0, 23.0}) cuts.addRect(QRectF(left, y, right - left, 1.3));
    // The gap between the page and its fold.
    cuts.addRect(QRectF(page.left() - 1.2, 10.0, 1.2, 16.5));
    fillShape(painter, paper.subtracted(cuts));
    Q_UNUSED(size);
}

void drawCalendarTab(QPainter& painter, QSizeF size) {
    const QRectF page(4.5, 6.0, size.width() - 9.0, 21.0);
    QPainterPath shape = roundedRect(page, 2.6);
    // The body is an open frame below the solid header band.
    const QRectF inside = page.adjusted(1.9, 6.2, -1.9, -1.9);
    shape = shape.subtracted(roundedRect(inside, 1.0));

    // Days: a grid of small squares, the last row shorter as a month ends.
    const int columns = 4;
    const qreal cell = 2.7;
    const qreal gapX = (inside.width() - columns * cell) / (columns + 1);
    const qreal gapY = (inside.height() - 3 * cell) / 4;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (row == 2 && column == columns - 1) continue;
            const QPointF at(inside.left() + gapX + column * (cell + gapX), inside.top() + gapY + row * (cell + gapY));
            QPainterPath day;
            day.addRect(QRectF(at, QSizeF(cell, cell)));
            add(shape, day);
        }
    }

    // The two rings it hangs by, each with clear space around it in the band.
    for (const qreal x : {page.left() + 5.6, page.right() - 5.6}) {
        const QRectF ring(x - 1.15, 3.0, 2.3, 6.4);
        shape = shape.subtracted(roundedRect(ring.adjusted(-1.1, -1.1, 1.1, 1.1), 1.8));
        add(shape, roundedRect(ring, 1.15));
    }
    fillShape(painter, shape);
}

void drawGalleryTab(QPainter& painter, QSizeF size) {
    // The photo on top: a frame with a window that shows a hill and the sun.
    const QRectF front(7.5, 9.5, 19.5, 16.0);
    QPainterPath frontPhoto = roundedRect(front, 1.6);
    const QRectF window = front.adjusted(2.0, 2.0, -2.0, -2.0);
    frontPhoto = frontPhoto.subtracted(roundedRect(window, 0.6));
    QPainterPath hills;
    hills.moveTo(window.left(), window.bottom());
    hills.lineTo(window.left(), window.bottom() - 2.0);
    hills.lineTo(window.left() + 5.6, window.top() + 4.2);
    hills.lineTo(window.left() + 9.4, window.bottom() - 3.6);
    hills.lineTo(window.left() + 11.6, window.bottom() - 5.4);
    hills.lineTo(window.right(), window.bottom() - 1.4);
    hills.lineTo(window.right(), window.bottom());
    hills.closeSubpath();
    add(frontPhoto, grown(hills, 0.3).intersected(roundedRect(window, 0.6)));
    add(frontPhoto, disc(QPointF(window.right() - 3.4, window.top() + 3.0), 1.6));

    // The photo beneath, turned, seen only where the top one leaves it.
    const QRectF back(3.5, 5.0, 17.5, 14.5);
    QTransform turn;
    turn.translate(back.center().x(), back.center().y());
    turn.rotate(-9);
    turn.translate(-back.center().x(), -back.center().y());
    QPainterPath backPhoto = turn.map(roundedRect(back, 1.6));
    backPhoto = backPhoto.subtracted(turn.map(roundedRect(back.adjusted(2.0, 2.0, -2.0, -2.0), 0.6)));
    backPhoto = backPhoto.subtracted(roundedRect(front.adjusted(-1.4, -1.4, 1.4, 1.4), 2.6));

    QPainterPath shape = frontPhoto;
    add(shape, backPhoto);
    fillShape(painter, shape);
    Q_UNUSED(size);
}

}  // namespace artwork
