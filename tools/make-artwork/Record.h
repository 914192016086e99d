#pragma once
// A vinyl record (grooves, the sheen of a lamp, the paper label), shared by
// the application's icon and the radio screen's turntable.

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace artwork {

// Centred at `centre`; `grooves` rings between label and rim; `label` is the paper's colour.
void drawRecord(QPainter& painter, QPointF centre, qreal radius, int grooves, const QColor& label);

}  // namespace artwork
