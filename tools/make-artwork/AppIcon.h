#pragma once
// The application's icon (64 points; its 2x is the 128-pixel desktop icon): the
// club's mark, a white "V" beside a record that stands for the "O", on a rounded
// square in the house red.

#include <QPainter>
#include <QSizeF>

namespace artwork {

void drawAppIcon(QPainter& painter, QSizeF size);

}  // namespace artwork
