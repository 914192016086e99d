/*
 * Answers a request for a version from two distinct addresses: the constructor stores the small
 * one twice, so thumbnail and small requests give the same picture until one of the fields is set
 * apart.
 */
#include "Photo.h"

Photo::Photo(const QString& URL, const QString& smallURL, QSizeF size, std::optional<QString> caption)
    : _thumbURL(smallURL), _smallURL(smallURL), _URL(URL), _size(size), _caption(std::move(caption)) {}

Photo::Photo(const QString& URL, const QString& smallURL, QSizeF size) : Photo(URL, smallURL, size, std::nullopt) {}

std::optional<QString> Photo::URLForVersion(int version) const {
    switch (version) {
    case ui::PhotoVersionLarge:
    case ui::PhotoVersionMedium: return _URL;
    case ui::PhotoVersionSmall: return _smallURL;
    case ui::PhotoVersionThumbnail: return _thumbURL;
    default: return std::nullopt;
    }
}
