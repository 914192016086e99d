#pragma once
// The radio screen's button glyphs (play, pause, rewind, fast-forward, 32 points)
// and its info button (22 points): light shapes for a dark background, one family.

#include <QPainter>
#include <QSizeF>

namespace artwork {

void drawPlayGlyph(QPainter& painter, QSizeF size);
void drawPauseGlyph(QPainter& painter, QSizeF size);
void drawRewindGlyph(QPainter& painter, QSizeF size);
void drawFastForwardGlyph(QPainter& painter, QSizeF size);
void drawInfoGlyph(QPainter& painter, QSizeF size);

}  // namespace artwork
