#pragma once
// The house red of the Velmora Oriso club, RGBA (0.624, 0.059, 0.086, 1.0)
// in single precision.

#include <QColor>

inline QColor velmoraRedColor() {
    return QColor::fromRgbF(0.624f, 0.059f, 0.086f, 1.0f);
}
