#include "Platform/UI/PercentEscapes.h"

#include <QUrl>

namespace ui {

QString addingPercentEscapes(const QString& address) {
    // Letters, digits and "-._~" are never escaped; these are kept too.
    static const QByteArray kept = QByteArrayLiteral("!#$%&'()*+,/:;=?@");
    return QString::fromLatin1(QUrl::toPercentEncoding(address, kept));
}

}  // namespace ui
