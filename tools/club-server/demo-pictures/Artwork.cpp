/*
 * Paints the demo club's pictures in memory; drawPicture picks the painting function by the
 * order's kind and returns its image. Photos, news pictures and covers start from paintClubScene,
 * fed with a seed and a style derived from the order, so a small version shows the same scene as
 * its large one. Small versions are cut from a scene without lettering, which would be unreadable
 * at their size. Room logos are drawn without a scene, on a transparent ground. Text helpers use
 * the font currently set on the painter, so setFont has to come before them.
 */
#include "tools/club-server/demo-pictures/Artwork.h"

#include "tools/club-server/demo-pictures/ClubScene.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace demopictures {

namespace {

const QSize kPhoto(960, 640);
const QSize kPhotoThumb(150, 150);
const QSize kNewsDetail(600, 300);
const QSize kSquareThumb(88, 88);
const QSize kLogo(110, 80);

// The size is cut to whole pixels, 19.2 becoming 19, and kept at 1 or more because Qt refuses a
// pixel size of 0. spacingPercent is relative to normal letter spacing, where 100 changes nothing.
QFont clubFont(double pixelSize, bool bold = true, double spacingPercent = 100) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(bold);
    font.setPixelSize(std::max(1, int(pixelSize)));
    if (spacingPercent != 100) font.setLetterSpacing(QFont::PercentageSpacing, spacingPercent);
    return font;
}

// The same group and number give the same seed, which keeps a photo and its thumbnail alike. The
// multiplier is odd, so within a group two different numbers never share a seed; number 0 leaves
// the group's hash as it is.
quint32 seedOf(const QString& group, int number) { return quint32(qHash(group)) ^ (quint32(number) * 2654435761u); }

// Text with a soft dark shadow, so it reads over any part of a scene.
void shadowedText(QPainter& p, const QRectF& box, int flags, const QString& text, const QColor& color) {
    p.setPen(QColor(0, 0, 0, 150));
    // The shadow is drawn first and lies lower by 4% of the box height, at least 1 pixel: a box 32
    // high gives 1.28. The box height thus sets the offset, not the font size.
    p.drawText(box.translated(0, std::max(1.0, box.height() * 0.04)), flags, text);
    p.setPen(color);
    p.drawText(box, flags, text);
}

QImage blank(const QSize& size, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    // A new QImage has undefined pixels, so it is filled before anything is painted on it.
    image.fill(Qt::black);
    return image;
}

// The photo's scene alone, without its lettering (for the small versions).
QImage photoScene(const PictureOrder& order, int number) {
    QImage image = blank(kPhoto);
    QPainter p(&image);
    paintClubScene(p, kPhoto, seedOf(order.group, number), styleNamed(order.group));
    return image;
}

QImage photo(const PictureOrder& order) {
    QImage image = photoScene(order, order.number);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double h = kPhoto.height();
    // A dark spot centred on the bottom right corner with a radius of 640 * 0.45 = 288 pixels.
    // Beyond the radius the last, transparent colour continues, so filling the whole picture
    // darkens that corner alone.
    QRadialGradient backdrop(QPointF(kPhoto.width(), h), h * 0.45);
    backdrop.setColorAt(0, QColor(0, 0, 0, 170));
    backdrop.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, kPhoto.width(), h), backdrop);
    p.setFont(clubFont(h * 0.03, true, 180));
    shadowedText(p, QRectF(h * 0.04, h * 0.035, kPhoto.width(), h * 0.05), Qt::AlignLeft | Qt::AlignTop,
                 QStringLiteral("VELMORA ORISO"), QColor(255, 255, 255, 210));
    const QRectF corner(0, h * 0.7, kPhoto.width() - h * 0.045, h * 0.26);
    p.setFont(clubFont(h * 0.1));
    shadowedText(p, corner, Qt::AlignRight | Qt::AlignBottom, QString::number(order.number), QColor(255, 255, 255, 235));
    p.setFont(clubFont(h * 0.04, false, 110));
    // Shares the number's box but ends 67.2 pixels higher, which puts the group's name above the
    // number, itself set in 64 pixel type.
    shadowedText(p, corner.adjusted(0, 0, 0, -h * 0.105), Qt::AlignRight | Qt::AlignBottom, displayName(order.group),
                 QColor(255, 255, 255, 220));
    return image;
}

