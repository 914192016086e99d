/*
 * Works out which pictures the demo's property lists refer to. picturesOfDemo parses each list
 * into a tree of QVariants and sends it through a single Collector, which tests every dict for the
 * keys of news, nights and galleries and turns the addresses found there into orders. The
 * Collector remembers paths across all the lists, so a picture named in several is ordered once,
 * with the text of its first mention.
 */
#include "tools/club-server/demo-pictures/FeedPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSet>
#include <QVariant>
#include <QXmlStreamReader>

#include <cstring>
#include <stdexcept>

namespace demopictures {

namespace {

// Addresses must begin with this text; what follows becomes the order's path, so
// "@BASE@img/logos/a.png" gives "logos/a.png".
const QString kBase = QStringLiteral("@BASE@img/");

// A property list as QVariant: dicts as QVariantMap, arrays as QVariantList,
// strings as QString, integers as qlonglong; other values as their text.
QVariant readValue(QXmlStreamReader& xml) {
    // Expects the reader on a start element and leaves it at the matching end element. The loops
    // below depend on this, since readNextStartElement stops at the parent's end. An integer that
    // does not parse becomes 0.
    const QString name = xml.name().toString();
    if (name == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("key")) {
                key = xml.readElementText();
            } else {
                map.insert(key, readValue(xml));
            }
        }
        return map;
    }
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) list.append(readValue(xml));
        return list;
    }
    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    if (name == QLatin1String("integer")) return text.toLongLong();
    return text;
}

QVariant readPlist(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.toStdString());
    QXmlStreamReader xml(&in);
    QVariant root;
    if (xml.readNextStartElement() && xml.name() == QLatin1String("plist") && xml.readNextStartElement()) {
        root = readValue(xml);
    }
    // A document without a plist element, or with nothing inside it, is no XML error; the invalid
    // root catches those cases.
    if (xml.hasError() || !root.isValid()) {
        throw std::runtime_error(file.toStdString() + ": " + xml.errorString().toStdString());
    }
    return root;
}

class Collector {
public:
    QList<PictureOrder> orders;

    void walk(const QVariant& value) {
        if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant& item : value.toList()) walk(item);
            return;
        }
        if (value.typeId() != QMetaType::QVariantMap) return;
        const QVariantMap map = value.toMap();
        news(map);
        night(map);
        gallery(map);
        // Goes on into the values of a dict that has already matched, so entries are found at any
        // depth. QVariantMap is sorted by key, so the walk follows key order, not file order.
        for (const QVariant& item : map) walk(item);
    }

private:
    void add(PictureOrder order, const QString& address) {
        if (!address.startsWith(kBase)) return;  // not on this server
        order.path = address.mid(kBase.size());
        // The first order for a path wins; later ones are dropped even if their title differs.
        if (seen_.contains(order.path)) return;
        seen_.insert(order.path);
        orders.append(order);
    }

    void news(const QVariantMap& item) {
        const QString title = item.value(QStringLiteral("tituloNoticia")).toString();
        // The slug comes from the detail picture's file name and is used for the thumbnail too, so
        // both orders of a news item carry the same one.
        const QString slug = QFileInfo(item.value(QStringLiteral("imgDetalleNoticia")).toString()).completeBaseName();
        if (item.contains(QStringLiteral("imgThumbNoticia"))) {
            add({PictureKind::NewsThumb, {}, title, slug}, item.value(QStringLiteral("imgThumbNoticia")).toString());
        }
        if (item.contains(QStringLiteral("imgDetalleNoticia"))) {
            add({PictureKind::NewsDetail, {}, title, slug}, item.value(QStringLiteral("imgDetalleNoticia")).toString());
        }
    }

    void night(const QVariantMap& item) {
        const QString name = item.value(QStringLiteral("nombreEvento")).toString();
        for (const bool terrace : {false, true}) {
            const QString address =
                item.value(terrace ? QStringLiteral("logoTerraceFull") : QStringLiteral("logoMainRoomFull")).toString();
            if (address.isEmpty()) continue;
            // "logos/foam-party-main.png": the night is named by the file, in either language.
            QString group = QFileInfo(address).completeBaseName();
            // Cuts by length without looking at the text, so file names must end in -main or
            // -terrace: "foam-party-terrace" loses 8 characters and leaves "foam-party".
            group.chop(terrace ? int(strlen("-terrace")) : int(strlen("-main")));
            add({PictureKind::RoomLogo, {}, name, group, terrace}, address);
        }
    }

    void gallery(const QVariantMap& item) {
        const QString base = item.value(QStringLiteral("imgBaseURL")).toString();
        if (base.isEmpty()) return;
        const QString name = item.value(QStringLiteral("nombreGaleria")).toString();
        // The gallery's last folder names its group.
        const QString group = QDir(base).dirName();
        add({PictureKind::GalleryCover, {}, name, group}, item.value(QStringLiteral("thumbGaleria")).toString());
        const int count = item.value(QStringLiteral("numImgsGaleria")).toInt();
        // Photos count from 1 and their names are joined straight to the base, which must bring
        // its own final slash: "x/" gives "x/1.jpg" and "x/thumb1.jpg". A missing count reads as 0
        // and leaves just the cover.
        for (int i = 1; i <= count; ++i) {
            add({PictureKind::Photo, {}, name, group, false, i}, base + QString::number(i) + QStringLiteral(".jpg"));
            add({PictureKind::PhotoThumb, {}, name, group, false, i},
                base + QStringLiteral("thumb") + QString::number(i) + QStringLiteral(".jpg"));
        }
    }

    QSet<QString> seen_;
};

}  // namespace

QList<PictureOrder> picturesOfDemo(const QString& folder) {
    Collector collector;
    // English lists come first, so a picture shared by both languages gets its English text. A
    // list that cannot be read throws and ends the whole run.
    for (const char* name : {"news-en.plist", "weeks-en.plist", "galleries-en.plist", "news-es.plist",
                             "weeks-es.plist", "galleries-es.plist"}) {
        collector.walk(readPlist(QDir(folder).filePath(QString::fromLatin1(name))));
    }
    return collector.orders;
}

}  // namespace demopictures
