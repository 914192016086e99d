#pragma once
// The photo browser's grid of thumbnails: square thumbnails (version 4 of
// each photo) in rows of as many columns as fit (four on a 320-point
// screen: 75 points with 4-point gaps), on black, scrolling by dragging,
// flicking and the wheel, with the count of photos under the last row.
// Only the thumbnails in view, and a couple of rows above and below, are
// bound to a loader (a remote image view, so the request queue and the
// memory cache): a loader that leaves that band stops and lets go of its
// picture, so a gallery of a thousand photos holds a few dozen pictures.
// A tap on a thumbnail is told by thumbnailTapped(). Lengths in points.
// Main thread only.

#include "Platform/UI/DragScroller.h"
#include "Platform/UI/RemoteImageView.h"

#include <QAbstractScrollArea>
#include <QPixmap>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ui {

class PhotoSourceModel;
class ScrollIndicator;

class PhotoThumbnailGrid : public QAbstractScrollArea, private RemoteImageViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal kThumbnailSide = 75;
    static constexpr qreal kSpacing = 4;
    static constexpr qreal kFooterHeight = 44;
    // Rows beyond those in view whose thumbnails load too.
    static constexpr int kPreloadRows = 2;

    explicit PhotoThumbnailGrid(QWidget* parent = nullptr);
    ~PhotoThumbnailGrid() override;

    // Not owned; the browser keeps it (and clears it before it goes).
    void setPhotoSource(PhotoSourceModel* source);
    // Asks the source again for its count and photos.
    void reloadData();
    // Lets go of every thumbnail and shows none until the next reloadData
    // (the source is about to drop its photos).
    void clear();

    // Room kept free above and below the thumbnails (under the bars).
    void setContentInsets(qreal top, qreal bottom);

    int numberOfPhotos() const { return count_; }
    int columns() const;
    qreal thumbnailSide() const;
    // Never negative, however small the view or odd the count.
    QSizeF contentSize() const;
    QPointF contentOffset() const;
    void setContentOffset(QPointF offset);
    // Scrolls as little as needed for the thumbnail to be in view.
    void scrollToPhoto(int index);

    // Where a thumbnail lies in the content; the thumbnail under a point of
    // the viewport.
    QRectF rectForThumbnail(int index) const;
    std::optional<int> indexAtPoint(QPointF viewportPoint) const;

    // The photos bound to a loader now, in order; the address each loads,
    // and whether its picture is there or failed.
    std::vector<int> boundIndexes() const;
    QString thumbnailAddress(int index) const;
    bool hasThumbnail(int index) const;
    bool thumbnailFailed(int index) const;

signals:
    void thumbnailTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Bound {
        RemoteImageView* loader = nullptr;  // owned through loaders_
        bool failed = false;
        QPixmap drawn;  // the picture as last drawn, cropped and scaled
    };

    void imageViewDidLoadImage(RemoteImageView* view, const QImage& image) override;
    void imageViewDidFailLoadWithError(RemoteImageView* view, const QString& error) override;

    void updateScrollRange();
    void updateLoaders();
    void bind(int index);
    void unbind(int index);
    void unbindAll();
    void updateThumbnail(int index);
    void drawThumbnail(QPainter& painter, int index, const QRectF& rect);
    void cancelPress();

    PhotoSourceModel* source_ = nullptr;
    int count_ = 0;
    qreal topInset_ = 0;
    qreal bottomInset_ = 0;

    std::unordered_map<int, Bound> bound_;
    std::unordered_map<RemoteImageView*, int> indexOfLoader_;
    std::vector<std::unique_ptr<RemoteImageView>> loaders_;  // bound and spare
    std::vector<RemoteImageView*> spare_;

    std::optional<int> pressed_;  // the thumbnail under the mouse until release or drag
    QPoint pressPosition_;
    DragScroller dragScroller_;
    ScrollIndicator* indicator_;
};

}  // namespace ui
