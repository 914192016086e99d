#pragma once
// Small drawing tools shared by every family of pictures. All sizes are in
// points: the painter handed to a picture is already scaled to its density.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <cstdint>

namespace artwork {

// The club's house red, RGBA (0.624, 0.059, 0.086, 1).
QColor houseRed();
// The house red with its lightness moved by `factor` (QColor::lighter/darker semantics, 100 = same).
QColor houseRed(int lighterPercent, int alpha = 255);

// The font every picture letters with.
inline constexpr const char* kFontFamily = "Liberation Sans";

// `text` as an outline `size` points high (the font's pixel size), its
// baseline starting at the origin. `tracking` adds points between letters.
// Outlines are taken from a large font and scaled down, so that no hinting
// of a small size changes a letter between 1x and 2x.
QPainterPath textPath(const QString& text, qreal size, bool bold, qreal tracking = 0, bool italic = false);

// `path` moved so that the centre of its bounding box lies at `centre`.
QPainterPath centredAt(const QPainterPath& path, QPointF centre);

// The outline of a pen `width` points wide drawn along `path`, as a shape.
QPainterPath stroked(const QPainterPath& path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap);

// `path` grown by `radius` on every side with round corners: the way to give
// a polygon soft corners without rewriting its points.
QPainterPath grown(const QPainterPath& path, qreal radius);

// A soft halo of `color` around `path`, fading out over about `radius`
// points: the shape's coverage blurred at the painter's own density and
// laid down as light. `gain` brightens it (the blur leaves half the colour
// at the edge). The inside is lit too and is meant to be covered.
void glow(QPainter& painter, const QPainterPath& path, const QColor& color, qreal radius, qreal gain = 1.0);

// A fixed-seed generator for scattered details (specks of light, grooves),
// the same on every machine, so the pictures come out identical each build.
class Scatter {
public:
    explicit Scatter(std::uint32_t seed) : state_(seed) {}
    // A number in [0, 1).
    qreal next();
    // A number in [low, high).
    qreal between(qreal low, qreal high) { return low + (high - low) * next(); }

private:
    std::uint32_t state_;
};

}  // namespace artwork
