#pragma once
// The engine's view of its buffer ring: a bar whose fill shows the slots that
// hold audio and whose thin needle shows the play position, both scaled to the
// view's width by the ring's size in slots. It knows nothing of the engine:
// its owner copies four figures into it and then asks for a redraw
// (update()). Main thread only, like every widget.

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <optional>

class QPainter;

class BufferView : public QWidget {
    Q_OBJECT
public:
    // Made by the radio screen's interface file.
    explicit BufferView(QWidget* parent = nullptr);

    // Setting a figure or a colour does not redraw; the owner asks once after
    // setting all four.
    void setBufferSize(std::uint32_t size) { bufferSize_ = size; }
    std::uint32_t bufferSize() const { return bufferSize_; }
    void setBufferCount(std::uint32_t count) { bufferCount_ = count; }
    std::uint32_t bufferCount() const { return bufferCount_; }
    void setCurrBuffPtr(std::uint32_t slot) { currBuffPtr_ = slot; }
    std::uint32_t currBuffPtr() const { return currBuffPtr_; }
    void setBufferByteOffset(std::uint32_t offset) { bufferByteOffset_ = offset; }
    std::uint32_t bufferByteOffset() const { return bufferByteOffset_; }

    void setBufferColor(const QColor& color) { bufferColor_ = color; }
    QColor bufferColor() const { return bufferColor_; }
    void setBufferNeedleColor(const QColor& color) { bufferNeedleColor_ = color; }
    QColor bufferNeedleColor() const { return bufferNeedleColor_; }

    // The fill rectangle and the needle for a bar of width by height points;
    // none while the ring size is 0, when no position can be worked out.
    std::optional<QRectF> fillRect(float width, float height) const;
    std::optional<QRectF> needleRect(float width, float height) const;

    // Paints the whole bar: the fill, then the needle over it. Nothing else is
    // painted, so what lies behind the view shows around them.
    void drawRect(QPainter& context) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commonInit();

    std::uint32_t bufferSize_ = 0;        // slots of the ring; the divisor of every position
    std::uint32_t bufferCount_ = 0;       // slots that hold audio: the fill's width
    std::uint32_t currBuffPtr_ = 0;       // play position in slots: the needle's left edge
    std::uint32_t bufferByteOffset_ = 0;  // the fill's left edge, on the slot scale
    QColor bufferColor_;
    QColor bufferNeedleColor_;
};
