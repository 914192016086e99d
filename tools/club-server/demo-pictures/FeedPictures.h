#pragma once
// Every picture that the demo feeds name, read from the property-list
// templates of the demo folder: what kind it is (by the key that names
// it), where it goes (the address after "@BASE@img/") and what it shows.

#include <QList>
#include <QString>
#include <QStringList>

namespace demopictures {

enum class PictureKind {
    NewsThumb,     // "imgThumbNoticia", 88x88
    NewsDetail,    // "imgDetalleNoticia", 600x300
    RoomLogo,      // "logoMainRoomFull" / "logoTerraceFull", 110x80
    GalleryCover,  // "thumbGaleria", 88x88
    Photo,         // imgBaseURL + i + ".jpg", 960x640
    PhotoThumb,    // imgBaseURL + "thumb" + i + ".jpg", 150x150
};

struct PictureOrder {
    PictureKind kind;
    QString path;    // relative to the pictures folder, e.g. "galleries/foam-party/3.jpg"
    QString title;   // the news title, the gallery's name, the night's name
    QString group;   // what pictures of one set share: the gallery's or the logo's folder and name
    bool terrace = false;  // a terrace room logo
    int number = 0;        // the photo's number
};

// The orders of every template in folder, each path once (the first
// template to name it wins; English before Spanish). Throws
// std::runtime_error naming a template that cannot be read.
QList<PictureOrder> picturesOfDemo(const QString& folder);

}  // namespace demopictures
