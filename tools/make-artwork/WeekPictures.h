#pragma once
// The week screen's pictures: the card behind one night's row (320 by 77 points,
// light, for black and red text drawn over it) and the neon "closed" sign shown
// on black when a week has no nights (318 by 210 points).

#include <QPainter>
#include <QSizeF>

namespace artwork {

void drawNightRowBackground(QPainter& painter, QSizeF size);
void drawClosedSign(QPainter& painter, QSizeF size);

}  // namespace artwork
