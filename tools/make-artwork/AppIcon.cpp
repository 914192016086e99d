#include "AppIcon.h"

#include "Drawing.h"

#include <QConicalGradient>
#include <QLinearGradient>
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
    painter.drawEllipse(centre, qMax<qreal>(0.9, label * 0.14), qMax<qreal>(0.9, label * 0.14));

    // The rim catches a little light.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 0.6));
    painter.drawEllipse(centre, radius - 0.3, radius - 0.3);
    painter.restore();
}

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
    QPainterPath v = textPath(QStringLiteral("V"), markHeight / 0.72, true);
    const QRectF vBox = v.boundingRect();
    const qreal total = vBox.width() - 1.6 * unit + 2 * recordRadius;
    const qreal left = tile.center().x() - total / 2;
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
    painter.drawRoundedRect(tile.adjusted(0.25 * unit, 0.25 * unit, -0.25 * unit, -0.25 * unit), corner, corner);
}

}  // namespace artwork
