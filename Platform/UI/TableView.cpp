/*
 * Shows sections of rows, with views held only for the items in view. reloadData reads counts and
 * heights from the data source and delegate into the model; layoutVisibleItems then binds views to
 * the items in the viewport and takes back those that left. Cells with an identifier circulate
 * between boundViews_, reuseQueue_ and dequeued_, each owning what it holds. Scrolling, resizing
 * and painting run through layoutVisibleItems, which also places the floating header. A press
 * highlights a row, and its release selects it unless a drag came between. Changed counts or
 * heights take effect only through reloadData.
 */
#include "Platform/UI/TableView.h"

#include "Platform/Log.h"
#include "Platform/UI/ScrollIndicator.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"
#include "Platform/UI/TableViewItemDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// About 60 steps a second.
constexpr int fadeFrameMs = 16;
// Above this a height is taken for a mistake: it would overflow the content.
constexpr qreal tallestItem = 100000;

// The model works in whole points: 43.5 becomes 44 and 250000 becomes 100000. NaN, infinite, zero
// and negative heights become 0; they are caught first because rounding a NaN to an integer has no
// defined result.
int wholePoints(qreal points) {
    if (!std::isfinite(points) || points <= 0) return 0;
    return int(std::lround(std::min(points, tallestItem)));
}

}  // namespace

TableView::TableView(QWidget* parent)
    : QListView(parent), itemDelegate_(new TableViewItemDelegate(this)), dragScroller_(viewport()) {
    setModel(&model_);
    setItemDelegate(itemDelegate_);
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No hover repaints: rows change look only when pressed or selected.
    setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_Hover, false);
    viewport()->setAutoFillBackground(true);
    setBackgroundColor(backgroundColor_);

    // A press that starts a drag is no tap.
    connect(dragScroller_.scroller(), &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Dragging || state == QScroller::Scrolling) cancelPress();
    });

    indicator_ = new ScrollIndicator(this);

    fadeTimer_.setInterval(fadeFrameMs);
    connect(&fadeTimer_, &QTimer::timeout, this, &TableView::stepFades);
}

TableView::~TableView() {
    // The views go before the model and the delegate they are drawn by.
    layoutFloatingHeader(-1);
    // Unbinding puts cells into reuseQueue_ and reads the model for each item's kind, so it comes
    // before the queues are cleared and while the model is still alive.
    unbindAll();
    dequeued_.clear();
    reuseQueue_.clear();
}

// ---- contents

void TableView::reloadData() {
    // Everything down to unbindAll looks up rows and items in the old model, so it must be done
    // before the rebuild. The selection does not survive a reload.
    cancelPress();
    selected_.reset();
    fades_.clear();
    fadeTimer_.stop();
    layoutFloatingHeader(-1);
    unbindAll();

    // Taken before the new layout changes the scroll range; it is put back at the end.
    const qreal offset = verticalOffset();
    std::vector<TableViewModel::Section> sections;
    std::vector<std::vector<int>> rowHeights;
    if (dataSource_) {
        // Negative counts are treated as 0. Without a data source both lists stay empty and the
        // table shows nothing.
        const int sectionCount = std::max(0, dataSource_->numberOfSectionsInTableView(this));
        sections.reserve(size_t(sectionCount));
        rowHeights.resize(size_t(sectionCount));
        for (int s = 0; s < sectionCount; ++s) {
            const int rows = std::max(0, dataSource_->numberOfRowsInSection(this, s));
            const int header = delegate_ ? wholePoints(delegate_->heightForHeaderInSection(this, s)) : 0;
            sections.push_back({rows, header});
            std::vector<int>& heights = rowHeights[size_t(s)];
            heights.reserve(size_t(rows));
            for (int r = 0; r < rows; ++r) {
                const IndexPath path = IndexPath::forRow(r, s);
                // Heights are asked for every row up front, in view or not, since the position of
                // each item depends on those above it. Cells are asked for later and only for
                // items in view.
                heights.push_back(wholePoints(delegate_ ? delegate_->heightForRowAtIndexPath(this, path) : rowHeight_));
            }
        }
    }
    model_.rebuild(sections, rowHeights);
    boundViews_.clear();
    // One empty slot per item, with the index the model gives it. The bound range is empty until
    // layoutVisibleItems fills it.
    boundViews_.resize(size_t(model_.itemCount()));
    boundFirst_ = boundEnd_ = 0;

    // Lay the list out now, so that the scroll range is the new content's.
    doItemsLayout();
    // The scroll bar limits the value to its new range: an old offset of 900 with 600 of content
    // in a view 400 high becomes 200.
    verticalScrollBar()->setValue(int(offset));
    // Called directly because a scroll bar whose value did not change causes no scroll, and the
    // new rows would stay unbound.
    layoutVisibleItems();
    viewport()->update();
}

