/*
 * Turns a text and its style into a box and a rectangle for the string drawing. Setters store
 * their value and ask for a repaint; those that change the text or the font also announce a new
 * size hint. Painting goes through textRect(), which places textBoxSize() by the height textSize()
 * measures, so measuring and drawing share one font, box size and break mode.
 */
#include "Platform/UI/TextLabel.h"

#include "Platform/UI/Fonts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

TextLabel::TextLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fontChanged();
}

void TextLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TextLabel::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void TextLabel::setFontSize(qreal points) {
    fontSize_ = points;
    fontChanged();
}

void TextLabel::setBoldFont(bool bold) {
    bold_ = bold;
    fontChanged();
}

void TextLabel::fontChanged() {
    // The constructor comes through here too, since font_ and lineHeight_ hold no usable value
    // before.
    font_ = bold_ ? boldSystemFontOfSize(fontSize_) : systemFontOfSize(fontSize_);
    // Measured by the same routine that lays the text out, so that n lines
    // of the box hold exactly n lines of text.
    lineHeight_ = sizeWithFont(QStringLiteral("X"), font_).height();
    updateGeometry();
    update();
}

void TextLabel::setNumberOfLines(int lines) {
    numberOfLines_ = std::max(0, lines);
    update();
}

void TextLabel::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QSizeF TextLabel::textBoxSize() const {
    qreal height = this->height();
    // Two lines of height 20 in a label 100 high give a box of 40; with 0 lines it stays 100.
    if (numberOfLines_ > 0) height = std::min(height, numberOfLines_ * lineHeight_);
    return QSizeF(width(), height);
}

QSizeF TextLabel::textSize() const {
    return sizeWithFont(text_, font_, textBoxSize(), lineBreakMode_);
}

QRectF TextLabel::textRect() const {
    const QSizeF box = textBoxSize();
    const qreal used = textSize().height();
    qreal y = (height() - used) / 2;
    if (alignment_ & Qt::AlignTop) y = 0;
    else if (alignment_ & Qt::AlignBottom) y = height() - used;
    // Text higher than the label starts at 0, so its first line keeps its top. The box is not
    // shrunk to the text: 40 of text in a box of 100 starts at 30, and the lines end at 70 though
    // the box reaches 130.
    return QRectF(QPointF(0, std::max<qreal>(0, y)), box);
}

QSize TextLabel::sizeHint() const {
    // Measured on one line whatever numberOfLines_ is, and rounded up so that a width of 40.2 gets
    // 41.
    const QSizeF line = sizeWithFont(text_, font_);
    return QSize(int(std::ceil(line.width())), int(std::ceil(line.height())));
}

void TextLabel::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(textColor_);
    TextAlignment horizontal = TextAlignment::Left;
    if (alignment_ & Qt::AlignHCenter) horizontal = TextAlignment::Center;
    else if (alignment_ & Qt::AlignRight) horizontal = TextAlignment::Right;
    drawInRect(painter, text_, textRect(), font_, lineBreakMode_, horizontal);
}

}  // namespace ui
