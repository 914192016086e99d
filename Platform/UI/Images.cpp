#include "Platform/UI/Images.h"

#include "Platform/Log.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>

namespace ui {

namespace {

qreal screenRatio() {
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap load(const QString& name, qreal ratio) {
    const QString path = QStringLiteral(":/images/") + name;
    if (ratio > 1.0) {
        QString dense = path;
        dense.insert(dense.lastIndexOf('.'), QStringLiteral("@2x"));
        QPixmap picture;
        if (QFile::exists(dense) && picture.load(dense)) {
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    QPixmap picture;
    if (!picture.load(path)) platform::logLine("ui", "no picture named \"%s\" among the resources", qPrintable(name));
    return picture;
}

}  // namespace

QPixmap imageNamed(const QString& name) {
    static QHash<QString, QPixmap> kept;
    const qreal ratio = screenRatio();
    const QString key = name + QLatin1Char('@') + QString::number(ratio);
    if (auto it = kept.constFind(key); it != kept.constEnd()) return *it;
    const QPixmap picture = load(name, ratio);
    kept.insert(key, picture);
    return picture;
}

}  // namespace ui