// Hands out the cell queued last under this identifier, or null, on which the caller has to create
// one. The caller does not own the result: dequeued_ holds it until bindItem sees which cell the
// data source returned.
TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier) {
    auto queue = reuseQueue_.find(identifier);
    if (queue == reuseQueue_.end() || queue->second.empty()) return nullptr;
    std::unique_ptr<TableViewCell> cell = std::move(queue->second.back());
    queue->second.pop_back();
    cell->prepareForReuse();
    TableViewCell* handedOut = cell.get();
    dequeued_.push_back(std::move(cell));
    return handedOut;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
    const auto item = model_.itemOfRow(indexPath);
    if (!item) return nullptr;
    // The cast holds because bindItem puts nothing but cells into the slots of row items.
    return static_cast<TableViewCell*>(boundView(*item));
}

View* TableView::headerViewForSection(int section) const {
    // While a header floats, its slot in boundViews_ is empty and its view is kept in
    // floatingHeader_.
    if (section == floatingSection_) return floatingHeader_.get();
    const auto item = model_.itemOfHeader(section);
    return item ? boundView(*item) : nullptr;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> cells;
    for (int i = boundFirst_; i < boundEnd_; ++i) {
        // A row for which the data source gave no cell is left out here, though
        // indexPathsForVisibleRows still lists it.
        if (model_.item(i).kind == TableViewModel::Kind::Row && boundView(i))
            cells.push_back(static_cast<TableViewCell*>(boundView(i)));
    }
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (int i = boundFirst_; i < boundEnd_; ++i) {
        const auto& item = model_.item(i);
        if (item.kind == TableViewModel::Kind::Row) paths.push_back(IndexPath::forRow(item.row, item.section));
    }
    return paths;
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath& indexPath) const {
    const auto item = model_.itemOfRow(indexPath);
    return item ? frameOfItem(*item) : QRectF();
}

QRectF TableView::rectForHeaderInSection(int section) const {
    const auto item = model_.itemOfHeader(section);
    return item ? frameOfItem(*item) : QRectF();
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPointF& viewportPoint) const {
    if (!viewport()->rect().contains(viewportPoint.toPoint())) return std::nullopt;
    // The floating header covers the rows beneath it, so a point on it hits no row.
    if (floatingHeader_ && floatingHeader_->frame().translated(0, -verticalOffset()).contains(viewportPoint))
        return std::nullopt;
    // From viewport to content: a point at 10.7 with the table scrolled by 100 gives 110.
    const int y = int(std::floor(viewportPoint.y())) + verticalOffset();
    const int item = model_.firstItemEndingAfter(y);
    // Past the last item, or in a gap above the item found, there is no row.
    if (item >= model_.itemCount() || model_.item(item).top > y) return std::nullopt;
    const auto& found = model_.item(item);
    if (found.kind != TableViewModel::Kind::Row) return std::nullopt;
    return IndexPath::forRow(found.row, found.section);
}

QRectF TableView::frameOfItem(int item) const {
    const auto& found = model_.item(item);
    return QRectF(0, found.top, viewport()->width(), found.height);
}

QRect TableView::viewportRectOfItem(int item) const {
    // Rounded outwards, so that a repaint covers the item's edges.
    return frameOfItem(item).translated(0, -verticalOffset()).toAlignedRect();
}

QSizeF TableView::contentSize() const {
    return QSizeF(viewport()->width(), model_.contentHeight());
}

QPointF TableView::contentOffset() const {
    return QPointF(0, verticalOffset());
}

