/*
 * Looks decoded pictures up by address and stores copies weighed by their size in bytes.
 */
#include "Platform/UI/ImageCache.h"

namespace ui {

ImageCache& ImageCache::shared() {
    static ImageCache cache;
    return cache;
}

ImageCache::ImageCache(qint64 maximumBytes) : cache_(maximumBytes) {}

QImage ImageCache::imageForURL(const QString& address) {
    const QImage* image = cache_.object(address);
    return image ? *image : QImage();
}

void ImageCache::storeImage(const QString& address, const QImage& image) {
    if (image.isNull()) return;
    // The cache owns this copy and may delete it during the insert.
    cache_.insert(address, new QImage(image), image.sizeInBytes());
}

}  // namespace ui
