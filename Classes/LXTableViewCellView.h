#pragma once
// The drawing view of an LXTableViewCell: it hands its drawing call back to
// the cell that holds it, which paints the whole row in drawContentView().

#include "Platform/UI/View.h"

class LXTableViewCellView : public ui::View {
public:
    using View::View;

    void drawRect(QPainter& context, const QRectF& rect) override;
};
