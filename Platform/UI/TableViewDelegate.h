#pragma once
// What a table asks about the look of its rows and tells about taps. The
// table does not own its delegate, which must outlive it or be cleared with
// setDelegate(nullptr). Heights are asked at reloadData(), header views when
// the header comes into view. Main thread only.

#include "Platform/UI/IndexPath.h"

#include <QtGlobal>

namespace ui {

class TableView;
class View;

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;

    // In points. The default is the table's rowHeight() (44 unless set).
    virtual qreal heightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath);
    // In points; 0 (the default) means no header.
    virtual qreal heightForHeaderInSection(TableView* tableView, int section) { return 0; }
    // A view drawn over the header's area, sized by the table to the
    // table's width and the header's height. The table takes ownership and
    // keeps the view while its header is in view (in its place or floating
    // at the top); a header that comes back into view, or starts or stops
    // floating, is asked for again.
    virtual View* viewForHeaderInSection(TableView* tableView, int section) { return nullptr; }
    // A row was tapped (pressed and released on it without scrolling). It
    // is selected when this is called.
    virtual void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {}
};

}  // namespace ui
