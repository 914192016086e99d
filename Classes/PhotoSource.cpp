/*
 * Moves photos from a pending list to a delivered one, either during construction or when a
 * single-shot timer fires; both ways go through fakeLoadReady(). A missing delivered list, as
 * opposed to an empty one, means not loaded, and a non-null timer means loading. Lookups by index
 * see delivered photos only.
 */
#include "PhotoSource.h"

#include <QTimer>

PhotoSource::PhotoSource(int type, const QString& title, std::optional<PhotoList> photos,
                         std::optional<PhotoList> photos2)
    : _type(type), _title(title) {
    const bool secondList = photos2.has_value();
    // With a second list, the first counts as delivered at once, placeholders included, and the
    // second stays pending whatever the type bits say.
    if (secondList) {
        _photos = photos ? std::move(*photos) : PhotoList{};
        _tempPhotos = std::move(photos2);
    } else {
        _photos = PhotoList{};
        _tempPhotos = std::move(photos);
    }
    number(*_photos);
    if (!(_type & kDelayed) && !secondList) fakeLoadReady();
}

PhotoSource::PhotoSource() : PhotoSource(0, QString(), std::nullopt, std::nullopt) {}

PhotoSource::~PhotoSource() {
    dropTimer();
}

// The timer may be the one firing right now: it is stopped at once and
// deleted once its signal has returned.
void PhotoSource::dropTimer() {
    if (!_fakeLoadTimer) return;
    _fakeLoadTimer->stop();
    _fakeLoadTimer->disconnect();
    _fakeLoadTimer->deleteLater();
    _fakeLoadTimer = nullptr;
}

// Placeholders use up an index: in {A, empty, B}, B gets 2. Once fakeLoadReady() has dropped the
// empty slot, numbering again gives B 1.
void PhotoSource::number(PhotoList& photos) {
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (!photos[i]) continue;
        photos[i]->setPhotoSource(this);
        photos[i]->setIndex(static_cast<int>(i));
    }
}

void PhotoSource::fakeLoadReady() {
    // Dropped before listeners are told, so isLoading() is already false when they ask.
    dropTimer();
    if (_type & kLoadError) {
        didFailLoadWithError(QString());
        return;
    }
    PhotoList delivered;
    if (_photos)
        for (const auto& photo : *_photos)
            if (photo) delivered.push_back(photo);
    if (_tempPhotos) delivered.insert(delivered.end(), _tempPhotos->begin(), _tempPhotos->end());
    _tempPhotos.reset();
    _photos = std::move(delivered);
    number(*_photos);
    didFinishLoad();
}

void PhotoSource::load(int cachePolicy, bool) {
    if (!(cachePolicy & ui::CachePolicyNetwork)) return;
    didStartLoad();
    _photos.reset();
    // One load at a time: a second one replaces the pending timer.
    dropTimer();
    _fakeLoadTimer = new QTimer;
    _fakeLoadTimer->setSingleShot(true);
    QObject::connect(_fakeLoadTimer, &QTimer::timeout, [this] { fakeLoadReady(); });
    _fakeLoadTimer->start(kFakeLoadMilliseconds);
}

void PhotoSource::cancel() {
    // The pending list is kept, so a later load() can still deliver it.
    dropTimer();
}

bool PhotoSource::isLoading() const {
    return _fakeLoadTimer != nullptr;
}

int PhotoSource::numberOfPhotos() const {
    const int delivered = _photos ? static_cast<int>(_photos->size()) : 0;
    if (!_tempPhotos) return delivered;
    // With 3 delivered and 5 pending this gives 8, or 3 under kVariableCount; maxPhotoIndex() is 2
    // in both cases.
    return delivered + ((_type & kVariableCount) ? 0 : static_cast<int>(_tempPhotos->size()));
}

int PhotoSource::maxPhotoIndex() const {
    return (_photos ? static_cast<int>(_photos->size()) : 0) - 1;
}

ui::PhotoModel* PhotoSource::photoAtIndex(int index) const {
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
    if (!_photos || static_cast<unsigned>(index) >= _photos->size()) return nullptr;
    return (*_photos)[static_cast<std::size_t>(index)].get();
}
