#include "Drawing.h"

#include <QFont>
#include <QImage>
#include <QPainterPathStroker>
#include <QTransform>

#include <cmath>
#include <vector>

namespace artwork {

namespace {
// Outlines are taken at this pixel size and scaled to the size asked for.
constexpr qreal kOutlineSize = 200;
// One box-blur pass over an alpha image, along its rows (`step` 1, `stride`
// the line length) or its columns (`step` the line length, `stride` 1): each
// pixel becomes the mean of the 2 * half + 1 around it, outside counting as clear.
void blurLines(uchar* pixels, int lines, int length, qsizetype step, qsizetype stride, int half) {
    const int span = 2 * half + 1;
    std::vector<int> sums(length + 1);
    for (int line = 0; line < lines; ++line) {
        uchar* first = pixels + line * stride;
        sums[0] = 0;
        for (int i = 0; i < length; ++i) sums[i + 1] = sums[i] + first[i * step];
        for (int i = 0; i < length; ++i) {
            const int from = qMax(0, i - half);
            const int to = qMin(length, i + half + 1);
            first[i * step] = uchar((sums[to] - sums[from] + span / 2) / span);
        }
    }
}

void blur(QImage& alpha, int half) {
    uchar* pixels = alpha.bits();
    const qsizetype line = alpha.bytesPerLine();
    blurLines(pixels, alpha.height(), alpha.width(), 1, line, half);
    blurLines(pixels, alpha.width(), alpha.height(), line, 1, half);
}

}  // namespace

QColor houseRed() {
    return QColor::fromRgbF(0.624f, 0.059f, 0.086f, 1.0f);
}

QColor houseRed(int lighterPercent, int alpha) {
    QColor color = houseRed().lighter(lighterPercent);
    color.setAlpha(alpha);
    return color;
}

QPainterPath textPath(const QString& text, qreal size, bool bold, qreal tracking, bool italic) {
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(int(kOutlineSize));
    font.setBold(bold);
    font.setItalic(italic);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    const qreal scale = size / kOutlineSize;
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking / scale);
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    return QTransform::fromScale(scale, scale).map(path);
}

QPainterPath centredAt(const QPainterPath& path, QPointF centre) {
    return path.translated(centre - path.boundingRect().center());
}

QPainterPath stroked(const QPainterPath& path, qreal width, Qt::PenCapStyle cap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath grown(const QPainterPath& path, qreal radius) {
    return stroked(path, 2 * radius).united(path).simplified();
}

void glow(QPainter& painter, const QPainterPath& path, const QColor& color, qreal radius, qreal gain) {
    const QTransform device = painter.deviceTransform();
    const qreal density = std::hypot(device.m11(), device.m12());
    // The light spreads as a Gaussian whose sigma is half the radius. A small
    // one is worked out on a finer grid, so that whole-pixel boxes still
    // give the same spread at 1x as at 2x.
    const qreal sigma = radius * density / 2;
    const int fine = qBound(1, int(std::ceil(3.0 / sigma)), 8);
    // Three box passes of this half-width make that Gaussian.
    const qreal fineSigma = sigma * fine;
    const int half = qMax(1, qRound((std::sqrt(4 * fineSigma * fineSigma + 1) - 1) / 2));
    const int margin = int(std::ceil((3.0 * half + 2) / fine));
    const QRect area = device.map(path).boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (area.isEmpty()) return;

    QImage coverage(area.size() * fine, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter shape(&coverage);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.setTransform(device * QTransform::fromTranslate(-area.left(), -area.top()) * QTransform::fromScale(fine, fine));
        shape.fillPath(path, Qt::black);
    }
    for (int pass = 0; pass < 3; ++pass) blur(coverage, half);

    // The halo in its colour, premultiplied, each pixel's alpha from the blurred coverage.
    QImage light(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb base = color.rgba();
    const int alpha = qAlpha(base);
    const int boost = qRound(gain * 256);
    const uchar* coverageBits = coverage.constBits();
    uchar* lightBits = light.bits();
    for (int y = 0; y < light.height(); ++y) {
        const uchar* in = coverageBits + y * coverage.bytesPerLine();
        QRgb* out = reinterpret_cast<QRgb*>(lightBits + y * light.bytesPerLine());
        for (int x = 0; x < light.width(); ++x) {
            const int a = qMin(255, (in[x] * boost >> 8)) * alpha / 255;
            out[x] = qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), a));
        }
    }
    if (fine > 1) light = light.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.save();
    painter.resetTransform();
    painter.drawImage(area.topLeft(), light);
    painter.restore();
}

qreal Scatter::next() {
    // A 32-bit linear congruential step (Numerical Recipes' constants);
    // plenty for placing specks, and defined bit for bit.
    state_ = state_ * 1664525u + 1013904223u;
    return qreal(state_ >> 8) / qreal(1u << 24);
}

}  // namespace artwork
