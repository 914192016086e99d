// make-artwork OUTDIR: draws every picture the application names into OUTDIR,
// each at 1x and at 2x ("name@2x.png"), and writes OUTDIR/images.qrc listing
// them under the prefix "/images".
#include "AppIcon.h"
#include "Drawing.h"
#include "PlaybackGlyphs.h"
#include "RadioBackground.h"
#include "TabIcons.h"
#include "WeekPictures.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <QThreadPool>

#include <cstdio>
#include <vector>

namespace {

struct Picture {
    const char* name;  // resource name, ".png"
    QSize points;      // size at 1x
    void (*draw)(QPainter&, QSizeF);
};

std::vector<Picture> pictures() {
    using namespace artwork;
    return {
        {"32pxplay.png", {32, 32}, drawPlayGlyph},
        {"32pxpause.png", {32, 32}, drawPauseGlyph},
        {"32pxrew.png", {32, 32}, drawRewindGlyph},
        {"32pxff.png", {32, 32}, drawFastForwardGlyph},
        {"info.png", {22, 22}, drawInfoGlyph},
        {"tab-radio.png", {30, 30}, drawRadioTab},
        {"tab-news.png", {30, 30}, drawNewsTab},
        {"tab-calendar.png", {30, 30}, drawCalendarTab},
        {"tab-gallery.png", {30, 30}, drawGalleryTab},
        {"velmora-oriso.png", {64, 64}, drawAppIcon},
        {"backgroundDiaAgenda.png", {320, 77}, drawNightRowBackground},
        {"closedNoShade.png", {318, 210}, drawClosedSign},
        {"radio-background.png", {320, 431}, drawRadioBackground},
    };
}

// Draws in points on a painter scaled to the density, so every edge is
// computed at the final resolution rather than enlarged from 1x.
bool write(const Picture& picture, const QString& path, qreal scale) {
    QImage image(picture.points * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    picture.draw(painter, QSizeF(picture.points));
    painter.end();
    // Quality 50 is a middling zlib level: files within a tenth of the
    // smallest, written in about half the time of the default.
    return image.save(path, "PNG", 50);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The pictures are small: spreading Qt's fills and conversions over
    // threads costs more hand-offs than it saves, most of all while a
    // parallel build keeps every core busy.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork OUTDIR\n");
        return 2;
    }
    // Every letter is drawn in this one family; another would change the pictures.
    if (!QFontDatabase::families().contains(QString::fromLatin1(artwork::kFontFamily))) {
        std::fprintf(stderr, "make-artwork: the font \"%s\" is not installed; install fonts-liberation\n",
                     artwork::kFontFamily);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "make-artwork: cannot create the folder %s\n", argv[1]);
        return 1;
    }
    QFile qrc(out.filePath("images.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/images\">\n";
    for (const Picture& picture : pictures()) {
        QString dense = QString::fromLatin1(picture.name);
        dense.insert(dense.lastIndexOf('.'), "@2x");
        if (!write(picture, out.filePath(picture.name), 1.0) || !write(picture, out.filePath(dense), 2.0)) {
            std::fprintf(stderr, "make-artwork: cannot write %s\n", picture.name);
            return 1;
        }
        list << "    <file>" << picture.name << "</file>\n    <file>" << dense << "</file>\n";
    }
    list << "  </qresource>\n</RCC>\n";
    return 0;
}