void TableView::setContentOffset(const QPointF& offset) {
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

// ---- binding the items in view

void TableView::layoutVisibleItems() {
    // Data source and delegate callbacks run inside this method and may scroll or resize the
    // table; the flag keeps such a nested call from changing the range halfway through.
    if (laying_) return;
    laying_ = true;
    const int top = verticalOffset();
    const int bottom = top + viewport()->height();
    // The range runs from first up to but not including end. With rows 44 high, an offset of 100
    // and a viewport 200 high, it takes rows 2 (88 to 132) to 6 (264 to 308), so end is 7.
    int first = model_.firstItemEndingAfter(top);
    int end = first;
    while (end < model_.itemCount() && model_.item(end).top < bottom) ++end;
    if (end == first) first = end = 0;
    const int floating = floatingSectionAt(first, end);
    const std::optional<int> floatingItem = model_.itemOfHeader(floating);

    // Cells that leave go to their queues before any is asked for. A header
    // that floats is drawn by its own view, not at its place.
    for (int i = boundFirst_; i < boundEnd_; ++i) {
        if (i < first || i >= end || i == floatingItem) unbindItem(i);
    }
    // The new range is set before binding because holdsCell searches it for cells already given to
    // other rows.
    boundFirst_ = first;
    boundEnd_ = end;
    const int width = viewport()->width();
    for (int i = first; i < end; ++i) {
        if (View* view = boundView(i)) {
            // Only the width can differ here: tops and heights come from the model, and reloadData
            // unbinds every view before rebuilding it.
            if (view->frame().width() != width) view->setFrame(frameOfItem(i));
        } else if (i != floatingItem) {
            // An item that got no view last time is asked for again at each layout.
            bindItem(i);
        }
    }
    layoutFloatingHeader(floating);
    laying_ = false;
}

int TableView::floatingSectionAt(int first, int end) const {
    if (!sectionHeadersFloat_ || first >= end) return -1;
    // The section of the topmost item in view is the only candidate, so at most one header floats.
    const int section = model_.item(first).section;
    const auto header = model_.itemOfHeader(section);
    // Only a header that has gone up past the top floats there.
    return header && model_.item(*header).top < verticalOffset() ? section : -1;
}

// Changes the floating view when the section differs, otherwise only moves it; -1 removes it. The
// section must be one that has a header, as floatingSectionAt ensures, because its item is looked
// up without a check.
void TableView::layoutFloatingHeader(int section) {
    if (section != floatingSection_) {
        if (floatingHeader_) {
            floatingHeader_->setTreeHost(nullptr);
            viewport()->update(floatingHeader_->frame().translated(0, -verticalOffset()).toAlignedRect());
            floatingHeader_.reset();
        }
        // Recorded even if no view follows, so the delegate is asked once per change of section
        // and not at each scroll step.
        floatingSection_ = section;
        if (section < 0 || !delegate_) return;
        View* view = delegate_->viewForHeaderInSection(this, section);
        if (!view) return;
        // The table is about to own this view. One that already has a parent or host belongs to
        // someone else and would end up with two owners.
        if (view->superview() || view->treeHost()) {
            platform::logLine("ui", "the header view of section %d is shown elsewhere already; "
                              "give the table a view of its own", section);
            return;
        }
        floatingHeader_.reset(view);
        floatingHeader_->setTreeHost(this);
    }
    if (!floatingHeader_) return;
    // At the top of the view, pushed up by the next section as it arrives.
    const int height = model_.item(*model_.itemOfHeader(section)).height;
    const int offset = verticalOffset();
    // With an offset of 100, a height of 20 and the section ending at 110, the minimum is -10 and
    // the top 90, so the header stands half out of view. While the section has at least 20 left
    // below the offset, the minimum is 0 and the header stays at the top.
    const int top = offset + std::min(0, model_.sectionBottom(section) - offset - height);
    // Moving it asks for its old place (where the scroll carried its
    // pixels) and its new one to be painted.
    floatingHeader_->setFrame(QRectF(0, top, viewport()->width(), height));
}

// Asks for the item's view, checks that it is free, and takes ownership of it. On a missing or
// refused view the slot stays empty.
void TableView::bindItem(int item) {
    const auto& found = model_.item(item);
    View* view = nullptr;
    if (found.kind == TableViewModel::Kind::Row) {
        if (!dataSource_) return;
        const IndexPath path = IndexPath::forRow(found.row, found.section);
        TableViewCell* cell = dataSource_->cellForRowAtIndexPath(this, path);
        // Done before the null check, so that cells dequeued and then not returned go back to
        // their queues in either case.
        takeBackDequeuedCells(cell);
        if (!cell) return;
        // Accepting a cell held by another row or waiting in a queue would give it two owners, and
        // it would be deleted twice.
        if (holdsCell(cell)) {
            platform::logLine("ui", "the table's data source gave the cell of another row for section %d row %d; "
                              "give each row a cell of its own (dequeue or create one)", found.section, found.row);
            return;
        }
        // A reused cell may still carry the look of its former row, so both states are set anew.
        cell->setHighlighted(false);
        cell->setSelected(selected_ == path);
        view = cell;
    } else {
        if (!delegate_) return;
        view = delegate_->viewForHeaderInSection(this, found.section);
        if (!view) return;
        if (view->superview() || view->treeHost()) {
            platform::logLine("ui", "the header view of section %d is shown elsewhere already; "
                              "give the table a view of its own", found.section);
            return;
        }
    }
    view->setFrame(frameOfItem(item));
    view->setTreeHost(this);
    boundViews_[size_t(item)].reset(view);
    // While the list itself is painting, exposed_ is set and no further repaint is asked for.
    if (exposed_.isNull()) viewport()->update(viewportRectOfItem(item));
}

// Empties the slot. A header, or a cell without an identifier, is destroyed when the local pointer
// goes out of scope; other cells are queued for reuse.
void TableView::unbindItem(int item) {
    std::unique_ptr<View> view = std::move(boundViews_[size_t(item)]);
    if (!view) return;
    view->setTreeHost(nullptr);
    if (model_.item(item).kind != TableViewModel::Kind::Row) return;  // headers are not kept
    auto* cell = static_cast<TableViewCell*>(view.get());
    if (cell->reuseIdentifier().isEmpty()) return;
    // Ownership moves by hand from a pointer to View to a pointer to TableViewCell, since the
    // smart pointers do not convert downwards.
    view.release();
    reuseQueue_[cell->reuseIdentifier()].emplace_back(cell);
}

void TableView::unbindAll() {
    for (int i = boundFirst_; i < boundEnd_; ++i) unbindItem(i);
    boundFirst_ = boundEnd_ = 0;
}

// Settles who owns the cells dequeued during one request: keep passes to the caller, the rest
// return to their queues. With a null keep, all of them return.
void TableView::takeBackDequeuedCells(const TableViewCell* keep) {
    for (auto& cell : dequeued_) {
        if (cell.get() == keep) {
            cell.release();  // now the row's
        } else {
            reuseQueue_[cell->reuseIdentifier()].push_back(std::move(cell));
        }
    }
    dequeued_.clear();
}

// Must run after takeBackDequeuedCells, when a cell is no longer in dequeued_ and any it shares
// with a queue or slot can be found. Only addresses are compared.
bool TableView::holdsCell(const TableViewCell* cell) const {
    for (int i = boundFirst_; i < boundEnd_; ++i) {
        if (boundView(i) == cell) return true;
    }
    for (const auto& [identifier, queue] : reuseQueue_) {
        for (const auto& queued : queue) {
            if (queued.get() == cell) return true;
        }
    }
    return false;
}

void TableView::viewNeedsDisplay(View& root, const QRectF& rectInRoot) {
    // From the view's own coordinates to the content's, then to the viewport's: y 5 in a view at
    // 440, with the table scrolled by 400, is 45.
    const QRectF inViewport = rectInRoot.translated(root.frame().topLeft()).translated(0, -verticalOffset());
    viewport()->update(inViewport.toAlignedRect());
}

// ---- selection

void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
    // A path without a row is ignored, as is the row already selected. The delegate is not told
    // from here; only a tap does that.
    if (!model_.itemOfRow(indexPath) || selected_ == indexPath) return;
    if (selected_) deselectRowAtIndexPath(*selected_, false);
    // A row chosen again while it fades must not keep its old fade running alongside the
    // selection.
    std::erase_if(fades_, [&](const Fade& fade) { return fade.indexPath == indexPath; });
    selected_ = indexPath;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true, animated);
    updateRow(indexPath);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
    if (selected_ != indexPath) return;
    selected_.reset();
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
    if (animated) {
        // The cell is already unselected at this point; the fade lives in the table, by index
        // path, so it goes on even if the cell is reused.
        Fade fade{indexPath, {}};
        fade.clock.start();
        fades_.push_back(fade);
        fadeTimer_.start();
    }
    updateRow(indexPath);
}

