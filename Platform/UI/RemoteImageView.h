#pragma once
// A view that loads a picture from an address and tells its observer when
// it has arrived. As a widget it paints the picture into its rectangle by
// its content mode; a cell or a hand-drawn view may instead use it only as
// a loader and draw image() itself.
//
// Where a picture comes from, in order: the shared in-memory cache of
// decoded pictures (reported as loaded inside setUrlPath); a fresh copy in
// the disk cache (inside setUrlPath too when it is tiny, else decoded off
// the main thread); the network, through the request queue with the disk
// policy, so the request carries the queue's User-Agent and the body is
// stored. When the network fails, a stored copy of any age is shown rather
// than nothing. Decoding keeps to the bounds of ImageDecoder.h.
//
// Main thread only. The observer hears nothing after it has withdrawn
// (setDelegate(nullptr)), after stopLoading() or a new address, or once the
// view is gone; it must withdraw before it goes itself. An observer may
// give the view a new address or destroy it from inside a callback.

#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/Request.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

namespace ui {

class RemoteImageView;

class RemoteImageViewDelegate {
public:
    virtual ~RemoteImageViewDelegate() = default;
    virtual void imageViewDidStartLoad(RemoteImageView* view) {}
    virtual void imageViewDidLoadImage(RemoteImageView* view, const QImage& image) {}
    virtual void imageViewDidFailLoadWithError(RemoteImageView* view, const QString& error) {}
};

class RemoteImageView : public QWidget, private RequestDelegate {
    Q_OBJECT
public:
    enum ContentMode : int {
        ScaleToFill = 0,      // stretched to the rectangle
        ScaleAspectFit = 1,   // whole, centred, proportions kept
        ScaleAspectFill = 2,  // covering the rectangle, centred, proportions kept
    };

    // How long a stored picture is used without asking the network again.
    static constexpr double kDefaultCacheExpirationAgeSeconds = 7 * 24 * 3600.0;

    explicit RemoteImageView(QWidget* parent = nullptr);
    explicit RemoteImageView(const QRect& frame, QWidget* parent = nullptr);
    // Stops loading; tells nobody.
    ~RemoteImageView() override;

    RemoteImageViewDelegate* delegate() const { return delegate_; }
    void setDelegate(RemoteImageViewDelegate* delegate) { delegate_ = delegate; }

    // Starts loading the picture at address (used exactly as given). The
    // address already shown or loading: nothing happens. Another address
    // clears the picture and stops the earlier load first. An empty address
    // loads nothing.
    void setUrlPath(const QString& address);
    const QString& urlPath() const { return address_; }

    // Stops a load under way; the picture, if any, stays.
    void stopLoading();
    bool isLoading() const;
    // Stops loading and clears the picture.
    void unsetImage();
    // The loaded picture; null until one has arrived.
    const QImage& image() const { return image_; }

    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    // Whether an aspect-filled picture is cut at the rectangle's edges.
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    void setCacheExpirationAge(double seconds) { cacheExpirationAgeSeconds_ = seconds; }

    // Where a picture of imageSize goes in bounds under mode.
    static QRectF imageRect(const QSizeF& imageSize, const QRectF& bounds, ContentMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();
    void decode(const QByteArray& body);
    void decoded(DecodedImage result);
    void dropRequest();
    void showImage(const QImage& image);
    void reportFailure(const QString& error);

    // RequestDelegate
    void requestDidStartLoad(Request* request) override;
    void requestDidFinishLoad(Request* request) override;
    void requestDidFailLoadWithError(Request* request, const QString& error) override;

    RemoteImageViewDelegate* delegate_ = nullptr;
    QString address_;
    QImage image_;
    ContentMode contentMode_ = ScaleToFill;
    bool clipsToBounds_ = false;
    double cacheExpirationAgeSeconds_ = kDefaultCacheExpirationAgeSeconds;

    std::unique_ptr<Request> request_;    // the load's request, while it runs
    ImageDecoder::Cancel pendingDecode_;  // the load's decode on the pool, while it runs

    QPixmap scaled_;  // image_ as last painted, at the size painted
};

}  // namespace ui
