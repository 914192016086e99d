/*
 * Paints the radio screen's backdrop as a stack of layers, each helper drawing straight over what
 * the earlier ones left. Light and scenery come first, then the lettering, then the places where
 * the live controls will sit. Some positions follow the size passed in, but the lamps, button
 * wells and speakers use fixed points laid out symmetrically or nearly so for a width of 320. A
 * change of size therefore needs those constants changed as well.
 */
#include "RadioBackground.h"

#include "Drawing.h"
#include "Record.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <QtMath>

namespace artwork {

namespace {

// Where the screen puts its controls (Resources/MainView.ui), in points.
constexpr qreal kButtonRowY = 358;           // centre of the three 56-point buttons
// Spaced 66 points apart around 160, the middle of a 320-point width.
constexpr qreal kButtonX[] = {94, 160, 226};  // their centres
constexpr qreal kVolumeY = 408;               // middle of the volume slider
constexpr qreal kVolumeLeft = 30;
constexpr qreal kVolumeRight = 290;
constexpr qreal kFloorY = 230;  // where the lit room gives way to the calm floor

void paintRoom(QPainter& painter, QSizeF size) {
    QLinearGradient room(0, 0, 0, size.height());
    room.setColorAt(0.00, QColor(14, 5, 8));
    room.setColorAt(0.30, QColor(30, 7, 11));
    room.setColorAt(0.56, QColor(12, 5, 7));
    room.setColorAt(1.00, QColor(5, 4, 5));
    painter.fillRect(QRectF(QPointF(0, 0), size), room);

    // The red haze behind the wordmark.
    QRadialGradient haze(QPointF(size.width() / 2, 128), 190);
    haze.setColorAt(0.0, houseRed(100, 150));
    haze.setColorAt(0.5, houseRed(100, 50));
    // Past its radius a gradient repeats its last stop; as that is clear, the whole area can be
    // filled without a visible rim.
    haze.setColorAt(1.0, houseRed(100, 0));
    painter.fillRect(QRectF(QPointF(0, 0), size), haze);
}

// One spotlight's beam: a wedge from `origin`, `angle` degrees from straight
// down (positive leans right), fading along its length.
void paintBeam(QPainter& painter, QPointF origin, qreal angle, qreal spread, qreal length, const QColor& color) {
    const qreal a = qDegreesToRadians(angle);
    const qreal s = qDegreesToRadians(spread / 2);
    // Sine gives x and cosine gives y, so 0 points straight down. At 26 degrees and length 300 the
    // end lies about 131.5 right and 269.6 down.
    auto towards = [&](qreal t) { return origin + QPointF(std::sin(t), std::cos(t)) * length; };
    QPainterPath wedge(origin);
    wedge.lineTo(towards(a - s));
    wedge.lineTo(towards(a + s));
    wedge.closeSubpath();
    QLinearGradient fade(origin, towards(a));
    QColor faded = color;
    faded.setAlpha(0);
    fade.setColorAt(0.0, color);
    QColor middle = color;
    // At 0.45 of the way a straight fade would still hold 0.55 of the alpha; this holds 0.45, so
    // the beam dims sooner near the lamp.
    middle.setAlphaF(color.alphaF() * 0.45);
    fade.setColorAt(0.45, middle);
    fade.setColorAt(1.0, faded);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fade);
    painter.drawPath(wedge);
}

void paintBeams(QPainter& painter, QSizeF size) {
    painter.save();
    // Plus adds colours, so beams brighten where they cross, as light does. The restore at the end
    // returns later layers to normal painting.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    struct Beam {
        QPointF origin;
        qreal angle, spread, length;
        QColor color;
    };
    // The set mirrors around x = 160. The two pale beams lean inwards and cross there, at about y
    // = 62.
    const Beam beams[] = {
        {{22, -8}, -24, 13, 300, houseRed(150, 70)},
        {{92, -12}, -9, 9, 320, houseRed(170, 55)},
        {{124, -12}, 26, 7, 300, QColor(255, 200, 205, 26)},
        {{196, -12}, -26, 7, 300, QColor(255, 200, 205, 26)},
        {{228, -12}, 9, 9, 320, houseRed(170, 55)},
        {{298, -8}, 24, 13, 300, houseRed(150, 70)},
    };
    for (const Beam& beam : beams) paintBeam(painter, beam.origin, beam.angle, beam.spread, beam.length, beam.color);

    // The lamps themselves, a bright point where each beam starts.
    for (const Beam& beam : beams) {
        // Origins lie above the top edge, so the lamp is shifted sideways by the beam's slope over
        // 10 points: from x = 124 at 26 degrees to about 128.9.
        const QPointF lamp(beam.origin.x() + std::tan(qDegreesToRadians(beam.angle)) * 10, 1.5);
        QRadialGradient bulb(lamp, 9);
        bulb.setColorAt(0.0, QColor(255, 220, 222, 120));
        bulb.setColorAt(0.35, houseRed(160, 60));
        bulb.setColorAt(1.0, houseRed(100, 0));
        painter.setBrush(bulb);
        painter.drawEllipse(lamp, 9, 9);
    }

