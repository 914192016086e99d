#pragma once
// The radio screen's background (320 by 431 points): a dark club room lit by red
// beams, the club's wordmark in the upper third, and beneath it a calm, darker
// floor with the wells for the three round buttons and the volume's ends.

#include <QPainter>
#include <QSizeF>

namespace artwork {

void drawRadioBackground(QPainter& painter, QSizeF size);

}  // namespace artwork
