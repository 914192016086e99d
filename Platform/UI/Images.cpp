#include "Platform/UI/Images.h"

#include "Platform/Log.h"
#include "Platform/UI/ApplicationMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>

#include <future>
#include <map>

namespace ui {

namespace {

qreal screenRatio() {
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QString keyFor(const QString& name, qreal ratio) {
    return name + QLatin1Char('@') + QString::number(ratio);
}

// The drawing of name for a screen of ratio, decoded; null when there is
// none. Touches no pixmap, so any thread may call it.
QImage decode(const QString& name, qreal ratio) {
    const QString path = QStringLiteral(":/images/") + name;
    if (ratio > 1.0) {
        QString dense = path;
        dense.insert(dense.lastIndexOf('.'), QStringLiteral("@2x"));
        if (QFile::exists(dense)) {
            QImage picture = QImageReader(dense).read();
            if (!picture.isNull()) {
                picture.setDevicePixelRatio(2.0);
                return picture;
            }
        }
    }
    return QImageReader(path).read();
}

// Decodes started by decodeAhead, by key; main thread only.
std::map<QString, std::future<QImage>>& decodesAhead() {
    static std::map<QString, std::future<QImage>> decodes;
    return decodes;
}

}  // namespace

QPixmap imageNamed(const QString& name) {
    static QHash<QString, QPixmap> kept;
    const qreal ratio = screenRatio();
    const QString key = keyFor(name, ratio);
    if (auto it = kept.constFind(key); it != kept.constEnd()) return *it;
    auto ahead = decodesAhead().extract(key);
    QImage decoded = ahead ? ahead.mapped().get() : decode(name, ratio);
    // The pixmap takes the decoded pixels, and their density, over, as a
    // pixmap loaded from the file would.
    const QPixmap picture = QPixmap::fromImage(std::move(decoded));
    if (picture.isNull()) platform::logLine("ui", "no picture named \"%s\" among the resources", qPrintable(name));
    kept.insert(key, picture);
    return picture;
}

void decodeAhead(const QStringList& names) {
    const qreal ratio = screenRatio();
    auto& decodes = decodesAhead();
    for (const QString& name : names) {
        const QString key = keyFor(name, ratio);
        if (decodes.count(key)) continue;
        decodes.emplace(key, std::async(std::launch::async, [name, ratio] { return decode(name, ratio); }));
    }
    // A future of std::async waits for its thread when dropped: the pictures
    // never asked for go while the application object still stands.
    atApplicationEnd([] { decodesAhead().clear(); });
}

}  // namespace ui
