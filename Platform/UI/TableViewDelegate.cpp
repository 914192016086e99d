/*
 * Supplies the default row height: the table's own, or the standard without a table.
 */
#include "Platform/UI/TableViewDelegate.h"

#include "Platform/UI/TableView.h"

namespace ui {

qreal TableViewDelegate::heightForRowAtIndexPath(TableView* tableView, const IndexPath&) {
    return tableView ? tableView->rowHeight() : TableView::standardRowHeight;
}

}  // namespace ui
