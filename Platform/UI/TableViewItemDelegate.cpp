/*
 * Draws one list item at a time, finding its model entry and its bound view by the index's row.
 * paint() moves the painter to the item's corner, so views and helpers work from (0, 0), and
 * restores it afterwards so that clip, offset and opacity do not reach the next item. It reads the
 * table's private state but binds no views: a row without a cell still gets its selection colour
 * and separator.
 */
#include "Platform/UI/TableViewItemDelegate.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"

#include <QLinearGradient>
#include <QPainter>

namespace ui {

namespace {
// The chevron: 10 points from the right edge, 9 by 13 points, 3 thick.
constexpr qreal chevronRightMargin = 10;
constexpr qreal chevronWidth = 9;
constexpr qreal chevronHalfHeight = 6.5;
constexpr qreal chevronThickness = 3;
const QColor chevronGrey(128, 128, 128);
}  // namespace

TableViewItemDelegate::TableViewItemDelegate(TableView* table) : QAbstractItemDelegate(table), table_(table) {}

const QBrush& TableViewItemDelegate::selectionBrush() {
    static const QBrush brush = [] {
        QLinearGradient gradient(0, 0, 0, 1);
        // Object-bounding coordinates stretch 0 to 1 over whatever rectangle is filled, so this
        // one shared brush fits rows of every height.
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, QColor(5, 140, 245));
        gradient.setColorAt(1, QColor(1, 93, 230));
        return QBrush(gradient);
    }();
    return brush;
}

QSize TableViewItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= table_->model_.itemCount()) return QSize();
    return QSize(table_->viewport()->width(), table_->model_.item(index.row()).height);
}

void TableViewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= table_->model_.itemCount()) return;
    const auto& item = table_->model_.item(index.row());
    const QRectF itemRect(option.rect.left(), option.rect.top(), table_->viewport()->width(), item.height);
    // A null exposed_ sets no limit and the whole item is drawn. Otherwise only the overlap is:
    // for a row at 88, 44 high, with 100 to 110 exposed, the view is asked for 12 to 22.
    const QRectF exposedInView = table_->exposed_.isNull() ? itemRect : itemRect.intersected(QRectF(table_->exposed_));
    if (exposedInView.isEmpty()) return;
    // The item's views draw in their own coordinates.
    const QRectF exposed = exposedInView.translated(-itemRect.topLeft());
    const QRectF local(QPointF(0, 0), itemRect.size());

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->translate(itemRect.topLeft());
    painter->setClipRect(local, Qt::IntersectClip);
    View* view = table_->boundView(index.row());
    if (item.kind == TableViewModel::Kind::Header) {
        if (view) view->display(*painter, exposed);
    } else {
        auto* cell = static_cast<TableViewCell*>(view);
        const IndexPath path = IndexPath::forRow(item.row, item.section);
        // Without a cell there are no flags to read, so the table's own selection decides.
        const bool selectedLook = cell ? (cell->isSelected() || cell->isHighlighted()) : table_->selected_ == path;
        paintRow(*painter, local, exposed, cell, selectedLook);
        // A row that already looks selected skips the fade, as a second pass would add nothing.
        const qreal fade = selectedLook ? 0 : table_->deselectionFadeOpacity(path);
        if (fade > 0) {
            // The deselected row, then its selected look over it, fading.
            painter->setOpacity(fade);
            // The flag is set directly for the second pass and then put back: setSelected() would
            // request another redraw from within painting.
            const bool wasSelected = cell && cell->selected_;
            if (cell) cell->selected_ = true;
            paintRow(*painter, local, exposed, cell, true);
            if (cell) cell->selected_ = wasSelected;
            painter->setOpacity(1);
        }
        // Drawn last and at full opacity, so it covers whatever the cell drew in the bottom point:
        // 43 to 44 in a 44-point row.
        painter->fillRect(QRectF(0, local.height() - 1, local.width(), 1), table_->separatorColor_);
    }
    painter->restore();
}

void TableViewItemDelegate::paintRow(QPainter& painter, const QRectF& rowRect, const QRectF& exposed,
                                     TableViewCell* cell, bool selectedLook) const {
    const QRectF aboveSeparator(0, 0, rowRect.width(), rowRect.height() - 1);
    if (selectedLook) painter.fillRect(aboveSeparator, selectionBrush());
    if (!cell) return;
    cell->display(painter, exposed);
    if (cell->accessoryType() == TableViewCellAccessoryType::DisclosureIndicator)
        paintDisclosureIndicator(painter, aboveSeparator, selectedLook);
}

void TableViewItemDelegate::paintDisclosureIndicator(QPainter& painter, const QRectF& rowRect, bool selectedLook) {
    // In a 320-point wide, 44-point high row, rowRect is 43 high, so the points are (301, 15),
    // (308.5, 21.5) and (301, 28).
    const qreal right = rowRect.right() - chevronRightMargin;
    const qreal middle = rowRect.center().y();
    const QPointF chevron[3] = {
        QPointF(right - chevronWidth, middle - chevronHalfHeight),
        QPointF(right - chevronThickness / 2, middle),
        QPointF(right - chevronWidth, middle + chevronHalfHeight),
    };
    static const QPen grey(chevronGrey, chevronThickness, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    static const QPen white(QColor(Qt::white), chevronThickness, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(selectedLook ? white : grey);
    painter.drawPolyline(chevron, 3);
}

}  // namespace ui
