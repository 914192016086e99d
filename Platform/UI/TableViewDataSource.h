#pragma once
// What a table asks about its contents. The table does not own its data
// source, which must outlive it or be cleared with setDataSource(nullptr).
// Called on the main thread, from reloadData() and whenever rows come into
// view (scrolling, resizing).

#include "Platform/UI/IndexPath.h"

namespace ui {

class TableView;
class TableViewCell;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSectionsInTableView(TableView* tableView) { return 1; }
    // A negative count counts as none.
    virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;
    // The cell for a row coming into view: one from the table's reuse queue
    // (dequeueReusableCellWithIdentifier) or a new one. The table takes
    // ownership. Giving none leaves the row empty.
    virtual TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
};

}  // namespace ui
