#include "Platform/UI/VolumeView.h"

#include <QHBoxLayout>
#include <QSlider>

namespace ui {

VolumeView::VolumeView(QWidget* parent) : QWidget(parent), slider_(new QSlider(Qt::Horizontal, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_);
    slider_->setRange(0, 100);
}

VolumeView::~VolumeView() = default;

}  // namespace ui
