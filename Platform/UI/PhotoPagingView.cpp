/*
 * Shows one photo at a time out of three page widgets kept in a row, and moves the row sideways.
 * Keys, buttons and the end of a swipe lead to slideTo(), whose animation drives offset_ and
 * layoutPages(). settle() then turns the arrival into a new index, reuses the page that fell off
 * the end and loads again. Page order, offset_ and currentIndex_ must change together, so calls
 * that start a move first run finishSlide() to complete a slide still under way.
 */
#include "Platform/UI/PhotoPagingView.h"

#include "Platform/UI/PhotoBrowserModel.h"
#include "Platform/UI/PhotoView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// A swipe moves on when it has gone this share of the width, or when it
// was quick (points per millisecond) and has gone a little way.
constexpr qreal kSwipeShare = 0.25;
constexpr qreal kFlickSpeed = 0.4;
constexpr qreal kFlickDistance = 12;
// How much a swipe past the first or the last photo follows the mouse.
constexpr qreal kEndResistance = 1.0 / 3;

// The clock of swipes: synthesized input's own times do not follow it.
qint64 swipeClockMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

}  // namespace

PhotoPagingView::PhotoPagingView(QWidget* parent) : QWidget(parent), slide_(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (PhotoView*& page : pages_) page = new PhotoView(this);
    slide_->setDuration(kSlideMilliseconds);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        offset_ = value.toReal();
        layoutPages();
    });
    // The signal comes when the animation runs to its end; a stop() midway does not send it, which
    // is why finishSlide() settles by hand.
    connect(slide_, &QVariantAnimation::finished, this, [this] { settle(slideTarget_); });
}

PhotoPagingView::~PhotoPagingView() {
    slide_->stop();
}

void PhotoPagingView::setPhotoSource(PhotoSourceModel* source) {
    source_ = source;
    currentIndex_ = 0;
    reloadData();
}

// Stops a slide without settling it, so a step still under way is dropped and the old index is
// clamped to the new count: index 9 becomes 4 when five photos remain. An empty source gives index
// 0.
void PhotoPagingView::reloadData() {
    slide_->stop();
    offset_ = 0;
    count_ = source_ ? std::max(0, source_->numberOfPhotos()) : 0;
    currentIndex_ = std::clamp(currentIndex_, 0, std::max(0, numberOfPhotos() - 1));
    loadPages();
    layoutPages();
    emit currentIndexChanged(currentIndex_);
}

void PhotoPagingView::clear() {
    slide_->stop();
    offset_ = 0;
    dragging_ = false;
    count_ = 0;
    currentIndex_ = 0;
    for (PhotoView* page : pages_) page->clear();
    layoutPages();
}

void PhotoPagingView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // active_ has changed by now, so the loading that settle() does here already follows the new
    // state.
    finishSlide();
    dragging_ = false;
    loadPages();
}

void PhotoPagingView::setCurrentIndex(int index) {
    // A slide left running would settle later and step the index away from the one set here.
    finishSlide();
    currentIndex_ = std::clamp(index, 0, std::max(0, numberOfPhotos() - 1));
    loadPages();
    layoutPages();
    emit currentIndexChanged(currentIndex_);
}

bool PhotoPagingView::isSliding() const {
    return slide_->state() == QAbstractAnimation::Running;
}

bool PhotoPagingView::showNext() {
    // Settling first lets a second key press during a slide count from the photo being slid to,
    // and the end check below sees that index.
    finishSlide();
    if (currentIndex_ >= numberOfPhotos() - 1) return false;
    slideTo(-1);
    return true;
}

bool PhotoPagingView::showPrevious() {
    finishSlide();
    if (currentIndex_ <= 0) return false;
    slideTo(1);
    return true;
}

void PhotoPagingView::slideTo(int target) {
    slideTarget_ = target;
    slide_->stop();
    slide_->setStartValue(offset_);
    slide_->setEndValue(target * pageStride());
    slide_->start();
}

