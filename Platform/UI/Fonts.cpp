/*
 * Builds the plain and bold interface fonts through one shared helper.
 */
#include "Platform/UI/Fonts.h"

namespace ui {

namespace {

QFont interfaceFont(qreal points, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    // Qt refuses pixel sizes below 1, so 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(qMax(1, qRound(points)));
    font.setBold(bold);
    return font;
}

}  // namespace

QFont systemFontOfSize(qreal points) {
    return interfaceFont(points, false);
}

QFont boldSystemFontOfSize(qreal points) {
    return interfaceFont(points, true);
}

}  // namespace ui