    // Dust caught in the light.
    Scatter specks(0x5e1a0);
    for (int i = 0; i < 70; ++i) {
        // Dust stays between y = 10 and 210, clear of the floor line. Each speck uses four numbers
        // from the generator, so another draw in this loop would move all the later specks.
        const QPointF at(specks.between(0, size.width()), specks.between(10, kFloorY - 20));
        const qreal r = specks.between(0.25, 0.8);
        painter.setBrush(QColor(255, 190, 195, int(specks.between(10, 46))));
        painter.drawEllipse(at, r, r);
    }
    painter.restore();
}

// The record turning behind the wordmark, large and dim.
void paintTurntable(QPainter& painter, QSizeF size) {
    painter.save();
    painter.setOpacity(0.5);
    drawRecord(painter, QPointF(size.width() / 2, 126), 96, 26, QColor(58, 10, 14));
    painter.restore();
}

void paintWordmark(QPainter& painter, QSizeF size) {
    const qreal centreX = size.width() / 2;

    QPainterPath velmora = textPath(QStringLiteral("VELMORA"), 50, true, 1.5);
    velmora = centredAt(velmora, QPointF(centreX, 82));
    glow(painter, velmora, houseRed(150, 255), 8, 1.3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawPath(velmora.translated(0, 1.5));
    const QRectF vBox = velmora.boundingRect();
    QLinearGradient white(0, vBox.top(), 0, vBox.bottom());
    white.setColorAt(0.0, QColor(255, 255, 255));
    white.setColorAt(0.6, QColor(244, 236, 238));
    white.setColorAt(1.0, QColor(214, 196, 200));
    painter.setBrush(white);
    painter.drawPath(velmora);

    // Wide tracking brings these five letters nearer to the width of the seven above.
    QPainterPath oriso = textPath(QStringLiteral("ORISO"), 50, true, 10);
    oriso = centredAt(oriso, QPointF(centreX, 136));
    glow(painter, oriso, houseRed(150, 255), 8, 1.5);
    QLinearGradient red(0, oriso.boundingRect().top(), 0, oriso.boundingRect().bottom());
    red.setColorAt(0.0, houseRed(185));
    red.setColorAt(1.0, houseRed(120));
    painter.setBrush(red);
    painter.drawPath(oriso);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 210, 214, 150), 0.6));
    painter.drawPath(oriso);

    // "RADIO", spaced wide between two fine rules.
    QPainterPath radio = textPath(QStringLiteral("RADIO"), 15, true, 9);
    // Centring uses the box of the ink, so spacing after the last letter does not push the word
    // off the middle.
    radio = centredAt(radio, QPointF(centreX, 180));
    const QRectF rBox = radio.boundingRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawPath(radio);
    for (const int side : {-1, 1}) {
        // Each rule starts 9 points from "RADIO" and ends level with the edge of "VELMORA".
        const qreal inner = side < 0 ? rBox.left() - 9 : rBox.right() + 9;
        const qreal outer = side < 0 ? vBox.left() : vBox.right();
        QLinearGradient rule(inner, 0, outer, 0);
        rule.setColorAt(0.0, houseRed(150, 230));
        rule.setColorAt(1.0, houseRed(150, 0));
        // The left rule runs from right to left, so the rectangle is put in order here, while the
        // gradient keeps its direction and both rules fade outwards.
        painter.fillRect(QRectF(QPointF(qMin(inner, outer), rBox.center().y() - 0.6), QSizeF(qAbs(outer - inner), 1.2)),
                         rule);
    }
}

// A level meter across the room's floor line, dying away at both ends.
void paintSoundWave(QPainter& painter, QSizeF size) {
    const qreal centreX = size.width() / 2;
    const qreal middleY = 209;
    const qreal pitch = 3.4;
    const int bars = 66;
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < bars; ++i) {
        // With 66 bars the offsets run from -32.5 to 32.5, so no bar sits on the centre and the
        // row reaches 110.5 points to each side.
        const qreal x = centreX + (i - (bars - 1) / 2.0) * pitch;
        const qreal across = qAbs(i - (bars - 1) / 2.0) / ((bars - 1) / 2.0);
        const qreal envelope = std::pow(1 - across, 1.4);
        // Two sines of different pace give an uneven yet repeatable pattern, between 0.1 and 1.
        const qreal beat = 0.55 + 0.45 * std::sin(i * 0.9) * std::sin(i * 0.37 + 1.1);
        // The end bars keep a half-height of 1, so they still show. The limit is 9.5, which
        // reaches y = 218.5 and stays above the floor line.
        const qreal half = 1.0 + 8.5 * envelope * qAbs(beat);
        QColor bar = houseRed(165, int(40 + 150 * envelope));
        painter.setBrush(bar);
        painter.drawRoundedRect(QRectF(x - 0.8, middleY - half, 1.6, 2 * half), 0.8, 0.8);
    }
    painter.restore();
}