// Falls in a straight line from 1 to 0 over deselectFadeMs, so halfway through it is 0.5. A row
// that is not fading gives 0.
qreal TableView::deselectionFadeOpacity(const IndexPath& indexPath) const {
    for (const Fade& fade : fades_) {
        if (fade.indexPath == indexPath) return std::clamp(1.0 - qreal(fade.clock.elapsed()) / deselectFadeMs, 0.0, 1.0);
    }
    return 0;
}

void TableView::stepFades() {
    // Rows are marked for painting before finished fades are dropped, so each gets one last
    // repaint without any trace of the fade.
    for (const Fade& fade : fades_) updateRow(fade.indexPath);
    std::erase_if(fades_, [](const Fade& fade) { return fade.clock.elapsed() >= deselectFadeMs; });
    if (fades_.empty()) fadeTimer_.stop();
}

void TableView::updateRow(const IndexPath& indexPath) {
    // A path that no longer names a row is ignored.
    if (const auto item = model_.itemOfRow(indexPath)) viewport()->update(viewportRectOfItem(*item));
}

// ---- look

void TableView::setSeparatorColor(const QColor& color) {
    separatorColor_ = color;
    viewport()->update();
}

void TableView::setSectionHeadersFloat(bool floats) {
    if (floats == sectionHeadersFloat_) return;
    sectionHeadersFloat_ = floats;
    // The header at the top changes owner here, between its slot in boundViews_ and
    // floatingHeader_.
    layoutVisibleItems();
    viewport()->update();
}

