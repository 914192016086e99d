/*
 * Keeps one drawing view fitted to the cell and forwards redraw requests to it, leaving the
 * painting to subclasses.
 */
#include "LXTableViewCell.h"

#include "LXTableViewCellView.h"

#include <algorithm>

LXTableViewCell::LXTableViewCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : TableViewCell(style, reuseIdentifier), contentView(new LXTableViewCellView(QRectF())), expandir_(false) {
    contentView->setOpaque(true);
    addSubview(contentView);
}

void LXTableViewCell::setFrame(const QRectF& frame) {
    // The base goes first, because bounds() must already reflect the new frame.
    TableViewCell::setFrame(frame);
    QRectF drawing = bounds();
    // A cell 52 points high gets a 51-point drawing view; max() keeps a cell of height 0 from
    // asking for -1.
    if (!expandir_) drawing.setHeight(std::max<qreal>(0, drawing.height() - 1.0));
    contentView->setFrame(drawing);
}

void LXTableViewCell::setNeedsDisplay() {
    TableViewCell::setNeedsDisplay();
    contentView->setNeedsDisplay();
}

void LXTableViewCell::setNeedsDisplayInRect(const QRectF& rect) {
    TableViewCell::setNeedsDisplayInRect(rect);
    contentView->setNeedsDisplayInRect(rect);
}

void LXTableViewCell::drawContentView(QPainter&, const QRectF&) {}
