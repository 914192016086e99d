/*
 * Paints two simple widgets: a picture stretched over its whole view, and a rounded panel with a
 * border. Setting a name looks the picture up and goes on through setImage, which schedules the
 * repaint.
 */
#include "Platform/UI/ImageView.h"

#include "Platform/UI/Images.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setImageName(const QString& name) {
    imageName_ = name;
    setImage(imageNamed(name));
}

void ImageView::setImage(const QPixmap& image) {
    image_ = image;
    // An opaque picture that fills the view spares Qt drawing what lies behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, !image_.isNull() && !image_.hasAlphaChannel());
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    // With no picture, as after a name that was not found, the view paints nothing.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), image_);
}

PanelView::PanelView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The border's pen is centred on the path: at width 100 the path runs from 0.5 to 99.5, so the
    // line fills whole pixels inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(shape, fill_);
    painter.setPen(QPen(border_, 1));
    painter.drawPath(shape);
}

}  // namespace ui
