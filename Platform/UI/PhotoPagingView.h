#pragma once
// The photo browser's one-photo view: the photos of a source side by side,
// one page each, the current one filling the view. It moves to the next or
// the previous photo by the Left and Right arrow keys, by
// showNext()/showPrevious() (the toolbar's buttons) and by a horizontal
// swipe of the mouse, each with a short slide; it stops at the first and
// the last photo. Three pages are kept: the current photo and its two
// neighbours, whose full pictures load meanwhile, so the next one is
// usually there when it is asked for. A tap (press and release without a
// swipe) is told by tapped(). Main thread only.

#include <QPointF>
#include <QWidget>

#include <array>

class QVariantAnimation;

namespace ui {

class PhotoSourceModel;
class PhotoView;

class PhotoPagingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMilliseconds = 250;
    // Gap between two pages while they slide, in points.
    static constexpr int kPageGap = 20;

    explicit PhotoPagingView(QWidget* parent = nullptr);
    ~PhotoPagingView() override;

    // Not owned; the browser keeps it (and clears it before it goes).
    void setPhotoSource(PhotoSourceModel* source);
    // Asks the source again (after it has loaded); keeps the index where it can.
    void reloadData();
    // Lets go of every page's photo and shows none until the next
    // reloadData (the source is about to drop its photos, or failed).
    void clear();

    // Only an active view loads its pages: the browser's grid shows
    // meanwhile, and no full picture is held for it.
    void setActive(bool active);
    bool isActive() const { return active_; }

    int numberOfPhotos() const { return count_; }
    int currentIndex() const { return currentIndex_; }
    // Shows the photo at index at once (clamped to the photos).
    void setCurrentIndex(int index);
    // Slide to the neighbour; false (and nothing moves) at the end.
    bool showNext();
    bool showPrevious();
    bool isSliding() const;

    // The page of the current photo and of its neighbours (for tests).
    PhotoView* currentPage() const { return pages_[1]; }
    PhotoView* previousPage() const { return pages_[0]; }
    PhotoView* nextPage() const { return pages_[2]; }

signals:
    void currentIndexChanged(int index);
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Slides from the present offset to target (-1: the next page, 0: back
    // in place, 1: the previous page), then settles there.
    void slideTo(int target);
    void finishSlide();
    void settle(int target);
    void loadPages();
    void layoutPages();
    qreal pageStride() const { return width() + kPageGap; }

    PhotoSourceModel* source_ = nullptr;
    int count_ = 0;  // the source's count at the last reload, never negative
    bool active_ = false;
    std::array<PhotoView*, 3> pages_{};  // previous, current, next: children
    int currentIndex_ = 0;
    qreal offset_ = 0;  // points the pages are moved by (negative: towards the next)
    QVariantAnimation* slide_;
    int slideTarget_ = 0;

    bool dragging_ = false;  // a press that may become a swipe
    bool swiped_ = false;    // the press has moved far enough to be a swipe
    QPointF pressPosition_;
    qint64 pressTimeMs_ = 0;
};

}  // namespace ui
