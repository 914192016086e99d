/*
 * Turns figures counted in ring slots into two full-height rectangles and paints them at each
 * paint event. Both use one scale, the widget's width over the ring size, and neither exists while
 * that size is 0, so nothing is drawn until a size is set.
 */
#include "AudioStreamEngine/BufferView.h"

#include <QPainter>

BufferView::BufferView(QWidget* parent) : QWidget(parent) {
    commonInit();
}

void BufferView::commonInit() {
    setBufferColor(QColor::fromRgbF(238.0f / 255.0f, 252.0f / 255.0f, 226.0f / 255.0f, 0.8f));
    setBufferNeedleColor(QColor::fromRgbF(1.0f, 0.0f, 0.0f, 1.0f));
    // The bar paints only its two rectangles; the screen behind shows through.
    setAttribute(Qt::WA_TranslucentBackground);
}

// All arithmetic in single precision, each quotient taken before it is scaled.
std::optional<QRectF> BufferView::fillRect(float width, float height) const {
    if (bufferSize_ == 0) return std::nullopt;
    const float size = static_cast<float>(bufferSize_);
    // The casts matter: an integer quotient would be 0 for any offset below the size. With 200
    // slots, offset 50, count 100 and width 400, x is 100 and w is 200.
    const float x = (static_cast<float>(bufferByteOffset_) / size) * width;
    const float w = (static_cast<float>(bufferCount_) / size) * width;
    return QRectF(x, 0.0, w, height);
}

std::optional<QRectF> BufferView::needleRect(float width, float height) const {
    if (bufferSize_ == 0) return std::nullopt;
    const float size = static_cast<float>(bufferSize_);
    const float x = width * (static_cast<float>(currBuffPtr_) / size);
    // One slot's width plus 2, which keeps the needle visible when slots are very narrow: 1000
    // slots on a width of 400 give 0.4 + 2 = 2.4.
    const float w = width * (1.0f / size) + 2.0f;
    return QRectF(x, 0.0, w, height);
}

void BufferView::drawRect(QPainter& context) const {
    const float width = static_cast<float>(this->width());
    const float height = static_cast<float>(this->height());
    context.setRenderHint(QPainter::Antialiasing);
    if (const auto fill = fillRect(width, height)) context.fillRect(*fill, bufferColor_);
    if (const auto needle = needleRect(width, height)) context.fillRect(*needle, bufferNeedleColor_);
}

void BufferView::paintEvent(QPaintEvent*) {
    QPainter context(this);
    drawRect(context);
}
