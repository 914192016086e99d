#include "Platform/UI/PercentEscapes.h"

#include <QByteArray>

namespace ui {

namespace {

bool standsAsItIs(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    // The unreserved marks, and the address's own delimiters ('%' too: an
    // escape already in the address is left as it is).
    static constexpr char kept[] = "-._~!#$%&'()*+,/:;=?@";
    for (const char* c = kept; *c; ++c)
        if (byte == static_cast<unsigned char>(*c)) return true;
    return false;
}

}  // namespace

QString addingPercentEscapes(const QString& address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = address.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (standsAsItIs(byte)) {
            escaped.append(c);
        } else {
            escaped.append('%');
            escaped.append(hex[byte >> 4]);
            escaped.append(hex[byte & 0x0F]);
        }
    }
    return QString::fromLatin1(escaped);
}

}  // namespace ui
