#pragma once
// The in-memory cache of decoded pictures shared by every remote image
// view, keyed by address and bounded by the pictures' decoded bytes: when a
// new picture would pass the bound, the least recently used ones go. A
// picture larger than the whole bound is not kept. Main thread only.

#include <QCache>
#include <QImage>
#include <QString>

namespace ui {

class ImageCache {
public:
    static constexpr qint64 kDefaultMaximumBytes = 48 * 1024 * 1024;

    static ImageCache& shared();

    explicit ImageCache(qint64 maximumBytes = kDefaultMaximumBytes);

    // The picture stored for address (now the most recently used), or a
    // null image.
    QImage imageForURL(const QString& address);
    bool hasImageForURL(const QString& address) const { return cache_.contains(address); }
    void storeImage(const QString& address, const QImage& image);
    void removeImage(const QString& address) { cache_.remove(address); }
    void removeAll() { cache_.clear(); }

    qint64 totalBytes() const { return cache_.totalCost(); }
    qint64 maximumBytes() const { return cache_.maxCost(); }
    void setMaximumBytes(qint64 bytes) { cache_.setMaxCost(bytes); }
    qsizetype count() const { return cache_.count(); }

private:
    QCache<QString, QImage> cache_;  // cost: decoded bytes
};

}  // namespace ui
