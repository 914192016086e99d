// make-artwork OUTDIR: draws every picture the application names into OUTDIR
// and writes OUTDIR/images.qrc listing them under the prefix "/images".
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Picture {
    const char* name;  // resource name, ".png"
    QSize points;      // size at 1x
    std::function<void(QPainter&, QSizeF)> draw;
};

void placeholder(QPainter& p, QSizeF size) {
    p.fillRect(QRectF(QPointF(0, 0), size), QColor(159, 15, 22));
}

std::vector<Picture> pictures() {
    return {
        {"32pxplay.png", {32, 32}, placeholder},
        {"32pxpause.png", {32, 32}, placeholder},
        {"32pxrew.png", {32, 32}, placeholder},
        {"32pxff.png", {32, 32}, placeholder},
        {"info.png", {22, 22}, placeholder},
        {"tab-radio.png", {30, 30}, placeholder},
        {"tab-news.png", {30, 30}, placeholder},
        {"tab-calendar.png", {30, 30}, placeholder},
        {"tab-gallery.png", {30, 30}, placeholder},
        {"velmora-oriso.png", {64, 64}, placeholder},
        {"backgroundDiaAgenda.png", {320, 77}, placeholder},
        {"closedNoShade.png", {318, 210}, placeholder},
        {"radio-background.png", {320, 431}, placeholder},
    };
}

bool write(const Picture& picture, const QString& path, qreal scale) {
    QImage image(picture.points * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    picture.draw(painter, QSizeF(picture.points));
    painter.end();
    return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QFile qrc(out.filePath("images.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/images\">\n";
    for (const Picture& picture : pictures()) {
        QString dense = picture.name;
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