// The middle square of a picture, scaled to side.
QImage middleSquare(const QImage& picture, int side) {
    const int edge = std::min(picture.width(), picture.height());
    // For a photo of 960x640 this is the square of 640 starting at x = 160; the same amount is
    // lost left and right. Being square already, it is not distorted by the scaling.
    const QRect square((picture.width() - edge) / 2, (picture.height() - edge) / 2, edge, edge);
    return picture.copy(square).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage photoThumb(const PictureOrder& order) {
    QImage image = middleSquare(photoScene(order, order.number), kPhotoThumb.width());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QString number = QString::number(order.number);
    p.setFont(clubFont(17));
    // Fixes the badge's left edge, top and height; its width stays 0 and box derives it from the
    // right margin of 10. The badge grows leftwards with the number but is at least 26 wide: a
    // text of 9 pixels gives x = 150 - 10 - 26 = 114.
    const QRectF badge(kPhotoThumb.width() - 10 - std::max(26.0, QFontMetricsF(p.font()).horizontalAdvance(number) + 12),
                       kPhotoThumb.height() - 34, 0, 24);
    const QRectF box(badge.x(), badge.y(), kPhotoThumb.width() - 10 - badge.x(), badge.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(box, 7, 7);
    p.setPen(QColor(255, 255, 255, 240));
    p.drawText(box, Qt::AlignCenter, number);
    return image;
}

QImage galleryCover(const PictureOrder& order) {
    // The cover shows photo 1 of the gallery, whatever number the order carries.
    QImage image = middleSquare(photoScene(order, 1), kSquareThumb.width());
    QPainter p(&image);
    const SceneStyle style = styleNamed(order.group);
    p.setPen(QPen(style.beamA, 2));
    // A pen 2 wide reaches 1 pixel to either side of its line, so the inset of 1 keeps the whole
    // frame inside the picture.
    p.drawRect(QRectF(1, 1, kSquareThumb.width() - 2, kSquareThumb.height() - 2));
    return image;
}

// Neon letters: the text drawn wide and faint several times, then sharp.
void neonText(QPainter& p, const QRectF& box, const QString& text, const QColor& color) {
    QPainterPath path;
    const QFontMetricsF metrics(p.font());
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Less than the font's full height, to set two lines closer together.
    const double lineHeight = metrics.ascent() + metrics.descent() * 0.4;
    // Centres the block of lines, then steps down to the first baseline, since addText places text
    // by its baseline. With ascent 10, descent 5 and two lines around y = 50, the line height is
    // 12 and the baselines are 48 and 60.
    double y = box.center().y() - lineHeight * lines.size() / 2 + metrics.ascent();
    for (const QString& line : lines) {
        path.addText(box.center().x() - metrics.horizontalAdvance(line) / 2, y, p.font(), line);
        y += lineHeight;
    }
    p.setBrush(Qt::NoBrush);
    // From wide and faint to narrow and strong: the strokes overlap, so the glow is densest at the
    // letters' outline and fades outwards.
    for (const auto& [width, alpha] : {std::pair{7.0, 35}, {4.5, 60}, {2.5, 110}}) {
        QColor glow = color;
        glow.setAlpha(alpha);
        p.setPen(QPen(glow, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color.lighter(150));
    p.drawPath(path);
}

QImage newsDetail(const PictureOrder& order) {
    QImage image = blank(kNewsDetail);
    QPainter p(&image);
    // The title takes part in the style but not in the seed. newsThumb has to use the same two
    // expressions, or the thumbnail would no longer match this picture.
    const SceneStyle style = styleNamed(order.group + QLatin1Char(' ') + order.title);
    paintClubScene(p, kNewsDetail, seedOf(order.group, 0), style);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double w = kNewsDetail.width();
    const double h = kNewsDetail.height();
    // Darkens the lower half gradually, from nothing at the middle to the bottom edge, so the neon
    // sign stands out from the scene.
    QLinearGradient shade(0, h * 0.5, 0, h);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 200));
    p.fillRect(QRectF(0, h * 0.5, w, h * 0.5), shade);
    // The club's name as a neon sign; the news pictures carry no words of
    // one language, since both languages share them.
    p.setFont(clubFont(34, true, 115));
    neonText(p, QRectF(0, h * 0.7, w, h * 0.26), QStringLiteral("VELMORA ORISO"), style.beamA);
    return image;
}

QImage newsThumb(const PictureOrder& order) {
    QImage image = blank(kNewsDetail);
    QPainter p(&image);
    paintClubScene(p, kNewsDetail, seedOf(order.group, 0), styleNamed(order.group + QLatin1Char(' ') + order.title));
    // Finishes painting before the pixels are read for the cut.
    p.end();
    return middleSquare(image, kSquareThumb.width());
}

// The name in one or two lines, in the largest size up to maxPixels that fits box.
QString fitted(QPainter& p, const QString& name, const QRectF& box, double maxPixels) {
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Leaves the size it settles on set in the painter, which the caller's neonText relies on. At
    // each size one line is tried before two, so a name is broken only where it does not fit
    // whole. clubFont cuts half sizes, so 19.5 is measured as 19.
    for (double size = maxPixels; size >= 7; size -= 0.5) {
        p.setFont(clubFont(size));
        const QFontMetricsF m(p.font());
        if (m.horizontalAdvance(name) <= box.width() && m.height() <= box.height()) return name;
        // Tries the breaks from the left and takes the first that fits: "A B C" is tried as "A"
        // over "B C", then as "A B" over "C". A single word has no break and can only shrink.
        for (int cut = 1; cut < words.size(); ++cut) {
            const QString first = words.mid(0, cut).join(QLatin1Char(' '));
            const QString second = words.mid(cut).join(QLatin1Char(' '));
            if (std::max(m.horizontalAdvance(first), m.horizontalAdvance(second)) <= box.width() &&
                2 * m.height() <= box.height()) {
                return first + QLatin1Char('\n') + second;
            }
        }
    }
    // Nothing fitted down to size 7: the name stays on one line in the smallest size tried and may
    // run over the box.
    return name;
}

QImage roomLogo(const PictureOrder& order) {
    // Needs an alpha channel, so that the area outside the rounded corners stays transparent.
    QImage image(kLogo, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const SceneStyle style = styleNamed(order.group);
    const QColor neon = order.terrace ? style.beamB : style.beamA;
    const QRectF tile(2, 2, kLogo.width() - 4, kLogo.height() - 4);
    QLinearGradient fill(0, 0, 0, kLogo.height());
    fill.setColorAt(0, QColor(28, 22, 40));
    fill.setColorAt(1, QColor(8, 6, 14));
    p.setBrush(fill);
    p.setPen(QPen(neon, 2));
    p.drawRoundedRect(tile, 12, 12);
    // Leaves the lower part of the tile to the room label: the name's box ends at y = 56 and the
    // label's begins at 78 - 20 = 58.
    const QRectF nameBox = tile.adjusted(8, 6, -8, -22);
    const QString name = fitted(p, displayName(order.group).toUpper(), nameBox, 20);
    neonText(p, nameBox, name, neon);
    p.setFont(clubFont(9, true, 160));
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRectF(tile.left(), tile.bottom() - 20, tile.width(), 14), Qt::AlignCenter,
               order.terrace ? QStringLiteral("TERRACE") : QStringLiteral("MAIN ROOM"));
    return image;
}

}  // namespace

QString displayName(const QString& group) {
    // Works on a copy, since replace changes the string in place. Dropping empty parts guarantees
    // a first letter in each word, which word[0] needs: "-main--room" becomes "Main Room", and an
    // empty group stays empty.
    QStringList words = QString(group).replace(QLatin1Char('-'), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words) word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

QImage drawPicture(const PictureOrder& order) {
    switch (order.kind) {
        case PictureKind::Photo: return photo(order);
        case PictureKind::PhotoThumb: return photoThumb(order);
        case PictureKind::GalleryCover: return galleryCover(order);
        case PictureKind::NewsDetail: return newsDetail(order);
        case PictureKind::NewsThumb: return newsThumb(order);
        case PictureKind::RoomLogo: return roomLogo(order);
    }
    // A null image for a value outside the enum's named kinds.
    return {};
}

}  // namespace demopictures
