#pragma once
// One photo of the photo browser, scaled to fit on black. It shows the
// full picture (version 1) as soon as it can: from the memory cache of
// decoded pictures at once when it is there; else the small picture
// (version 3) when memory holds that, or else the thumbnail (version 4,
// loaded first as the quicker one) as a preview while the full picture
// loads. Every load goes through remote image views, so through the
// request queue and within the memory bound. A photo whose full picture
// cannot be loaded shows a stand-in picture and a line saying so, over the
// preview if there was one. The photo's addresses are read when it is
// given, so the view holds nothing of the photo itself. Main thread only.

#include "Platform/UI/RemoteImageView.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace ui {

class ActivityIndicatorView;
class PhotoModel;

class PhotoView : public QWidget, private RemoteImageViewDelegate {
    Q_OBJECT
public:
    explicit PhotoView(QWidget* parent = nullptr);
    ~PhotoView() override;

    // The photo to show (none: an empty page). Giving the photo already
    // shown, by its addresses, changes nothing.
    void setPhoto(const PhotoModel* photo);
    void clear() { setPhoto(nullptr); }

    // The version whose picture shows now: 1 for the full picture, 3 or 4
    // for a preview, 0 for none.
    int shownVersion() const { return shownVersion_; }
    const QImage& image() const { return image_; }
    bool failed() const { return failed_; }
    bool isLoading() const;
    QString largeAddress() const { return largeAddress_; }
    QString statusText() const;

    // Where the picture goes in the view, in points (empty without one).
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void imageViewDidLoadImage(RemoteImageView* view, const QImage& image) override;
    void imageViewDidFailLoadWithError(RemoteImageView* view, const QString& error) override;
    void show(const QImage& image, int version);
    void updateIndicator();

    RemoteImageView full_;     // loads version 1; never shown
    RemoteImageView preview_;  // loads version 4; never shown
    ActivityIndicatorView* indicator_;
    QString largeAddress_;
    QString previewAddress_;
    bool hasPhoto_ = false;
    QImage image_;
    int shownVersion_ = 0;
    bool failed_ = false;
    QPixmap scaled_;  // image_ at the size last painted
};

}  // namespace ui
