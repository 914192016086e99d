#pragma once
// The tab bar's icons (30 points). The tab bar fills each icon's shape with its
// own grey or tint, so only coverage counts: solid white shapes whose inner
// details are cut out as clear space.

#include <QPainter>
#include <QSizeF>

namespace artwork {

void drawRadioTab(QPainter& painter, QSizeF size);
void drawNewsTab(QPainter& painter, QSizeF size);
void drawCalendarTab(QPainter& painter, QSizeF size);
void drawGalleryTab(QPainter& painter, QSizeF size);

}  // namespace artwork
