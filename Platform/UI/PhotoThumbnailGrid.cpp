/*
 * Shows a scrolling grid of square pictures and loads just the rows near the view. Geometry is
 * computed on demand from the viewport's width, count_ and the insets, and the hidden vertical
 * scroll bar holds the position. A reload, or a change of size, insets or position, leads to
 * updateLoaders(), which binds loaders to the photos in the band and takes them back from the
 * rest; a loader's report then repaints its square. bound_ and indexOfLoader_ mirror each other
 * and must be changed together. The scroll range has to be set before the loaders are chosen,
 * since setting it can move the position.
 */
#include "Platform/UI/PhotoThumbnailGrid.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/PhotoBrowserGlyphs.h"
#include "Platform/UI/PhotoBrowserModel.h"
#include "Platform/UI/ScrollIndicator.h"
#include "Platform/UI/TextDrawing.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

const QColor kWaitingGrey(38, 38, 38);
const QColor kStandInGrey(95, 95, 95);
const QColor kEdge(255, 255, 255, 28);
const QColor kPressedShade(0, 0, 0, 110);
const QColor kFooterGrey(150, 150, 150);

}  // namespace

PhotoThumbnailGrid::PhotoThumbnailGrid(QWidget* parent) : QAbstractScrollArea(parent), dragScroller_(viewport()) {
    setFrameShape(QFrame::NoFrame);
    // Switched off, the bar is not drawn but still keeps the range and clamps the position
    // contentOffset() reads.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(int(kThumbnailSide / 2));
    indicator_ = new ScrollIndicator(this);
}

PhotoThumbnailGrid::~PhotoThumbnailGrid() {
    for (auto& loader : loaders_) {
        // Detached before it is stopped, so that nothing a loader reports on its way out reaches a
        // grid being destroyed.
        loader->setDelegate(nullptr);
        loader->stopLoading();
    }
}

void PhotoThumbnailGrid::setPhotoSource(PhotoSourceModel* source) {
    source_ = source;
    reloadData();
    setContentOffset(QPointF(0, 0));
}

void PhotoThumbnailGrid::reloadData() {
    // Done while count_ is still the old one: the bound indexes and the pressed square belong to
    // the old photos.
    unbindAll();
    count_ = source_ ? std::max(0, source_->numberOfPhotos()) : 0;
    updateScrollRange();
    updateLoaders();
    viewport()->update();
}

void PhotoThumbnailGrid::clear() {
    unbindAll();
    count_ = 0;
    updateScrollRange();
    viewport()->update();
}

void PhotoThumbnailGrid::setContentInsets(qreal top, qreal bottom) {
    topInset_ = std::max<qreal>(0, top);
    bottomInset_ = std::max<qreal>(0, bottom);
    updateScrollRange();
    updateLoaders();
    viewport()->update();
}

// A column needs a side and a gap, 79 points, and the row one gap more: a width of 320 gives 316 /
// 79 = 4 columns, while 319 gives 3. The minimum of one keeps the divisions by this number from
// dividing by zero.
int PhotoThumbnailGrid::columns() const {
    return std::max(1, int((viewport()->width() - kSpacing) / (kThumbnailSide + kSpacing)));
}

qreal PhotoThumbnailGrid::thumbnailSide() const {
    // The columns share the width evenly; a view narrower than its gaps
    // leaves no room rather than a negative one.
    const int n = columns();
    return std::max<qreal>(0, (viewport()->width() - (n + 1) * kSpacing) / n);
}

QSizeF PhotoThumbnailGrid::contentSize() const {
    const int n = columns();
    // Rounds up to whole rows: 10 photos in 4 columns make (10 + 3) / 4 = 3. Without insets, at a
    // side of 75, the height is 4 + 3 * 79 + 44 = 285.
    const int rows = (count_ + n - 1) / n;
    const qreal footer = count_ > 0 ? kFooterHeight : 0;
    const qreal height = topInset_ + kSpacing + rows * (thumbnailSide() + kSpacing) + footer + bottomInset_;
    return QSizeF(std::max(0, viewport()->width()), std::max<qreal>(0, height));
}

