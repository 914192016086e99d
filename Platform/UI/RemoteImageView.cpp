/*
 * Loads the picture of an address and paints it, trying the decoded pictures in memory before it
 * sends a request. Control runs from setUrlPath() through load(), the request's callbacks,
 * decode() and decoded() to showImage() or reportFailure(), which tell the delegate. A running
 * load is held by request_ or by pendingDecode_, one after the other, and stopLoading() ends
 * either. Since a delegate may destroy the view, no path touches the view again after calling it.
 */
#include "Platform/UI/RemoteImageView.h"

#include "Platform/Log.h"
#include "Platform/UI/AddressForLog.h"
#include "Platform/UI/DataResponse.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/ScaledDrawing.h"

#include <QPainter>
#include <QPointer>

namespace ui {

RemoteImageView::RemoteImageView(QWidget* parent) : QWidget(parent) {}

RemoteImageView::RemoteImageView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
}

RemoteImageView::~RemoteImageView() {
    delegate_ = nullptr;
    stopLoading();
}

void RemoteImageView::setUrlPath(const QString& address) {
    Q_ASSERT(isMainThread());
    // The same address does load again once its last load failed or was stopped, because then
    // there is neither a picture nor a load.
    if (address == address_ && (!image_.isNull() || isLoading())) return;
    stopLoading();
    if (address != address_) {
        address_ = address;
        image_ = QImage();
        scaled_ = QPixmap();
        update();
    }
    if (!address_.isEmpty()) load();
}

bool RemoteImageView::isLoading() const {
    return (request_ && request_->isLoading()) || pendingDecode_;
}

void RemoteImageView::stopLoading() {
    if (pendingDecode_) {
        // The flag tells the decoder that the result is no longer wanted; letting go of it makes
        // isLoading() false at once.
        pendingDecode_->store(true);
        pendingDecode_.reset();
    }
    dropRequest();
}

void RemoteImageView::unsetImage() {
    stopLoading();
    image_ = QImage();
    scaled_ = QPixmap();
    update();
}

void RemoteImageView::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    scaled_ = QPixmap();
    update();
}

void RemoteImageView::setClipsToBounds(bool clips) {
    clipsToBounds_ = clips;
    update();
}

void RemoteImageView::dropRequest() {
    if (!request_) return;
    // Withdraws this view as the listener, so the request stays silent until the event loop
    // deletes it.
    request_->cancel();
    // Later: this may run inside the request's own callback.
    request_.release()->deleteLater();
}

void RemoteImageView::load() {
    const QImage cached = ImageCache::shared().imageForURL(address_);
    if (!cached.isNull()) {
        showImage(cached);
        return;
    }
    request_ = std::make_unique<Request>(address_, static_cast<RequestDelegate*>(this));
    request_->setCachePolicy(CachePolicyDisk);
    request_->setCacheExpirationAge(cacheExpirationAgeSeconds_);
    request_->setResponse(std::make_unique<DataResponse>());
    request_->send();  // a fresh stored copy may finish inside; nothing after this
}

void RemoteImageView::requestDidStartLoad(Request*) {
    if (delegate_) delegate_->imageViewDidStartLoad(this);
}

void RemoteImageView::requestDidFinishLoad(Request* request) {
    // Taken before the request is let go, because the response that holds the body belongs to it.
    const QByteArray body = request->response()->data();
    dropRequest();
    decode(body);
}

void RemoteImageView::requestDidFailLoadWithError(Request*, const QString& error) {
    dropRequest();
    // Any stored copy is better than no picture.
    if (auto stale = RequestQueue::mainQueue().diskCache().dataForURL(address_, -1)) {
        platform::logLine("image", "showing a stored copy of %s: %s", qPrintable(addressForLog(address_)),
                          qPrintable(error));
        // From here the delegate hears the outcome of this decode; the network error is only
        // logged.
        decode(*stale);
        return;
    }
    reportFailure(error);
}

void RemoteImageView::decode(const QByteArray& body) {
    if (isTinyPicture(body)) {
        DecodedImage result = decodeImage(body);
        if (!result.image.isNull()) ImageCache::shared().storeImage(address_, result.image);
        decoded(std::move(result));
        return;
    }
    // Not reported once cancelled (stopLoading, a new address, the view's end).
    pendingDecode_ = ImageDecoder::shared().decode(
        body, [view = QPointer<RemoteImageView>(this), address = address_](DecodedImage result) {
            // Stored under the address captured at the start, before decoded() calls a delegate
            // that may change address_.
            if (!result.image.isNull()) ImageCache::shared().storeImage(address, result.image);
            if (view) view->decoded(std::move(result));
        });
}

void RemoteImageView::decoded(DecodedImage result) {
    // Cleared before the delegate hears anything, so that isLoading() is already false there and
    // the same address can be tried again after a failure.
    pendingDecode_.reset();
    if (result.image.isNull()) {
        // A copy that is no picture would only fail again until it expires.
        RequestQueue::mainQueue().diskCache().removeURL(address_);
        platform::logLine("image", "%s: %s", qPrintable(addressForLog(address_)), qPrintable(result.error));
        reportFailure(result.error);
        return;
    }
    showImage(result.image);
}

void RemoteImageView::showImage(const QImage& image) {
    image_ = image;
    scaled_ = QPixmap();
    update();
    if (delegate_) delegate_->imageViewDidLoadImage(this, image_);
}

void RemoteImageView::reportFailure(const QString& error) {
    if (delegate_) delegate_->imageViewDidFailLoadWithError(this, error);
}

// Both aspect modes centre the result. A 400x200 picture in 100x100 bounds at the origin becomes
// 100x50 at (0, 25) when fitted, and 200x100 at (-50, 0) when filled. An empty picture size has no
// proportions to keep and gets the whole bounds.
QRectF RemoteImageView::imageRect(const QSizeF& imageSize, const QRectF& bounds, ContentMode mode) {
    if (mode == ScaleToFill || imageSize.isEmpty()) return bounds;
    const QSizeF size = imageSize.scaled(bounds.size(), mode == ScaleAspectFit ? Qt::KeepAspectRatio
                                                                                : Qt::KeepAspectRatioByExpanding);
    QRectF placed(QPointF(), size);
    placed.moveCenter(bounds.center());
    return placed;
}

void RemoteImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    const QRectF target = imageRect(image_.size(), rect(), contentMode_);
    if (clipsToBounds_) painter.setClipRect(rect());
    // scaled_ carries the scaled copy from one paint to the next; the methods that change image_
    // or contentMode_ null it, so that an outdated copy is not drawn.
    drawScaledImage(painter, image_, target, devicePixelRatioF(), scaled_);
}

}  // namespace ui
