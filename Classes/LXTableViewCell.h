#pragma once
// The base of the application's table cells: instead of labels and picture
// views, each cell paints its whole row by hand in drawContentView(), into
// one opaque drawing view that covers the cell. The drawing view stops
// 1 point short of the cell's bottom, where the table's separator lies,
// unless expandir is set; its frame follows the cell's at every setFrame()
// and at no other time. Redraw requests on the cell pass on to it.
// Main thread only.

#include "Platform/UI/TableViewCell.h"

class LXTableViewCell : public ui::TableViewCell {
public:
    LXTableViewCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    void setFrame(const QRectF& frame) override;
    void setNeedsDisplay() override;
    void setNeedsDisplayInRect(const QRectF& rect) override;

    // Paints the cell into context (the drawing view's, whose coordinates
    // are the cell's); rect is the area to repaint. The base draws nothing.
    virtual void drawContentView(QPainter& context, const QRectF& rect);

    // Whether the drawing view covers the cell's full height. Storing it
    // moves nothing until the next setFrame().
    bool expandir() const { return expandir_; }
    void setExpandir(bool expandir) { expandir_ = expandir; }

protected:
    // The drawing view; the cell's view tree owns it.
    ui::View* contentView;

private:
    bool expandir_;
};
