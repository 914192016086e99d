/*
 * Paints a nightclub picture back to front with QPainter, each layer lying over the ones before
 * it. paintClubScene makes one Dice from the seed and passes it by reference through room or
 * terrace to their layers, so all of them share one sequence of numbers. Adding, dropping or
 * moving a draw therefore changes what comes after it for the same seed. Sizes are mostly
 * fractions of the width and height, so a scene scales with its picture. Layers that switch the
 * composition mode to add light set SourceOver again at their end, because the next layer counts
 * on it.
 */
#include "tools/club-server/demo-pictures/ClubScene.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

#include <cmath>

namespace demopictures {

namespace {

// Works on a copy, so the style's own colours keep their alpha. The bound keeps the value within 0
// to 255, the range setAlpha accepts.
QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(qBound(0, alpha, 255));
    return color;
}

// Draws with the seed's numbers, in the order the scene asks for them.
class Dice {
public:
    explicit Dice(quint32 seed) : random_(seed) {}
    double between(double low, double high) { return low + (high - low) * random_.generateDouble(); }
    // generateDouble stays below 1, so a p of 0 never succeeds and a p of 1 always does. One
    // number is used up either way.
    bool chance(double p) { return random_.generateDouble() < p; }
    // Gives 0 to n - 1, so n must be above zero: below(4) yields 0, 1, 2 or 3.
    int below(int n) { return int(random_.bounded(n)); }

private:
    QRandomGenerator random_;
};

// Light that falls off quickly near the centre and slowly further out: an alpha of 150 is down to
// 50 at 35% of the radius and 0 at the rim, so no edge shows. The painter keeps NoPen and this
// gradient brush afterwards.
void glowSpot(QPainter& p, const QPointF& centre, double radius, const QColor& color, int alpha) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, withAlpha(color, alpha));
    g.setColorAt(0.35, withAlpha(color, alpha / 3));
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// A four-pointed glint, as light catches a mirror.
void sparkle(QPainter& p, const QPointF& at, double size, const QColor& color) {
    // The streaks below rely on the NoPen that glowSpot leaves set; with a pen they would get an
    // outline.
    glowSpot(p, at, size * 0.6, color, 200);
    for (const bool vertical : {false, true}) {
        QLinearGradient g(at - (vertical ? QPointF(0, size) : QPointF(size, 0)),
                          at + (vertical ? QPointF(0, size) : QPointF(size, 0)));
        g.setColorAt(0, withAlpha(color, 0));
        g.setColorAt(0.5, withAlpha(color, 255));
        g.setColorAt(1, withAlpha(color, 0));
        p.setBrush(g);
        // The floor keeps small glints visible: a size of 10 would give 0.7 and gets 0.8, while a
        // size of 20 gives 1.4.
        const double thin = std::max(0.8, size * 0.07);
        p.drawEllipse(at, vertical ? thin : size, vertical ? size : thin);
    }
}

void background(QPainter& p, double w, double h, const SceneStyle& s) {
    QLinearGradient bg(0, 0, 0, h);
    // darker(260) divides the brightness by 2.6 and darker(140) by 1.4, so the room is darkest at
    // the top, shows the style's colour around the middle and sinks to near black at the floor.
    bg.setColorAt(0, s.sky.darker(260));
    bg.setColorAt(0.55, s.sky.darker(140));
    bg.setColorAt(1, QColor(5, 3, 9));
    p.fillRect(QRectF(0, 0, w, h), bg);
    // A pool of light centred low, at 82% of the height, which puts the brightest part behind the
    // booth and the heads of the crowd.
    QRadialGradient stage(QPointF(w * 0.5, h * 0.82), w * 0.6);
    stage.setColorAt(0, withAlpha(s.beamA, 150));
    stage.setColorAt(0.45, withAlpha(s.beamB, 45));
    stage.setColorAt(1, withAlpha(s.beamB, 0));
    p.fillRect(QRectF(0, 0, w, h), stage);
}

