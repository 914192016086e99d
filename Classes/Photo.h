#pragma once
// One picture of a gallery as the photo browser asks for it: the addresses
// of its versions, its size, caption and place in its source.

#include "Platform/UI/PhotoBrowserModel.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

class Photo : public ui::PhotoModel {
public:
    // The place of a photo no source has numbered.
    static constexpr int kUnplaced = std::numeric_limits<std::int32_t>::max();

    Photo(const QString& URL, const QString& smallURL, QSizeF size, std::optional<QString> caption);
    Photo(const QString& URL, const QString& smallURL, QSizeF size);

    ui::PhotoSourceModel* photoSource() const override { return _photoSource; }
    void setPhotoSource(ui::PhotoSourceModel* source) { _photoSource = source; }
    QSizeF size() const override { return _size; }
    void setSize(QSizeF size) { _size = size; }
    int index() const override { return _index; }
    void setIndex(int index) { _index = index; }
    std::optional<QString> caption() const override { return _caption; }
    void setCaption(std::optional<QString> caption) { _caption = std::move(caption); }

    // 1 and 2 the full picture, 3 the small one, 4 the thumbnail (the small
    // picture's address again); none for any other version.
    std::optional<QString> URLForVersion(int version) const override;

private:
    ui::PhotoSourceModel* _photoSource = nullptr;  // not kept: the source keeps its photos
    QString _thumbURL;
    QString _smallURL;
    QString _URL;
    QSizeF _size;
    int _index = kUnplaced;
    std::optional<QString> _caption;
};
