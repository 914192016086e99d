/*
 * Shows one photo by feeding a single painted image from two loaders. setPhoto resets the state,
 * then takes a picture from the memory cache or starts the loaders, whose results come back
 * through the delegate callbacks. Those callbacks and setPhoto store a picture through show, and
 * paintEvent draws from image_ and failed_ alone. updateIndicator derives the spinner from the
 * same state, so it is called after a change to that state or to the loads.
 */
#include "Platform/UI/PhotoView.h"

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Fonts.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/PhotoBrowserGlyphs.h"
#include "Platform/UI/PhotoBrowserModel.h"
#include "Platform/UI/ScaledDrawing.h"
#include "Platform/UI/TextDrawing.h"

#include <QPainter>

namespace ui {

namespace {

const QColor kStandInGrey(120, 120, 120);

QString addressOf(const PhotoModel* photo, int version) {
    return photo ? photo->URLForVersion(version).value_or(QString()) : QString();
}

}  // namespace

PhotoView::PhotoView(QWidget* parent) : QWidget(parent), indicator_(new ActivityIndicatorView(this)) {
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    full_.setDelegate(this);
    preview_.setDelegate(this);
}

PhotoView::~PhotoView() {
    // The loaders are members and outlive this body, so they are detached before the rest of the
    // view is torn down.
    full_.setDelegate(nullptr);
    preview_.setDelegate(nullptr);
}

bool PhotoView::isLoading() const {
    return full_.isLoading();
}

void PhotoView::setPhoto(const PhotoModel* photo) {
    const QString large = addressOf(photo, PhotoVersionLarge);
    // Equal addresses keep the present state, a failure included, so giving a failed photo again
    // starts no new load. A null photo never returns here.
    if (photo && hasPhoto_ && large == largeAddress_) return;
    full_.unsetImage();
    preview_.unsetImage();
    hasPhoto_ = photo != nullptr;
    largeAddress_ = large;
    previewAddress_.clear();
    image_ = QImage();
    scaled_ = QPixmap();
    shownVersion_ = 0;
    failed_ = false;
    update();
    if (!photo) {
        updateIndicator();
        return;
    }
    if (large.isEmpty()) {
        // Without an address for the full picture no load starts, so the failure is set here and
        // no callback is awaited.
        failed_ = true;
        updateIndicator();
        return;
    }
    // What memory holds shows at once: the full picture, else the small one.
    const QImage inMemory = ImageCache::shared().imageForURL(large);
    if (!inMemory.isNull()) {
        show(inMemory, PhotoVersionLarge);
        updateIndicator();
        return;
    }
    const QString small = addressOf(photo, PhotoVersionSmall);
    const QImage smallInMemory = small.isEmpty() ? QImage() : ImageCache::shared().imageForURL(small);
    if (!smallInMemory.isNull()) {
        show(smallInMemory, PhotoVersionSmall);
    } else {
        // The thumbnail first: it comes quicker than the full picture.
        previewAddress_ = addressOf(photo, PhotoVersionThumbnail);
        if (!previewAddress_.isEmpty()) preview_.setUrlPath(previewAddress_);
    }
    full_.setUrlPath(large);
    updateIndicator();
}

void PhotoView::imageViewDidLoadImage(RemoteImageView* view, const QImage& image) {
    if (view == &full_) {
        preview_.stopLoading();
        show(image, PhotoVersionLarge);
    } else if (shownVersion_ != PhotoVersionLarge && shownVersion_ != PhotoVersionSmall) {
        show(image, PhotoVersionThumbnail);
    }
    updateIndicator();
}

void PhotoView::imageViewDidFailLoadWithError(RemoteImageView* view, const QString&) {
    // Only the full picture's failure counts; without a thumbnail there is merely no preview.
    if (view == &full_) {
        failed_ = true;
        update();
    }
    updateIndicator();
}

void PhotoView::show(const QImage& image, int version) {
    image_ = image;
    shownVersion_ = version;
    // The scaled copy belongs to the previous image and would otherwise outlive it.
    scaled_ = QPixmap();
    update();
}

void PhotoView::updateIndicator() {
    // A preview does not stop the spinner, since only version 1 ends the wait.
    const bool waiting = hasPhoto_ && !failed_ && shownVersion_ != PhotoVersionLarge && full_.isLoading();
    if (waiting) indicator_->startAnimating();
    else indicator_->stopAnimating();
}

QString PhotoView::statusText() const {
    return failed_ ? tr("This photo could not be loaded") : QString();
}

QRectF PhotoView::imageRect() const {
    if (image_.isNull()) return QRectF();
    return RemoteImageView::imageRect(image_.size(), QRectF(rect()), RemoteImageView::ScaleAspectFit);
}

void PhotoView::resizeEvent(QResizeEvent*) {
    const QSize side = indicator_->sizeHint() + QSize(8, 8);
    indicator_->setGeometry(QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side));
}

void PhotoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRectF target = imageRect();
    if (!target.isEmpty()) drawScaledImage(painter, image_, target, devicePixelRatioF(), scaled_);
    if (!failed_) return;
    // The stand-in, over a dimmed preview when there is one.
    if (!target.isEmpty()) painter.fillRect(target, QColor(0, 0, 0, 150));
    // The band runs from 60 above the centre to 30 below it: in a view 480 high, 180 to 270, with
    // the text from 280 to 320.
    const QRectF middle(0, height() / 2.0 - 60, width(), 90);
    paintMissingPhoto(painter, middle, 72, kStandInGrey);
    painter.setPen(QColor(170, 170, 170));
    drawInRect(painter, statusText(), QRectF(20, middle.bottom() + 10, std::max(0, width() - 40), 40),
               systemFontOfSize(15), LineBreakMode::TailTruncation, TextAlignment::Center);
}

}  // namespace ui
