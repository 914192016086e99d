#pragma once
// The system volume control: a slider bound to the volume of the sound
// server's default output, following changes made elsewhere. Without a
// sound server it is disabled and says why in its tooltip. Main thread only.

#include <QWidget>

class QSlider;

namespace ui {

class VolumeView : public QWidget {
    Q_OBJECT
public:
    explicit VolumeView(QWidget* parent = nullptr);
    ~VolumeView() override;

    QSlider* slider() const { return slider_; }

private:
    QSlider* slider_;
};

}  // namespace ui
