#pragma once
// A button in the manner of a touch screen: a picture per control state
// (normal, highlighted while held, disabled) and the touch events a screen
// can wire actions to: touch down, and every way a touch ends (released
// inside, released outside, cancelled: the button was disabled or hidden
// while held, or the press was taken away). Exactly one ending follows each
// touch down. Pictures come from setImage or, failing that, from the icon of
// the interface file (its normal, active and disabled pictures).

#include <QAbstractButton>
#include <QPixmap>

#include <map>

namespace ui {

enum class ControlState { Normal, Highlighted, Disabled };

class Button : public QAbstractButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

    void setImage(const QPixmap& image, ControlState state);
    QPixmap image(ControlState state) const;
    // The picture shown in the button's present state.
    QPixmap currentImage() const;
    bool isHighlighted() const { return tracking_ && inside_; }
    bool isTracking() const { return tracking_; }

    QSize sizeHint() const override;

signals:
    void touchDown();
    void touchUpInside();
    void touchUpOutside();
    void touchCancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void endTouch(void (Button::*ending)());
    bool hitsButton(const QPoint& pos) const;

    std::map<ControlState, QPixmap> images_;
    bool tracking_ = false;  // between a touch down and its ending
    bool inside_ = false;    // the touch is over the button
};

}  // namespace ui
