#pragma once
// What the photo browser asks of the photos it shows and of their source.
// The application provides both (its Photo and PhotoSource); the browser
// reads picture addresses only through URLForVersion.

#include "Platform/UI/ModelBase.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace ui {

// Versions of a picture.
enum PhotoVersion : int {
    PhotoVersionNone = 0,
    PhotoVersionLarge = 1,      // the picture the one-photo view shows
    PhotoVersionMedium = 2,
    PhotoVersionSmall = 3,
    PhotoVersionThumbnail = 4,  // the grid's
};

class PhotoSourceModel;

class PhotoModel {
public:
    virtual ~PhotoModel() = default;
    virtual PhotoSourceModel* photoSource() const = 0;
    virtual QSizeF size() const = 0;
    virtual int index() const = 0;
    virtual std::optional<QString> caption() const = 0;
    virtual std::optional<QString> URLForVersion(int version) const = 0;
};

class PhotoSourceModel : public ModelBase {
public:
    virtual QString title() const = 0;
    virtual int numberOfPhotos() const = 0;
    virtual int maxPhotoIndex() const = 0;
    // None for a position outside the photos or a placeholder.
    virtual PhotoModel* photoAtIndex(int index) const = 0;
};

}  // namespace ui