QPointF PhotoThumbnailGrid::contentOffset() const {
    return QPointF(0, verticalScrollBar()->value());
}

void PhotoThumbnailGrid::setContentOffset(QPointF offset) {
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

void PhotoThumbnailGrid::scrollToPhoto(int index) {
    const QRectF rect = rectForThumbnail(index);
    if (rect.isEmpty()) return;
    const qreal top = contentOffset().y();
    const qreal visibleTop = top + topInset_;
    const qreal visibleBottom = top + viewport()->height() - bottomInset_;
    // Take a side of 75, four columns, no top inset, a bottom inset of 44 and a view 480 high at
    // offset 0. Photo 20 ends at 474, past the visible bottom at 436, so the offset becomes 474 +
    // 4 + 44 - 480 = 42.
    if (rect.top() - kSpacing < visibleTop) setContentOffset(QPointF(0, rect.top() - kSpacing - topInset_));
    else if (rect.bottom() + kSpacing > visibleBottom)
        setContentOffset(QPointF(0, rect.bottom() + kSpacing + bottomInset_ - viewport()->height()));
}

QRectF PhotoThumbnailGrid::rectForThumbnail(int index) const {
    if (index < 0 || index >= count_) return QRectF();
    const int n = columns();
    const qreal side = thumbnailSide();
    const int row = index / n;
    const int column = index % n;
    return QRectF(kSpacing + column * (side + kSpacing), topInset_ + kSpacing + row * (side + kSpacing), side, side);
}

std::optional<int> PhotoThumbnailGrid::indexAtPoint(QPointF viewportPoint) const {
    const QPointF point = viewportPoint + contentOffset();
    const qreal side = thumbnailSide();
    if (side <= 0) return std::nullopt;
    const qreal stride = side + kSpacing;
    const qreal y = point.y() - topInset_ - kSpacing;
    const qreal x = point.x() - kSpacing;
    // Checked before the casts, which cut towards zero and would turn a point just above or left
    // of the first square into row or column 0.
    if (x < 0 || y < 0) return std::nullopt;
    const int row = int(y / stride);
    const int column = int(x / stride);
    if (column >= columns()) return std::nullopt;
    const int index = row * columns() + column;
    // The division counts the gap after a square as part of it, so the rectangle has the last
    // word: with a side of 75, x = 80 gives column 0, but that square ends at 79.
    if (index >= count_ || !rectForThumbnail(index).contains(point)) return std::nullopt;
    return index;
}

void PhotoThumbnailGrid::updateScrollRange() {
    const int range = int(std::ceil(std::max<qreal>(0, contentSize().height() - viewport()->height())));
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
}

void PhotoThumbnailGrid::updateLoaders() {
    const qreal stride = thumbnailSide() + kSpacing;
    int first = 0, end = 0;
    if (count_ > 0 && stride > kSpacing) {
        const qreal top = contentOffset().y() - topInset_ - kSpacing;
        const int n = columns();
        // With a stride of 79, four columns, no insets and a view 480 high at offset 790, top is
        // 786. Rows 9 to 16 are in view, 7 to 18 with the preloaded ones, so photos 28 up to but
        // not including 76 are bound if there are that many.
        const int firstRow = std::max(0, int(std::floor(top / stride)) - kPreloadRows);
        const int lastRow = int(std::floor((top + viewport()->height()) / stride)) + kPreloadRows;
        first = std::min(count_, firstRow * n);
        end = int(std::min<qint64>(count_, (qint64(lastRow) + 1) * n));
    }
    // Gathered first, as unbind() erases from the map this loop walks. Unbinding comes before
    // binding so that freed loaders are reused before new ones are made.
    std::vector<int> leaving;
    for (const auto& [index, bound] : bound_)
        if (index < first || index >= end) leaving.push_back(index);
    for (int index : leaving) unbind(index);
    for (int index = first; index < end; ++index)
        if (!bound_.count(index)) bind(index);
}

void PhotoThumbnailGrid::bind(int index) {
    RemoteImageView* loader;
    if (!spare_.empty()) {
        loader = spare_.back();
        spare_.pop_back();
    } else {
        loaders_.push_back(std::make_unique<RemoteImageView>());
        loader = loaders_.back().get();
        loader->setDelegate(this);
    }
    // Both maps are filled before an address is set, since a report may arrive during that call
    // and finds its photo through indexOfLoader_.
    bound_[index] = Bound{loader, false, QPixmap()};
    indexOfLoader_[loader] = index;
    const PhotoModel* photo = source_ ? source_->photoAtIndex(index) : nullptr;
    const QString address = photo ? photo->URLForVersion(PhotoVersionThumbnail).value_or(QString()) : QString();
    if (address.isEmpty()) {
        // A photo that is missing or has no address stays bound as failed, so updateLoaders() does
        // not try it again until it has left the band or the data is reloaded.
        bound_[index].failed = true;
        return;
    }
    // A picture in memory is reported inside.
    loader->setUrlPath(address);
}

void PhotoThumbnailGrid::unbind(int index) {
    const auto found = bound_.find(index);
    if (found == bound_.end()) return;
    RemoteImageView* loader = found->second.loader;
    loader->unsetImage();
    // From here a late report from this loader finds no photo and is ignored.
    indexOfLoader_.erase(loader);
    spare_.push_back(loader);
    bound_.erase(found);
}

void PhotoThumbnailGrid::unbindAll() {
    cancelPress();
    std::vector<int> all;
    for (const auto& entry : bound_) all.push_back(entry.first);
    for (int index : all) unbind(index);
}

std::vector<int> PhotoThumbnailGrid::boundIndexes() const {
    std::vector<int> indexes;
    for (const auto& entry : bound_) indexes.push_back(entry.first);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

QString PhotoThumbnailGrid::thumbnailAddress(int index) const {
    const auto found = bound_.find(index);
    return found == bound_.end() ? QString() : found->second.loader->urlPath();
}

bool PhotoThumbnailGrid::hasThumbnail(int index) const {
    const auto found = bound_.find(index);
    return found != bound_.end() && !found->second.loader->image().isNull();
}

bool PhotoThumbnailGrid::thumbnailFailed(int index) const {
    const auto found = bound_.find(index);
    return found != bound_.end() && found->second.failed;
}

void PhotoThumbnailGrid::imageViewDidLoadImage(RemoteImageView* view, const QImage&) {
    const auto found = indexOfLoader_.find(view);
    if (found == indexOfLoader_.end()) return;
    // Dropped so that drawThumbnail() scales the new picture instead of reusing a copy of an
    // earlier one.
    bound_[found->second].drawn = QPixmap();
    updateThumbnail(found->second);
}

void PhotoThumbnailGrid::imageViewDidFailLoadWithError(RemoteImageView* view, const QString&) {
    const auto found = indexOfLoader_.find(view);
    if (found == indexOfLoader_.end()) return;
    bound_[found->second].failed = true;
    updateThumbnail(found->second);
}

void PhotoThumbnailGrid::updateThumbnail(int index) {
    const QRectF rect = rectForThumbnail(index).translated(-contentOffset());
    viewport()->update(rect.toAlignedRect());
}

// Qt calls this when a scroll bar's value changes, so a new position gets its loaders whatever
// moved the grid.
void PhotoThumbnailGrid::scrollContentsBy(int, int) {
    updateLoaders();
    viewport()->update();
}

void PhotoThumbnailGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    for (auto& entry : bound_) entry.second.drawn = QPixmap();
    updateScrollRange();
    updateLoaders();
    viewport()->update();
}

void PhotoThumbnailGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.fillRect(exposed, Qt::black);
    if (count_ <= 0) return;
    const QPointF offset = contentOffset();
    const qreal stride = thumbnailSide() + kSpacing;
    if (stride <= kSpacing) return;
    const int n = columns();
    const qreal top = offset.y() + exposed.top() - topInset_ - kSpacing;
    // Painting starts at the first row that reaches the exposed part; the top inset and the first
    // gap can make top negative, hence the lower bound.
    const int firstRow = std::max(0, int(std::floor(top / stride)));
    const int lastRow = int(std::floor((top + exposed.height()) / stride));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < n; ++column) {
            const int index = row * n + column;
            if (index >= count_) break;
            drawThumbnail(painter, index, rectForThumbnail(index).translated(-offset));
        }
    }
    // The count under the last row.
    const int rows = (count_ + n - 1) / n;
    const QRectF footer(0, topInset_ + kSpacing + rows * stride - offset.y(), viewport()->width(), kFooterHeight);
    if (footer.intersects(QRectF(exposed))) {
        painter.setPen(kFooterGrey);
        const QString text = count_ == 1 ? tr("1 Photo") : tr("%1 Photos").arg(count_);
        const QSizeF size = sizeWithFont(text, systemFontOfSize(16));
        drawAtPoint(painter, text, QPointF(footer.center().x() - size.width() / 2, footer.center().y() - size.height() / 2),
                    systemFontOfSize(16));
    }
}

