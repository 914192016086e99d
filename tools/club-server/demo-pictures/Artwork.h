#pragma once
// The finished picture of one order: a photo with the gallery's name and
// its number, its square small version, a gallery's cover, a news
// picture with its headline, a news thumbnail, or a room's neon logo.

#include "tools/club-server/demo-pictures/FeedPictures.h"

#include <QImage>

namespace demopictures {

QImage drawPicture(const PictureOrder& order);

// "noche-blanca" -> "Noche Blanca": a set's name from its folder or file name.
QString displayName(const QString& group);

}  // namespace demopictures
