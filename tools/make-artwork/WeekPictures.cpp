#include "WeekPictures.h"

#include "Drawing.h"

#include <QLinearGradient>
#include <QRadialGradient>

namespace artwork {

namespace {

// The night row's fixed places (the row draws its texts and logos there).
constexpr qreal kTitleRuleY = 16.0;  // between the title line and the room headings
const QRectF kMainRoomLogo(0, 25, 55, 40);
const QRectF kTerraceLogo(263, 25, 55, 40);

}  // namespace

void drawNightRowBackground(QPainter& painter, QSizeF size) {
    const QRectF card(QPointF(0, 0), size);
    QLinearGradient paper(0, 0, 0, size.height());
    paper.setColorAt(0.0, QColor(255, 255, 255));
    paper.setColorAt(0.22, QColor(247, 246, 246));
    paper.setColorAt(1.0, QColor(226, 224, 225));
    painter.fillRect(card, paper);

    // The title line sits on a whiter band, underlined in the house red.
    QLinearGradient band(0, 0, 0, kTitleRuleY);
    band.setColorAt(0.0, QColor(255, 255, 255));
    band.setColorAt(1.0, QColor(250, 249, 249));
    painter.fillRect(QRectF(0, 0, size.width(), kTitleRuleY), band);
    QLinearGradient rule(0, 0, size.width(), 0);
    rule.setColorAt(0.0, houseRed(100, 40));
    rule.setColorAt(0.06, houseRed());
    rule.setColorAt(0.94, houseRed());
    rule.setColorAt(1.0, houseRed(100, 40));
    painter.fillRect(QRectF(0, kTitleRuleY, size.width(), 0.8), rule);

    // A faint line between the two rooms.
    QLinearGradient divider(0, kTitleRuleY + 6, 0, size.height() - 6);
    divider.setColorAt(0.0, QColor(0, 0, 0, 0));
    divider.setColorAt(0.5, QColor(0, 0, 0, 34));
    divider.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(QRectF(size.width() / 2 - 0.25, kTitleRuleY + 6, 0.5, size.height() - kTitleRuleY - 12), divider);

    // Plain boxes for the two logos, so a missing one leaves a tidy frame.
    for (const QRectF& box : {kMainRoomLogo, kTerraceLogo}) {
        painter.fillRect(box, QColor(255, 255, 255));
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0.25, 0.25, -0.25, -0.25));
    }

    // Edges between rows: a light top, a darker bottom line with a soft shade above it.
    painter.fillRect(QRectF(0, 0, size.width(), 0.5), QColor(255, 255, 255));
    QLinearGradient shade(0, size.height() - 4, 0, size.height() - 1);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, 22));
    painter.fillRect(QRectF(0, size.height() - 4, size.width(), 3), shade);
    painter.fillRect(QRectF(0, size.height() - 1, size.width(), 1), QColor(150, 146, 148));
}

void drawClosedSign(QPainter& painter, QSizeF size) {
    const qreal centreX = size.width() / 2;
    const QRectF frame(20, 22, size.width() - 40, 140);

    // The sign hangs from two wires that rise into the dark.
    for (const qreal x : {frame.left() + 34, frame.right() - 34}) {
        QLinearGradient wire(0, 0, 0, frame.top());
        wire.setColorAt(0.0, QColor(130, 128, 132, 0));
        wire.setColorAt(1.0, QColor(130, 128, 132, 255));
        painter.fillRect(QRectF(x - 0.4, 0, 0.8, frame.top() - 2), wire);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(92, 90, 94));
        painter.drawRoundedRect(QRectF(x - 2, frame.top() - 3.5, 4, 3), 0.8, 0.8);
    }

    // The tube around the sign, on a dark red pane.
    QPainterPath tube;
    tube.addRoundedRect(frame, 18, 18);
    QRadialGradient pane(frame.center(), frame.width() * 0.6);
    pane.setColorAt(0.0, houseRed(100, 70));
    pane.setColorAt(1.0, houseRed(100, 22));
    painter.setPen(Qt::NoPen);
    painter.setBrush(pane);
    painter.drawPath(tube);
    const QPainterPath tubeShape = stroked(tube, 2.6);
    glow(painter, tubeShape, houseRed(170, 255), 16, 1.2);
    glow(painter, tubeShape, houseRed(190, 255), 4, 1.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(houseRed(190));
    painter.drawPath(tubeShape);
    painter.setPen(QPen(QColor(255, 214, 218, 220), 0.9));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tube);
    painter.setPen(Qt::NoPen);

    QPainterPath closed = textPath(QStringLiteral("CLOSED"), 52, true, 5);
    closed = centredAt(closed, QPointF(centreX, 80));
    glow(painter, closed, houseRed(160, 255), 22, 1.3);
    glow(painter, closed, houseRed(190, 255), 5, 1.8);
    painter.setBrush(houseRed(170));
    painter.drawPath(closed);
    // The hot core of the tubes: the letters drawn again, thinner.
    const QPainterPath inner = closed.subtracted(stroked(closed, 2.4));
    painter.setBrush(QColor(255, 226, 228));
    painter.drawPath(inner);

    QPainterPath later = textPath(QStringLiteral("SEE YOU NEXT WEEK"), 13, true, 3.2);
    later = centredAt(later, QPointF(centreX, 132));
    glow(painter, later, QColor(255, 255, 255, 90), 4);
    painter.setBrush(QColor(255, 255, 255));
    painter.drawPath(later);

    QPainterPath name = textPath(QStringLiteral("VELMORA ORISO"), 9, true, 4.5);
    name = centredAt(name, QPointF(centreX, 190));
    painter.setBrush(QColor(150, 146, 150));
    painter.drawPath(name);
}

}  // namespace artwork