void haze(QPainter& p, double w, double h, Dice& dice, const SceneStyle& s) {
    // Screen brightens what lies beneath but flattens out towards white, so overlapping patches
    // stay soft instead of burning out.
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    for (int i = 0; i < 7; ++i) {
        const QPointF centre(w * dice.between(0, 1), h * dice.between(0.15, 0.75));
        glowSpot(p, centre, w * dice.between(0.15, 0.35), i % 2 ? s.beamA : s.beamB, int(dice.between(25, 55)));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A cone of light from apex, angle from straight down (degrees).
void beam(QPainter& p, const QPointF& apex, double angle, double spread, double length, const QColor& color, int alpha) {
    // Zero degrees gives (0, 1), which is down because y grows downwards; positive angles swing to
    // the right.
    const auto direction = [](double degrees) {
        const double r = qDegreesToRadians(degrees);
        return QPointF(std::sin(r), std::cos(r));
    };
    QPolygonF cone;
    cone << apex << apex + direction(angle - spread / 2) * length << apex + direction(angle + spread / 2) * length;
    // The fade ends at 80% of the length, before the cone's straight far edge, so that edge is
    // never seen.
    QLinearGradient g(apex, apex + direction(angle) * length * 0.8);
    g.setColorAt(0, withAlpha(color, alpha));
    g.setColorAt(0.3, withAlpha(color, alpha * 2 / 5));
    g.setColorAt(1, withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPolygon(cone);
}

void lights(QPainter& p, double w, double h, Dice& dice, const SceneStyle& s) {
    const double trussY = h * 0.09;
    // Five to eight lamps.
    const int lamps = 5 + dice.below(4);
    const bool symmetric = dice.chance(0.4);  // every beam mirrored about the middle: a show moment
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    QList<QPointF> heads;
    for (int k = 0; k < lamps; ++k) {
        // Each lamp sits in the middle of its equal share of the width, then moves by up to 2% of
        // it: with five lamps the first is near 0.1 w, the next near 0.3 w.
        const QPointF apex(w * (k + 0.5) / lamps + w * dice.between(-0.02, 0.02), trussY);
        heads << apex;
        // Runs from -1 at the left edge to 1 at the right. In the symmetric case a lamp at 0.1 w
        // has side -0.8 and angle 24, so it leans towards the middle. That case draws no number
        // for the angle.
        const double side = (apex.x() - w / 2) / (w / 2);
        const double angle = symmetric ? -side * 30 : dice.between(-40, 40);
        const QColor color = k % 2 ? s.beamA : s.beamB;
        const double spread = dice.between(3, 8);
        beam(p, apex, angle, spread, h * 1.7, color, 170);
        // A paler core, a quarter as wide and shorter, inside the same cone; with Plus the two add
        // up to a bright centre.
        beam(p, apex, angle, spread / 4, h * 1.2, color.lighter(160), 120);
    }
    if (dice.chance(0.45)) {  // a fan of laser lines from one point
        const QPointF origin(w * dice.between(0.3, 0.7), trussY);
        const int lines = 9 + dice.below(8);
        for (int i = 0; i < lines; ++i) {
            const QPointF end(w * (-0.2 + 1.4 * i / (lines - 1)), h * dice.between(0.75, 1.1));
            QLinearGradient g(origin, end);
            g.setColorAt(0, withAlpha(s.beamB, 220));
            g.setColorAt(1, withAlpha(s.beamB, 20));
            p.setPen(QPen(QBrush(g), std::max(1.0, h * 0.0018)));
            p.drawLine(origin, end);
        }
    }
    // The truss and its lamp heads.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Painted after the beams and lasers, so the bar and lamp heads cover the points where these
    // start. The white glows follow in Plus, which makes the lamps look lit.
    p.fillRect(QRectF(0, trussY - h * 0.018, w, h * 0.022), QColor(10, 9, 15));
    p.fillRect(QRectF(0, trussY - h * 0.018, w, std::max(1.0, h * 0.003)), QColor(45, 42, 58));
    for (const QPointF& head : heads) {
        p.setBrush(QColor(16, 15, 22));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(head.x() - h * 0.018, trussY - h * 0.02, h * 0.036, h * 0.03), 2, 2);
    }
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int k = 0; k < heads.size(); ++k) glowSpot(p, heads[k], h * 0.035, QColor(255, 255, 255), 230);
    // Reflections of the mirror ball on the walls.
    for (int i = 0; i < 70; ++i) {
        // Every third spot takes beamA and the others are white. They go on before the ball, booth
        // and crowd, which therefore hide those behind them.
        const QPointF at(w * dice.between(0, 1), h * dice.between(0.12, 0.8));
        glowSpot(p, at, h * dice.between(0.003, 0.009), i % 3 ? QColor(255, 255, 255) : s.beamA, int(dice.between(70, 200)));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Builds the ball from a shaded disc, mirror tiles placed as on a sphere, a dark rim and a few
// glints. The disc shows through the gaps between the tiles.
void mirrorBall(QPainter& p, const QPointF& c, double r, Dice& dice, const SceneStyle& s) {
    p.setPen(QPen(QColor(70, 70, 80), std::max(1.0, r * 0.04)));
    p.drawLine(QPointF(c.x(), 0), QPointF(c.x(), c.y() - r));
    // Moving the gradient's centre up and left puts the highlight on the side the tiles are lit
    // from.
    QRadialGradient base(c + QPointF(-0.35 * r, -0.35 * r), r * 1.4);
    base.setColorAt(0, QColor(190, 190, 205));
    base.setColorAt(0.6, QColor(60, 60, 78));
    base.setColorAt(1, QColor(12, 12, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    p.drawEllipse(c, r, r);

    // Mirror tiles in rings of latitude, foreshortened towards the rim,
    // lit from the upper left.
    p.save();
    // Tiles are upright rectangles, so those near the rim would stick out of the circle without
    // this clip.
    QPainterPath clip;
    clip.addEllipse(c, r, r);
    p.setClipPath(clip);
    const int rows = 14;
    // Points left, up (y grows downwards) and towards the viewer. Its length is about 1, so the
    // dot product with a unit normal stays within about -1 to 1.
    const double light[3] = {-0.5, -0.6, 0.62};
    for (int i = 0; i < rows; ++i) {
        // Row centres run from about -84 degrees at the top of the ball to 84 at the bottom; the
        // half step keeps rows off the poles, where a ring has no width.
        const double lat = -M_PI / 2 + M_PI * (i + 0.5) / rows;
        const double ring = r * std::cos(lat);
        // Height shrinks with the cosine of the latitude, as a tilted tile looks from the front.
        // The factor 0.82 leaves a gap, and the small addition keeps tiles near the rim from
        // vanishing.
        const double tileH = ring * (M_PI / rows) * 0.82 + r * 0.01;
        // Fewer tiles where the ring is smaller, so their width stays similar: the middle rows get
        // 28, while the top row would get 3 and is raised to 6.
        const int cols = std::max(6, int(std::lround(2 * rows * std::cos(lat))));
        for (int j = 0; j < cols; ++j) {
            const double lon = -M_PI + 2 * M_PI * (j + 0.5) / cols;
            if (std::cos(lon) <= 0) continue;  // the far side
            const double normal[3] = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
            const double lambert = std::max(0.0, normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]);
            const double tileW = ring * std::cos(lon) * (2 * M_PI / cols) * 0.82 + r * 0.01;
            const QPointF at(c.x() + ring * std::sin(lon), c.y() + r * std::sin(lat));
            QColor tile;
            if (dice.chance(0.07)) {
                tile = (j % 2 ? s.beamA : s.beamB).lighter(120);
            } else {
                // Lambert shading plus uneven noise, so neighbouring mirrors differ. A fully lit
                // tile can reach 35 + 190 + 55 = 280 and is cut to 255; an unlit one can fall to 5
                // and is lifted to 20.
                const int v = qBound(20, int(35 + 190 * lambert + dice.between(-30, 55)), 255);
                tile = QColor(v, v, std::min(255, v + 12));
            }
            p.fillRect(QRectF(at.x() - tileW / 2, at.y() - tileH / 2, tileW, tileH), tile);
        }
    }
    // Ends the clip before the rim and glints are drawn, since a glint's arms may reach beyond the
    // ball.
    p.restore();
    p.setPen(QPen(QColor(0, 0, 0, 140), r * 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int n = 0; n < 5; ++n) {
        // With y downwards these angles run from just below the left side, over the top, to a
        // little right of it, so the glints stay on the lit side.
        const double a = dice.between(M_PI * 0.9, M_PI * 1.6);
        const double d = r * dice.between(0.2, 0.85);
        sparkle(p, c + QPointF(std::cos(a) * d, std::sin(a) * d), r * dice.between(0.25, 0.7), QColor(255, 255, 255));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A limb as an outline, to be joined with its body.
QPainterPath limb(const QPolygonF& line, double width) {
    // The stroker turns the open line into a filled area with round ends. A bare line could not be
    // merged with the body's shape.
    QPainterPath stroke;
    stroke.addPolygon(line);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(stroke);
}

// Bodies in black, joined into one outline first, so that the light from
// behind rims only their outer edge.
void silhouette(QPainter& p, QPainterPath body, const QColor& rim, double rimWidth) {
    // With the default odd-even rule, places where an arm overlaps a body would become holes.
    // simplified then merges the overlapping parts, so the pen finds no inner edges to draw. The
    // path comes in by value, so the caller's stays unchanged.
    body.setFillRule(Qt::WindingFill);
    p.setPen(QPen(withAlpha(rim, 120), rimWidth));
    p.setBrush(QColor(2, 1, 4));
    p.drawPath(body.simplified());
}

void djBooth(QPainter& p, double w, double h, Dice& dice, const SceneStyle& s) {
    const double bw = w * 0.34;
    const double bh = h * 0.14;
    // The booth is centred, then moved by up to 8% of the width to either side. The DJ's head is
    // placed relative to it and moves along.
    const double bx = w * 0.5 - bw / 2 + w * dice.between(-0.08, 0.08);
    const double by = h * 0.72;
    const QPointF head(bx + bw * dice.between(0.4, 0.6), by - h * 0.085);
    const double headR = h * 0.034;

    // The DJ, behind the booth: shoulders, head, headphones, one hand up.
    QPainterPath body;
    // The shoulders end 2 pixels below the booth's top edge; the booth is painted later and covers
    // the seam.
    body.moveTo(head.x() - h * 0.085, by + 2);
    body.cubicTo(head.x() - h * 0.08, by - h * 0.04, head.x() - h * 0.03, by - h * 0.045, head.x(), by - h * 0.046);
    body.cubicTo(head.x() + h * 0.03, by - h * 0.045, head.x() + h * 0.08, by - h * 0.04, head.x() + h * 0.085, by + 2);
    body.closeSubpath();
    body.addRect(QRectF(head.x() - headR * 0.4, head.y(), headR * 0.8, headR * 1.6));
    body.addEllipse(head, headR * 0.85, headR);
    if (dice.chance(0.6)) {
        const double side = dice.chance(0.5) ? 1 : -1;
        body.addPath(limb(QPolygonF{QPointF(head.x() + side * h * 0.06, by - h * 0.03),
                                    QPointF(head.x() + side * h * 0.11, by - h * 0.1),
                                    QPointF(head.x() + side * h * 0.095, by - h * 0.175)},
                          h * 0.022));
    }
    silhouette(p, body, s.beamA, std::max(1.0, h * 0.003));
    p.setPen(QPen(QColor(20, 20, 26), h * 0.009, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this band
    // runs from 20 to 160 degrees over the top of the head.
    p.drawArc(QRectF(head.x() - headR * 1.05, head.y() - headR * 1.15, headR * 2.1, headR * 2.1), 20 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(14, 14, 20));
    p.drawEllipse(QPointF(head.x() - headR * 0.95, head.y()), headR * 0.3, headR * 0.45);
    p.drawEllipse(QPointF(head.x() + headR * 0.95, head.y()), headR * 0.3, headR * 0.45);

    // The laptop's glow on the DJ's chest.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    glowSpot(p, QPointF(head.x() + h * 0.04, by - h * 0.01), h * 0.05, QColor(200, 220, 255), 70);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The booth: a dark front with a strip of light along its top edge.
    QLinearGradient front(0, by, 0, by + bh);
    front.setColorAt(0, QColor(16, 13, 24));
    front.setColorAt(1, QColor(5, 4, 8));
    p.fillRect(QRectF(bx, by, bw, bh), front);
    QLinearGradient strip(bx, 0, bx + bw, 0);
    strip.setColorAt(0, s.beamA);
    strip.setColorAt(1, s.beamB);
    p.fillRect(QRectF(bx, by, bw, std::max(2.0, h * 0.01)), strip);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    // The halo spans 0.08 h, starting 0.03 h above the booth, so its peak at 0.4 lies 0.002 h
    // below the top edge, right on the strip of light.
    QLinearGradient halo(0, by - h * 0.03, 0, by + h * 0.05);
    halo.setColorAt(0, withAlpha(s.beamA, 0));
    halo.setColorAt(0.4, withAlpha(s.beamA, 90));
    halo.setColorAt(1, withAlpha(s.beamB, 0));
    p.fillRect(QRectF(bx - w * 0.02, by - h * 0.03, bw + w * 0.04, h * 0.08), halo);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    // A pixel size must be above zero, and the floor of 6 ensures that in very small pictures.
    font.setPixelSize(std::max(6, int(h * 0.026)));
    font.setLetterSpacing(QFont::PercentageSpacing, 160);
    p.setFont(font);
    p.setPen(withAlpha(s.beamA.lighter(130), 200));
    p.drawText(QRectF(bx, by + bh * 0.3, bw, bh * 0.4), Qt::AlignCenter, QStringLiteral("VELMORA ORISO"));
}

// Two rows of people, the back one smaller and higher, the front one painted over it. Each row is
// gathered into a single path, so neighbours melt together and the rim light follows only the
// row's outer edge.
void crowd(QPainter& p, double w, double h, Dice& dice, const QColor& rim, double baseline) {
    for (int row = 0; row < 2; ++row) {
        const double scale = row == 0 ? 0.8 : 1.1;
        // Wider pictures get more people and larger figures mean fewer: at 1200 by 800 the back
        // row has 25 to 28 and the front row 18 to 21.
        const int count = int(w / (h * 0.075 * scale)) + dice.below(4);
        QPainterPath people;
        for (int i = 0; i < count; ++i) {
            // The first and last stand at the picture's edges. A shift of at most 0.35 of a gap
            // keeps neighbours in order.
            const double x = w * (i + dice.between(-0.35, 0.35)) / (count - 1);
            const double r = h * 0.034 * scale * dice.between(0.85, 1.2);
            const double y = h * (baseline + (row == 0 ? -0.04 : 0.0)) + h * dice.between(-0.02, 0.02);
            if (dice.chance(0.35)) {  // hands in the air
                for (const double side : {-1.0, 1.0}) {
                    // Each arm is left out on its own, so of those chosen about half raise both
                    // hands, and a few raise none.
                    if (dice.chance(0.3)) continue;
                    people.addPath(limb(QPolygonF{QPointF(x + side * r * 1.7, y + r * 1.8),
                                                  QPointF(x + side * r * dice.between(2.2, 3.0), y - r * 1.2),
                                                  QPointF(x + side * r * dice.between(1.4, 2.6),
                                                          y - r * dice.between(3.2, 4.4))},
                                        r * 0.62));
                }
            }
            // Bodies end below the picture, which keeps the rim along their lower edge out of
            // sight.
            people.moveTo(x - r * 2.5, h + 4);
            people.cubicTo(x - r * 2.4, y + r * 1.4, x - r * 1.2, y + r * 1.2, x, y + r * 1.2);
            people.cubicTo(x + r * 1.2, y + r * 1.2, x + r * 2.4, y + r * 1.4, x + r * 2.5, h + 4);
            people.closeSubpath();
            people.addEllipse(QPointF(x, y), r * 0.85, r);
        }
        silhouette(p, people, rim, std::max(1.0, h * 0.0025));
    }
}

void foam(QPainter& p, double w, double h, Dice& dice) {
    for (int i = 0; i < 140; ++i) {
        const QPointF at(w * dice.between(-0.05, 1.05), h * dice.between(0.86, 1.02));
        const double r = h * dice.between(0.02, 0.06);
        // The gradient starts up and left of the blob's centre, so each blob looks round and lit
        // from above. The far side lies beyond the gradient's radius and keeps its last colour.
        QRadialGradient g(at - QPointF(r * 0.3, r * 0.3), r);
        g.setColorAt(0, QColor(255, 255, 255, 235));
        g.setColorAt(0.7, QColor(220, 235, 255, 200));
        g.setColorAt(1, QColor(170, 200, 240, 120));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(at, r, r);
    }
    for (int i = 0; i < 40; ++i) {  // bubbles in the air
        const QPointF at(w * dice.between(0, 1), h * dice.between(0.3, 0.85));
        const double r = h * dice.between(0.004, 0.014);
        p.setPen(QPen(QColor(255, 255, 255, 150), 1));
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawEllipse(at, r, r);
    }
}

void vignette(QPainter& p, double w, double h) {
    // The radius is 5% more than the distance to a corner. The middle stays clear up to 55% of it,
    // and a corner, at about 95%, gets an alpha of about 161.
    QRadialGradient v(QPointF(w / 2, h / 2), std::hypot(w, h) / 2 * 1.05);
    v.setColorAt(0.55, QColor(0, 0, 0, 0));
    v.setColorAt(1, QColor(0, 0, 0, 180));
    p.fillRect(QRectF(0, 0, w, h), v);
}

void palm(QPainter& p, const QPointF& foot, double height, double lean, Dice& dice) {
    const QPointF crown = foot + QPointF(lean * height * 0.35, -height);
    QPainterPath trunk;
    // The curve's control point lies almost above the foot, so the trunk rises upright and leans
    // mostly in its upper half. It tapers from 0.06 to 0.024 of the height.
    const QPointF bend = foot + QPointF(lean * height * 0.05, -height * 0.5);
    trunk.moveTo(foot + QPointF(-height * 0.03, 0));
    trunk.quadTo(bend + QPointF(-height * 0.02, 0), crown + QPointF(-height * 0.012, 0));
    trunk.lineTo(crown + QPointF(height * 0.012, 0));
    trunk.quadTo(bend + QPointF(height * 0.02, 0), foot + QPointF(height * 0.03, 0));
    trunk.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 4, 12));
    p.drawPath(trunk);
    const int fronds = 8;
    for (int i = 0; i < fronds; ++i) {
        // Fronds fan out from left, over the top, to right, about 26 degrees apart, each turned by
        // up to 10 degrees.
        const double a = qDegreesToRadians(-180.0 + 180.0 * i / (fronds - 1) + dice.between(-10, 10));
        const double length = height * dice.between(0.35, 0.5);
        // Tips hang: a sideways frond ends 0.45 of its length below the crown, and one pointing
        // straight up ends level with it. The control point lies higher, which gives the arch.
        const QPointF tip = crown + QPointF(std::cos(a) * length, std::sin(a) * length * 0.45 + length * 0.45);
        const QPointF middle = crown + QPointF(std::cos(a) * length * 0.55, std::sin(a) * length * 0.55 - length * 0.05);
        const QPointF normal(-std::sin(a) * length * 0.09, std::cos(a) * length * 0.09);
        QPainterPath leaf;
        leaf.moveTo(crown);
        leaf.quadTo(middle + normal, tip);
        leaf.quadTo(middle - normal, crown);
        p.drawPath(leaf);
    }
}

// Takes only the sky colour from the style; sunset, sea, bulbs and the crowd's rim have fixed
// colours, so changing beamA or beamB does not alter the terrace.
void terrace(QPainter& p, double w, double h, Dice& dice, const SceneStyle& s) {
    const double horizon = h * 0.72;
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, s.sky);
    sky.setColorAt(0.45, QColor(98, 40, 128));
    sky.setColorAt(0.75, QColor(226, 84, 118));
    sky.setColorAt(1, QColor(255, 160, 82));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    const QPointF sun(w * dice.between(0.3, 0.7), horizon + h * 0.02);
    p.save();
    // The sun's centre is 0.02 h below the horizon and its radius 0.085 h, so this clip leaves the
    // part above the water, 0.065 h high.
    p.setClipRect(QRectF(0, 0, w, horizon));
    glowSpot(p, sun, h * 0.45, QColor(255, 190, 110), 150);
    p.setBrush(QColor(255, 236, 180));
    p.drawEllipse(sun, h * 0.085, h * 0.085);
    p.restore();
    QLinearGradient sea(0, horizon, 0, h);
    sea.setColorAt(0, QColor(92, 42, 96));
    sea.setColorAt(1, QColor(14, 8, 28));
    p.fillRect(QRectF(0, horizon, w, h - horizon), sea);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int i = 0; i < 26; ++i) {  // the sun's road on the water
        // Stripes go down from the horizon, growing wider and fainter towards the viewer: the half
        // width goes from 0.02 w to 0.12 w before the random factor, and the alpha from 150 to 25.
        const double y = horizon + h * 0.006 + i * h * 0.008;
        const double half = w * (0.02 + 0.004 * i) * dice.between(0.6, 1.4);
        p.fillRect(QRectF(sun.x() - half + w * dice.between(-0.01, 0.01), y, 2 * half, std::max(1.0, h * 0.003)),
                   QColor(255, 170, 90, std::max(10, 150 - i * 5)));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Both trunks start below the picture and lean inwards, the left one to the right and the
    // right one to the left. They need SourceOver, as near black added with Plus would hardly
    // show.
    palm(p, QPointF(w * 0.06, h * 1.02), h * 0.85, 0.35, dice);
    palm(p, QPointF(w * 0.95, h * 1.02), h * 0.7, -0.45, dice);
    // Strings of warm bulbs across the top.
    for (int line = 0; line < 2; ++line) {
        const QPointF from(-w * 0.05, h * (0.06 + 0.1 * line));
        const QPointF to(w * 1.05, h * (0.12 + 0.06 * line));
        // A quadratic curve gets only halfway to its control point: the first wire runs from 0.06
        // h to 0.12 h with the control at 0.3 h, and hangs at 0.195 h in the middle.
        const QPointF sag((from.x() + to.x()) / 2, h * (0.3 + 0.08 * line));
        QPainterPath wire;
        wire.moveTo(from);
        wire.quadTo(sag, to);
        p.setPen(QPen(QColor(20, 10, 20), std::max(1.0, h * 0.003)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wire);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        // Starts at 1 and stops at 23, leaving out the wire's two ends, which lie outside the
        // picture.
        for (int b = 1; b < 24; ++b) {
            const QPointF at = wire.pointAtPercent(b / 24.0);
            glowSpot(p, at, h * 0.03, QColor(255, 200, 120), 160);
            glowSpot(p, at, h * 0.007, QColor(255, 250, 220), 255);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    crowd(p, w, h, dice, QColor(255, 150, 90), 0.9);
}

void room(QPainter& p, double w, double h, Dice& dice, const SceneStyle& s) {
    background(p, w, h, s);
    haze(p, w, h, dice, s);
    lights(p, w, h, dice, s);
    // The number for this choice is drawn even without a ball, but the ball's own numbers are not,
    // so the booth and crowd differ between the two cases.
    if (dice.chance(0.65)) {
        mirrorBall(p, QPointF(w * dice.between(0.25, 0.75), h * dice.between(0.2, 0.28)), h * dice.between(0.06, 0.085),
                   dice, s);
    }
    djBooth(p, w, h, dice, s);
    crowd(p, w, h, dice, s.beamB, 0.9);
    // Foam comes last in the room, so switching it on for a seed leaves the numbers of the other
    // layers, and their layout, unchanged.
    if (s.foam) foam(p, w, h, dice);
}

}  // namespace

// Looks for words anywhere in the name, ignoring case, and the first match wins: "white-terrace"
// gets the terrace, not the white style. The order of these tests is therefore part of the result.
SceneStyle styleNamed(const QString& name) {
    const QString n = name.toLower();
    const auto has = [&n](const char* word) { return n.contains(QLatin1String(word)); };
    if (has("terrace") || has("terraza") || has("sunset") || has("atardecer")) {
        return {QColor(27, 20, 70), QColor(255, 150, 80), QColor(255, 90, 140), true, false};
    }
    if (has("blanca") || has("white")) return {QColor(22, 26, 44), QColor(255, 240, 205), QColor(150, 205, 255)};
    if (has("foam") || has("espuma")) return {QColor(8, 24, 52), QColor(60, 235, 255), QColor(140, 92, 255), false, true};
    if (has("closing") || has("cierre") || has("halloween")) {
        return {QColor(36, 6, 10), QColor(255, 60, 48), QColor(255, 182, 40)};
    }
    if (has("opening") || has("apertura")) return {QColor(30, 8, 52), QColor(255, 45, 150), QColor(40, 225, 255)};
    static const SceneStyle others[] = {
        {QColor(30, 8, 52), QColor(255, 45, 150), QColor(40, 225, 255)},
        {QColor(10, 14, 48), QColor(90, 120, 255), QColor(255, 80, 220)},
        {QColor(6, 30, 30), QColor(40, 255, 170), QColor(60, 160, 255)},
        {QColor(40, 16, 4), QColor(255, 170, 40), QColor(255, 70, 90)},
    };
    // qHash without a seed argument does not use the random seed of QHash tables, so a name picks
    // the same entry on every run. Adding or reordering entries gives many names new colours.
    return others[qHash(n) % (sizeof others / sizeof others[0])];
}

void paintClubScene(QPainter& painter, const QSize& size, quint32 seed, const SceneStyle& style) {
    Dice dice(seed);
    // save and restore keep the pen, brush, font and antialiasing used here from leaking into what
    // the caller paints next. The scene starts at (0, 0) in the painter's current coordinates and
    // in its current composition mode.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    if (style.terrace) {
        terrace(painter, w, h, dice, style);
    } else {
        room(painter, w, h, dice, style);
    }
    vignette(painter, w, h);
    painter.restore();
}

}  // namespace demopictures
