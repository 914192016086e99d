#include "Platform/UI/PercentEscapes.h"

#include <QByteArray>
#include <QUrl>

namespace ui {

QString stringByAddingPercentEscapes(const QString& text) {
    // Letters, digits and "-._~" are never escaped by toPercentEncoding.
    static const QByteArray kept = QByteArrayLiteral("!*'();/?:@&=+$,#");
    return QString::fromLatin1(QUrl::toPercentEncoding(text, kept));
}

}  // namespace ui
