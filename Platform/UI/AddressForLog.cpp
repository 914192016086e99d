/*
 * Builds the masked text in one pass: each search hit is judged by the character before it, the
 * text up to the value is copied, and stars stand in for the value.
 */
#include "Platform/UI/AddressForLog.h"

namespace ui {

namespace {

const QLatin1String kParameter("jsessionid=");

bool endsQueryValue(QChar c) {
    return c == u'&' || c == u'#';
}

bool endsPathValue(QChar c) {
    return endsQueryValue(c) || c == u'?' || c == u'/' || c == u';';
}

}  // namespace

QString addressForLog(const QString& address) {
    QString masked;
    masked.reserve(address.size());
    qsizetype copiedTo = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = address.indexOf(kParameter, from, Qt::CaseInsensitive);
        if (found < 0) break;
        from = found + kParameter.size();
        const QChar before = found > 0 ? address.at(found - 1) : QChar();
        const bool query = before == u'?' || before == u'&';
        if (!query && before != u';') continue;  // "xjsessionid=" is some other parameter
        qsizetype end = from;
        while (end < address.size() && !(query ? endsQueryValue(address.at(end)) : endsPathValue(address.at(end))))
            ++end;
        // With "/a;jsessionid=12?x=1", found is 3, from 14 and end 16: "/a;jsessionid=" is copied,
        // stars follow, and "?x=1" is left for the final append.
        masked += QStringView(address).mid(copiedTo, from - copiedTo);
        masked += QLatin1String("***");
        copiedTo = end;
        from = end;
    }
    masked += QStringView(address).mid(copiedTo);
    return masked;
}

}  // namespace ui
