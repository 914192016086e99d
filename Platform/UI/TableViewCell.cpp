/*
 * Holds what a cell shows about its state; each setter returns early on an equal value, so setting
 * the same state again requests no redraw.
 */
#include "Platform/UI/TableViewCell.h"

namespace ui {

namespace {
// The platform's standard cell before a table sizes it.
const QRectF standardCellFrame(0, 0, 320, 44);
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, const QString& reuseIdentifier)
    : View(standardCellFrame), style_(style), reuseIdentifier_(reuseIdentifier) {}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type == accessoryType_) return;
    accessoryType_ = type;
    requestRepaint(bounds());
}

void TableViewCell::setSelected(bool selected, bool) {
    if (selected == selected_) return;
    selected_ = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void TableViewCell::prepareForReuse() {
    // Written straight to the fields, not through the virtual setters, so no redraw is requested
    // and no subclass override runs.
    selected_ = false;
    highlighted_ = false;
}

}  // namespace ui