void paintFloor(QPainter& painter, QSizeF size) {
    // The edge of the stage: a faint lit line, then the dark.
    QLinearGradient line(0, 0, size.width(), 0);
    line.setColorAt(0.0, houseRed(150, 0));
    line.setColorAt(0.5, houseRed(150, 120));
    line.setColorAt(1.0, houseRed(150, 0));
    painter.fillRect(QRectF(0, kFloorY, size.width(), 0.8), line);
    QLinearGradient shade(0, kFloorY, 0, kFloorY + 40);
    shade.setColorAt(0.0, QColor(0, 0, 0, 60));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.fillRect(QRectF(0, kFloorY + 0.8, size.width(), 40), shade);
}

void paintButtonWells(QPainter& painter) {
    const qreal radius = 26.5;
    painter.save();
    for (const qreal x : kButtonX) {
        const QPointF centre(x, kButtonRowY);
        // Pressed into the panel: dark at the top edge, lit at the bottom.
        QLinearGradient rim(0, kButtonRowY - radius, 0, kButtonRowY + radius);
        rim.setColorAt(0.0, QColor(0, 0, 0, 200));
        rim.setColorAt(1.0, QColor(255, 255, 255, 46));
        painter.setPen(Qt::NoPen);
        painter.setBrush(rim);
        // The rim is a full disc, 55.4 points across to fit a 56-point button; the well drawn next
        // covers all but its outer 1.2 points.
        painter.drawEllipse(centre, radius + 1.2, radius + 1.2);
        QRadialGradient well(centre - QPointF(0, radius * 0.45), radius * 1.5);
        well.setColorAt(0.0, QColor(44, 36, 40));
        well.setColorAt(1.0, QColor(10, 8, 10));
        painter.setBrush(well);
        painter.drawEllipse(centre, radius, radius);
        // A thin red ring, as lit from below.
        painter.setBrush(Qt::NoBrush);
        // The exact comparison holds because x is a copy of the array's element; the middle button
        // gets the stronger ring.
        painter.setPen(QPen(houseRed(140, x == kButtonX[1] ? 170 : 90), 0.8));
        painter.drawEllipse(centre, radius - 2.2, radius - 2.2);
    }
    painter.restore();
}

// A small loudspeaker with `waves` sound arcs, for the ends of the volume slider.
void paintSpeaker(QPainter& painter, QPointF centre, int waves) {
    painter.save();
    const QColor grey(150, 146, 150, 200);
    QPainterPath body;
    body.addRect(QRectF(centre.x() - 4.5, centre.y() - 2, 2.5, 4));
    QPainterPath cone;
    cone.moveTo(centre.x() - 2.3, centre.y() - 2);
    cone.lineTo(centre.x() + 1.2, centre.y() - 5);
    cone.lineTo(centre.x() + 1.2, centre.y() + 5);
    cone.lineTo(centre.x() - 2.3, centre.y() + 2);
    cone.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey);
    // The cone overlaps the body by 0.3 points. Joined into one path, the translucent grey is laid
    // once and shows no darker seam.
    painter.drawPath(body.united(cone));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(grey, 1.1, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < waves; ++i) {
        const qreal r = 3.4 + i * 2.6;
        // Qt counts arcs in sixteenths of a degree from three o'clock, so this spans 45 degrees
        // either side of it and opens to the right. The radii are 3.4, then 6.0.
        painter.drawArc(QRectF(centre.x() + 1.2 - r, centre.y() - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    painter.restore();
}

void paintVignette(QPainter& painter, QSizeF size) {
    QRadialGradient edges(QPointF(size.width() / 2, size.height() * 0.42), size.height() * 0.72);
    // Everything inside 0.55 of the radius stays clear; darkening starts only there.
    edges.setColorAt(0.55, QColor(0, 0, 0, 0));
    edges.setColorAt(1.0, QColor(0, 0, 0, 150));
    painter.fillRect(QRectF(QPointF(0, 0), size), edges);
}

}  // namespace

// The order matters: the beams fall on the record, and the vignette darkens the scenery but not
// the lettering and wells painted after it.
void drawRadioBackground(QPainter& painter, QSizeF size) {
    paintRoom(painter, size);
    paintTurntable(painter, size);
    paintBeams(painter, size);
    paintVignette(painter, size);
    paintWordmark(painter, size);
    paintSoundWave(painter, size);
    paintFloor(painter, size);
    paintButtonWells(painter);
    // No arcs at the quiet end, two at the loud one; the icons sit just outside the slider, at x =
    // 16 and 301.
    paintSpeaker(painter, QPointF(kVolumeLeft - 14, kVolumeY), 0);
    paintSpeaker(painter, QPointF(kVolumeRight + 11, kVolumeY), 2);
}

}  // namespace artwork
