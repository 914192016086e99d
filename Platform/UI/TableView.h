#pragma once
// A handheld table: sections of rows, each row drawn by hand by its cell,
// with optional section headers drawn by views of the delegate. Built on a
// QListView whose model lists headers and rows (TableViewModel) and whose
// item delegate paints each of them through its view (TableViewItemDelegate).
//
// Cells are bound only to the rows in view: a row that comes into view is
// asked of the data source, a row that leaves gives its cell to the reuse
// queue of its identifier (a cell without one is destroyed), so a table of
// a thousand rows holds about a screenful of cells. Each cell's frame is
// x 0, the table's width, the row's height, at the row's place in the
// content; a redraw request of a cell repaints only its row. Header views
// are bound the same way and destroyed when they leave the view; the header
// of the section at the top floats over its rows.
//
// Under each row lies a 1-point separator line in the separator colour at
// its bottom; behind a selected or highlighted row, the selection colour. A
// tap (press and release on the same row without scrolling) highlights the
// row on press and selects it on release, then tells the delegate. The
// content scrolls per pixel with the wheel and by dragging, with a flick;
// a thin indicator shows the position while it moves.
//
// Main thread only. Lengths are points (device-independent pixels); row
// and header heights are rounded to whole points.

#include "Platform/UI/DragScroller.h"
#include "Platform/UI/IndexPath.h"
#include "Platform/UI/TableViewModel.h"
#include "Platform/UI/View.h"

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QListView>
#include <QTimer>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ui {

class ScrollIndicator;
class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;
class TableViewItemDelegate;

class TableView : public QListView, private ViewTreeHost {
    Q_OBJECT
public:
    static constexpr qreal standardRowHeight = 44;
    // How long an animated deselection takes to fade out.
    static constexpr int deselectFadeMs = 300;

    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    // Neither is owned; each must outlive the table or be cleared first.
    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
    TableViewDelegate* delegate() const { return delegate_; }

    // Asks the data source and the delegate again for everything: sections,
    // rows, heights, then the cells and headers in view. The cells in view
    // go to the reuse queue first; the selection is cleared; the scroll
    // position is kept as far as the new content allows.
    void reloadData();

    // A cell of this identifier that has left the view, made ready with
    // prepareForReuse(), or none. It stays the table's: hand it back from
    // cellForRowAtIndexPath.
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);

    // The cell bound to a row in view, or none.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    // The header view of a section in view, or none.
    View* headerViewForSection(int section) const;
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;

    int numberOfSections() const { return model_.sectionCount(); }
    int numberOfRowsInSection(int section) const { return model_.rowCountInSection(section); }
    // Places in the content (points); empty for a row or header that is not there.
    QRectF rectForRowAtIndexPath(const IndexPath& indexPath) const;
    QRectF rectForHeaderInSection(int section) const;
    // The row under a point of the viewport, if any.
    std::optional<IndexPath> indexPathForRowAtPoint(const QPointF& viewportPoint) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects a row (a row that does not exist is ignored), clearing the
    // selection of any other. The delegate is not told.
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated = false);
    // Clears the selection of that row when it is the selected one; when
    // animated, its highlight fades out over deselectFadeMs.
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    // How much of the selection colour a row shows while its deselection
    // fades (1 at the start, 0 when done or when not fading).
    qreal deselectionFadeOpacity(const IndexPath& indexPath) const;

    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    qreal rowHeight() const { return rowHeight_; }
    // Used by the delegate's default height, from the next reloadData().
    void setRowHeight(qreal points) { rowHeight_ = points; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);
    // Whether the header of the section at the top stays there while its
    // rows scroll under it, until the next section pushes it up (on by
    // default, as a plain handheld table does).
    bool sectionHeadersFloat() const { return sectionHeadersFloat_; }
    void setSectionHeadersFloat(bool floats);

    QPointF contentOffset() const;
    void setContentOffset(const QPointF& offset);
    QSizeF contentSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TableViewItemDelegate;  // paints the bound views

    void viewNeedsDisplay(View& root, const QRectF& rectInRoot) override;
    void layoutVisibleItems();
    int floatingSectionAt(int firstItem, int endItem) const;
    void layoutFloatingHeader(int section);
    void bindItem(int item);
    void unbindItem(int item);
    void unbindAll();
    void takeBackDequeuedCells(const TableViewCell* keep);
    bool holdsCell(const TableViewCell* cell) const;
    QRectF frameOfItem(int item) const;
    QRect viewportRectOfItem(int item) const;
    void updateRow(const IndexPath& indexPath);
    void cancelPress();
    void stepFades();
    View* boundView(int item) const { return boundViews_[size_t(item)].get(); }

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    TableViewModel model_;
    TableViewItemDelegate* itemDelegate_;

    // One slot per item; only the items in [boundFirst_, boundEnd_) hold a view.
    std::vector<std::unique_ptr<View>> boundViews_;
    int boundFirst_ = 0;
    int boundEnd_ = 0;
    bool laying_ = false;  // inside layoutVisibleItems(): no nested binding
    // The header floating at the top, with its frame where it is drawn.
    std::unique_ptr<View> floatingHeader_;
    int floatingSection_ = -1;
    bool sectionHeadersFloat_ = true;
    std::unordered_map<QString, std::vector<std::unique_ptr<TableViewCell>>> reuseQueue_;
    // Handed out by dequeue during one cellForRowAtIndexPath; the ones not
    // returned go back to their queue.
    std::vector<std::unique_ptr<TableViewCell>> dequeued_;

    std::optional<IndexPath> selected_;
    std::optional<IndexPath> pressed_;  // highlighted under the mouse, until release or scroll
    QPoint pressPosition_;
    struct Fade {
        IndexPath indexPath;
        QElapsedTimer clock;
    };
    std::vector<Fade> fades_;
    QTimer fadeTimer_;

    QRect exposed_;  // the viewport area being painted, during paintEvent
    QColor separatorColor_ = QColor(224, 224, 224);
    QColor backgroundColor_ = Qt::white;
    qreal rowHeight_ = standardRowHeight;
    DragScroller dragScroller_;
    ScrollIndicator* indicator_;
};

}  // namespace ui
