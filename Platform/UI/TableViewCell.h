#pragma once
// A row of a table: a hand-drawn view that the table binds to the row in
// view, sizes to the row (x 0, the table's width, the row's height) and
// draws with its subviews. The table owns the cells that its data source
// hands it and recycles those that leave the view under their reuse
// identifier. The base cell shows no labels of its own: subclasses draw.
//
// Highlighted while the finger (the mouse button) is down on the row,
// selected after the tap; the table sets both, and a subclass reads them
// when it draws. The accessory is drawn by the table over the cell's
// content. Main thread only.

#include "Platform/UI/View.h"

#include <QString>

namespace ui {

class TableViewItemDelegate;

// The platform's standard cell styles. The style is kept for the subclass;
// the base cell lays out nothing by it.
enum class TableViewCellStyle : int { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };

enum class TableViewCellAccessoryType : int {
    None = 0,
    // A grey chevron at the right edge: the row opens something.
    DisclosureIndicator = 1,
};

class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, const QString& reuseIdentifier);

    TableViewCellStyle style() const { return style_; }
    QString reuseIdentifier() const { return reuseIdentifier_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    // Set by the table; each change asks for a redraw of the cell. The
    // table fades an animated deselection itself.
    virtual void setSelected(bool selected, bool animated = false);
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Called by the table just before it hands the cell out again from its
    // reuse queue. The base clears the selection and the highlight.
    virtual void prepareForReuse();

private:
    friend class TableViewItemDelegate;  // draws a fading selection with the selected look

    TableViewCellStyle style_;
    QString reuseIdentifier_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace ui