void PhotoPagingView::finishSlide() {
    if (!isSliding()) return;
    slide_->stop();
    settle(slideTarget_);
}

void PhotoPagingView::settle(int target) {
    offset_ = 0;
    // The row [previous, current, next] becomes [current, next, previous]: the page that slid in
    // is now in the middle, and the one left over is reused for the photo after it. Going back,
    // the turn by two gives [next, previous, current].
    if (target == -1) {
        std::rotate(pages_.begin(), pages_.begin() + 1, pages_.end());
        ++currentIndex_;
    } else if (target == 1) {
        std::rotate(pages_.begin(), pages_.begin() + 2, pages_.end());
        --currentIndex_;
    }
    loadPages();
    layoutPages();
    if (target != 0) emit currentIndexChanged(currentIndex_);
}

void PhotoPagingView::loadPages() {
    const int count = active_ && source_ ? count_ : 0;
    auto photoAt = [this, count](int index) -> const PhotoModel* {
        return index >= 0 && index < count ? source_->photoAtIndex(index) : nullptr;
    };
    // The current photo's loads go first, then the neighbours'.
    pages_[1]->setPhoto(photoAt(currentIndex_));
    pages_[2]->setPhoto(photoAt(currentIndex_ + 1));
    pages_[0]->setPhoto(photoAt(currentIndex_ - 1));
}

void PhotoPagingView::layoutPages() {
    for (int k = 0; k < 3; ++k) {
        // With a width of 320 the stride is 340, so at offset -85 the pages lie at -425, -85 and
        // 255.
        const qreal x = (k - 1) * pageStride() + offset_;
        pages_[std::size_t(k)]->setGeometry(QRect(int(std::lround(x)), 0, width(), height()));
    }
}

void PhotoPagingView::resizeEvent(QResizeEvent*) {
    // The slide's end value was worked out from the old width, so it is completed before the pages
    // are laid out anew.
    finishSlide();
    layoutPages();
}

void PhotoPagingView::paintEvent(QPaintEvent* event) {
    // The gap between two sliding pages; drawn here, as a style sheet
    // above the browser may replace a palette.
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
}

void PhotoPagingView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
        showNext();
        break;
    case Qt::Key_Left:
        showPrevious();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted at the first and last photo too, so the key does not travel on to a parent widget.
    event->accept();
}

void PhotoPagingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    finishSlide();
    dragging_ = true;
    swiped_ = false;
    pressPosition_ = event->position();
    pressTimeMs_ = swipeClockMs();
}

void PhotoPagingView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    qreal dx = event->position().x() - pressPosition_.x();
    if (!swiped_ && std::abs(dx) < QApplication::startDragDistance()) return;
    swiped_ = true;
    const bool pastTheEnd = (dx < 0 && currentIndex_ >= numberOfPhotos() - 1) || (dx > 0 && currentIndex_ <= 0);
    if (pastTheEnd) dx *= kEndResistance;
    offset_ = dx;
    layoutPages();
}

void PhotoPagingView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    if (!swiped_) {
        emit tapped();
        return;
    }
    const qreal distance = offset_;
    // The speed is the average since the press, with at least 1 ms to divide by. In a view 320
    // wide, 80 points are far enough; 30 points in 60 ms make 0.5 a millisecond and pass as a
    // flick.
    const qreal speed = distance / qreal(std::max<qint64>(1, swipeClockMs() - pressTimeMs_));
    const bool farEnough = std::abs(distance) >= width() * kSwipeShare;
    const bool flicked = std::abs(speed) >= kFlickSpeed && std::abs(distance) >= kFlickDistance;
    const bool hasNext = currentIndex_ < numberOfPhotos() - 1;
    const bool hasPrevious = currentIndex_ > 0;
    if (distance < 0 && hasNext && (farEnough || flicked)) slideTo(-1);
    else if (distance > 0 && hasPrevious && (farEnough || flicked)) slideTo(1);
    else slideTo(0);
}

}  // namespace ui