void TableView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    QPalette palette = viewport()->palette();
    // Both roles are set so that the fill has this colour whichever of them the viewport uses for
    // its background.
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Window, color);
    viewport()->setPalette(palette);
    viewport()->update();
}

// ---- events

void TableView::paintEvent(QPaintEvent* event) {
    layoutVisibleItems();  // cheap when nothing changed; catches a layout Qt did on its own
    exposed_ = event->rect();
    QListView::paintEvent(event);
    exposed_ = QRect();
    if (!floatingHeader_) return;
    // The floating header lies over the rows.
    const QRectF place = floatingHeader_->frame().translated(0, -verticalOffset());
    const QRectF exposed = place.intersected(QRectF(event->rect()));
    if (exposed.isEmpty()) return;
    QPainter painter(viewport());
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The header draws in its own coordinates, so the painter's origin moves to its corner and the
    // exposed area is shifted back by the same amount.
    painter.translate(place.topLeft());
    painter.setClipRect(floatingHeader_->bounds());
    floatingHeader_->display(painter, exposed.translated(-place.topLeft()));
}

void TableView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The list would lay its items out again only after a delay; rows as
    // wide as the table are wanted at once.
    if (event->size().width() != event->oldSize().width()) doItemsLayout();
    // Needed for a change of height too, which brings rows into view without a new list layout.
    layoutVisibleItems();
}

void TableView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    // Binds the rows that scrolled in and keeps the floating header at the top, which would
    // otherwise move along with the content.
    layoutVisibleItems();
}

void TableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press on a moving list only stops it.
    const bool wasMoving = dragScroller_.isFlicking();
    cancelPress();
    // The scroller gets the press even when it only stops the list. Whether the list was moving is
    // read before this call, since the press may end the movement.
    dragScroller_.press(*event);
    if (wasMoving) return;
    pressed_ = indexPathForRowAtPoint(event->position());
    pressPosition_ = event->position().toPoint();
    if (!pressed_) return;
    if (TableViewCell* cell = cellForRowAtIndexPath(*pressed_)) cell->setHighlighted(true);
    updateRow(*pressed_);
}

void TableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick double tap is a press like the first.
    mousePressEvent(event);
}

void TableView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    dragScroller_.move(*event);
    // Sideways and vertical movement are added up: with a drag distance of 10, a move of 6 across
    // and 4 down already ends the press.
    if (pressed_ && (event->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance())
        cancelPress();
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragScroller_.release(*event);
    // Copied first, because cancelPress clears pressed_ while removing the highlight.
    const std::optional<IndexPath> tapped = pressed_;
    cancelPress();
    // Counts as a tap only if the release is over the row that was pressed.
    if (!tapped || indexPathForRowAtPoint(event->position()) != tapped) return;
    selectRowAtIndexPath(*tapped);
    // Told after the selection is in place, so the delegate may deselect the row at once. A tap on
    // a row already selected is reported as well.
    if (delegate_) delegate_->didSelectRowAtIndexPath(this, *tapped);
}

// Ends a press without a tap. It does nothing when no row is pressed, so the scroller, the mouse
// handlers and reloadData can all call it freely.
void TableView::cancelPress() {
    if (!pressed_) return;
    const IndexPath path = *pressed_;
    pressed_.reset();
    if (TableViewCell* cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false);
    updateRow(path);
}

}  // namespace ui
