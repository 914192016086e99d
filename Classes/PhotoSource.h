#pragma once
// The photos of one opened gallery, as the photo browser's list model. It
// can also simulate a load: delayed by 2.0 s, with a partial count, or
// failing, chosen by type bits. The gallery list uses type 0: every photo is
// delivered at once, while the source is made. Main thread only.

#include "Photo.h"

#include "Platform/UI/PhotoBrowserModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

class PhotoSource : public ui::PhotoSourceModel {
public:
    // A list of photos; an empty pointer is a placeholder for a photo not yet known.
    using PhotoList = std::vector<std::shared_ptr<Photo>>;

    enum TypeBits : int {
        kDelayed = 1,        // a source made without a second list is not delivered at creation
        kVariableCount = 2,  // the count leaves out the photos not yet delivered
        kLoadError = 4,      // every simulated load fails
    };
    static constexpr int kFakeLoadMilliseconds = 2000;

    PhotoSource(int type, const QString& title, std::optional<PhotoList> photos, std::optional<PhotoList> photos2);
    PhotoSource();
    ~PhotoSource() override;

    QString title() const override { return _title; }
    void setTitle(const QString& title) { _title = title; }
    int numberOfPhotos() const override;
    int maxPhotoIndex() const override;
    ui::PhotoModel* photoAtIndex(int index) const override;

    // Simulates a load from the network (the policy's network bit); any
    // other policy does nothing.
    void load(int cachePolicy, bool more) override;
    void cancel() override;
    bool isLoading() const override;
    bool isLoaded() const override { return _photos.has_value(); }

    // Delivers the photos still pending (run by the simulated load's timer,
    // or at creation).
    void fakeLoadReady();

private:
    void number(PhotoList& photos);
    void dropTimer();

    int _type;
    QString _title;
    std::optional<PhotoList> _photos;      // the delivered photos; none while a load is pending
    std::optional<PhotoList> _tempPhotos;  // the photos not yet delivered
    QTimer* _fakeLoadTimer = nullptr;  // the pending simulated load; none when no load is pending
};
