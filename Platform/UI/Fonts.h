#pragma once
// The system font of the interface at a size in points (device-independent
// pixels): Liberation Sans, plain or bold.

#include <QFont>

namespace ui {

QFont systemFontOfSize(qreal points);
QFont boldSystemFontOfSize(qreal points);

}  // namespace ui
