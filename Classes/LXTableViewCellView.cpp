/*
 * Forwards drawing to the enclosing cell; under any other parent it paints nothing.
 */
#include "LXTableViewCellView.h"

#include "LXTableViewCell.h"

void LXTableViewCellView::drawRect(QPainter& context, const QRectF& rect) {
    if (auto* cell = dynamic_cast<LXTableViewCell*>(superview())) cell->drawContentView(context, rect);
}
