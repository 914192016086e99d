/*
 * Paints a record in layers from back to front, so the order of the steps matters: vinyl, grooves,
 * sheen, label with its hole, rim. The main sizes scale with the radius, while pen widths and
 * margins stay fixed in painter units. The painter's state is saved first and restored last, so
 * the caller's pen and brush survive.
 */
#include "Record.h"

#include "Drawing.h"

#include <QConicalGradient>
#include <QRadialGradient>

namespace artwork {

void drawRecord(QPainter& painter, QPointF centre, qreal radius, int grooves, const QColor& labelColor) {
    painter.save();
    painter.setPen(Qt::NoPen);
    QRadialGradient vinyl(centre, radius);
    vinyl.setColorAt(0.0, QColor(28, 26, 30));
    vinyl.setColorAt(0.9, QColor(14, 13, 16));
    vinyl.setColorAt(1.0, QColor(4, 4, 6));
    painter.setBrush(vinyl);
    painter.drawEllipse(centre, radius, radius);

    const qreal label = radius * 0.36;
    // Grooves: fine rings between the label and the rim, a wider gap between tracks.
    for (int i = 0; i < grooves; ++i) {
        // The half step centres each ring in its share: radius 100 and 10 grooves put the first at
        // 36 + 1.2 + 3.09 = 40.29. Zero grooves skips the loop, and so the division.
        const qreal r = label + 1.2 + (radius - label - 2.2) * (i + 0.5) / grooves;
        const bool trackGap = i % 4 == 3;
        painter.setPen(QPen(QColor(255, 255, 255, trackGap ? 34 : 16), trackGap ? 0.5 : 0.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, r, r);
    }

    // The sheen: two opposite wedges of light, as a lamp catches a record.
    QConicalGradient sheen(centre, 60);
    const QColor none(255, 255, 255, 0);
    const QColor lit(255, 255, 255, 58);
    // Stops 0 and 1 match, so no seam shows where the sweep closes.
    sheen.setColorAt(0.00, lit);
    sheen.setColorAt(0.09, none);
    sheen.setColorAt(0.41, none);
    sheen.setColorAt(0.50, lit);
    sheen.setColorAt(0.59, none);
    sheen.setColorAt(0.91, none);
    sheen.setColorAt(1.00, lit);
    QPainterPath playing;
    playing.addEllipse(centre, radius - 0.6, radius - 0.6);
    QPainterPath labelArea;
    labelArea.addEllipse(centre, label + 0.8, label + 0.8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheen);
    painter.drawPath(playing.subtracted(labelArea));

    QRadialGradient paper(centre - QPointF(label * 0.3, label * 0.3), label * 1.4);
    paper.setColorAt(0.0, labelColor.lighter(135));
    paper.setColorAt(1.0, labelColor.darker(105));
    painter.setBrush(paper);
    painter.drawEllipse(centre, label, label);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 0.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, label * 0.72, label * 0.72);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(8, 6, 8));
    // The floor of 0.9 keeps the hole visible on small records: radius 10 would otherwise give
    // about 0.5.
    painter.drawEllipse(centre, qMax<qreal>(0.9, label * 0.14), qMax<qreal>(0.9, label * 0.14));

    // The rim catches a little light.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 0.6));
    // Inset by half the pen's width, so the stroke ends exactly at the radius.
    painter.drawEllipse(centre, radius - 0.3, radius - 0.3);
    painter.restore();
}

}  // namespace artwork