void PhotoThumbnailGrid::drawThumbnail(QPainter& painter, int index, const QRectF& rect) {
    const auto found = bound_.find(index);
    const QImage* picture = found != bound_.end() && !found->second.loader->image().isNull()
                                ? &found->second.loader->image()
                                : nullptr;
    if (picture) {
        // Cropped to a square and scaled once per size.
        Bound& bound = found->second;
        const qreal ratio = viewport()->devicePixelRatioF();
        const QSize pixels = (rect.size() * ratio).toSize();
        // A 200 by 100 picture for 75 points at a ratio of 2 needs 150 by 150 pixels: it is scaled
        // to 300 by 150 and cut from x = 75. drawn.size() is in device pixels too, so a change of
        // screen density builds the copy again.
        if (bound.drawn.size() != pixels && !pixels.isEmpty()) {
            const QImage filled = picture->scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect middle(QPoint((filled.width() - pixels.width()) / 2, (filled.height() - pixels.height()) / 2), pixels);
            bound.drawn = QPixmap::fromImage(filled.copy(middle));
            bound.drawn.setDevicePixelRatio(ratio);
        }
        painter.drawPixmap(rect.topLeft(), bound.drawn);
    } else {
        painter.fillRect(rect, kWaitingGrey);
        if (found != bound_.end() && found->second.failed) {
            painter.setRenderHint(QPainter::Antialiasing);
            paintMissingPhoto(painter, rect, rect.width() * 0.45, kStandInGrey);
        }
    }
    painter.setPen(kEdge);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    if (pressed_ == index) painter.fillRect(rect, kPressedShade);
}

void PhotoThumbnailGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // A press on a moving grid only stops it.
    const bool wasMoving = dragScroller_.isFlicking();
    cancelPress();
    dragScroller_.press(*event);
    // Returning before pressed_ is set means the release that follows taps nothing.
    if (wasMoving) return;
    pressed_ = indexAtPoint(event->position());
    pressPosition_ = event->position().toPoint();
    if (pressed_) updateThumbnail(*pressed_);
}

void PhotoThumbnailGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick double tap is a press like the first.
    mousePressEvent(event);
}

void PhotoThumbnailGrid::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
    dragScroller_.move(*event);
    if (pressed_ && (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance())
        cancelPress();
}

void PhotoThumbnailGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    dragScroller_.release(*event);
    // Copied because cancelPress() empties pressed_. The release must be over the same photo as
    // the press, and the signal goes out last, when the press is already undone.
    const std::optional<int> tapped = pressed_;
    cancelPress();
    if (tapped && indexAtPoint(event->position()) == tapped) emit thumbnailTapped(*tapped);
}

void PhotoThumbnailGrid::cancelPress() {
    if (!pressed_) return;
    const int index = *pressed_;
    pressed_.reset();
    updateThumbnail(index);
}

}  // namespace ui
