/*
 * Turns mouse events into touch signals and draws the picture for the present state. A left press
 * starts a touch, moves update whether it is over the button, and release, disabling, hiding or a
 * lost grab all finish it through endTouch(). The two flags tracking_ and inside_ decide the
 * highlight, and so which picture currentImage() picks.
 */
#include "Platform/UI/Button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {
// A touch that strays this far outside still counts as inside, as fingers do.
constexpr int kTouchSlop = 20;
}  // namespace

Button::Button(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void Button::setImage(const QPixmap& image, ControlState state) {
    images_[state] = image;
    // The size hint comes from the normal picture, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QPixmap Button::image(ControlState state) const {
    if (auto it = images_.find(state); it != images_.end() && !it->second.isNull()) return it->second;
    if (icon().isNull()) return QPixmap();
    const QIcon::Mode mode = state == ControlState::Disabled      ? QIcon::Disabled
                             : state == ControlState::Highlighted ? QIcon::Active
                                                                  : QIcon::Normal;
    const QList<QSize> sizes = icon().availableSizes(mode);
    // A null result here makes currentImage() fall back to the normal picture, and paintEvent()
    // then dims or darkens it.
    if (state != ControlState::Normal && sizes.isEmpty()) return QPixmap();
    const QSize size = iconSize().isValid() ? iconSize() : QSize(32, 32);
    return icon().pixmap(size, devicePixelRatioF(), mode);
}

QPixmap Button::currentImage() const {
    if (!isEnabled()) {
        const QPixmap disabled = image(ControlState::Disabled);
        if (!disabled.isNull()) return disabled;
    } else if (isHighlighted()) {
        const QPixmap held = image(ControlState::Highlighted);
        if (!held.isNull()) return held;
    }
    return image(ControlState::Normal);
}

QSize Button::sizeHint() const {
    const QPixmap normal = image(ControlState::Normal);
    if (normal.isNull()) return QSize(44, 44);
    // Logical pixels: a picture 88 pixels wide with a device pixel ratio of 2 asks for 44.
    return normal.deviceIndependentSize().toSize();
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap picture = currentImage();
    if (picture.isNull()) return;
    const QSizeF size = picture.deviceIndependentSize();
    const QPointF at((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    const bool ownDisabled = images_.count(ControlState::Disabled) || !icon().availableSizes(QIcon::Disabled).isEmpty();
    const bool ownHeld = images_.count(ControlState::Highlighted) || !icon().availableSizes(QIcon::Active).isEmpty();
    // Without pictures of their own, a disabled button is dimmed and a held one darkened.
    if (!isEnabled() && !ownDisabled) painter.setOpacity(0.35);
    painter.drawPixmap(at, picture);
    if (isHighlighted() && !ownHeld) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.setOpacity(0.45);
        painter.fillRect(QRectF(at, size), Qt::black);
    }
}

bool Button::hitsButton(const QPoint& pos) const {
    // For a button 44 wide, x from -20 to 63 counts as inside.
    return rect().adjusted(-kTouchSlop, -kTouchSlop, kTouchSlop, kTouchSlop).contains(pos);
}

void Button::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // A second press during a touch first cancels the running one, so that every touchDown still
    // gets its own ending.
    if (tracking_) endTouch(&Button::touchCancel);
    tracking_ = true;
    inside_ = true;
    setDown(true);
    update();
    emit touchDown();
}

void Button::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) return;
    const bool inside = hitsButton(event->position().toPoint());
    if (inside != inside_) {
        inside_ = inside;
        // Sliding off the button only drops the highlight; the touch goes on, and sliding back
        // restores it.
        setDown(inside);
        update();
    }
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    const bool inside = hitsButton(event->position().toPoint());
    endTouch(inside ? &Button::touchUpInside : &Button::touchUpOutside);
    // The base class's mouse handlers are not called, so clicked() is emitted by hand, after
    // touchUpInside.
    if (inside) emit clicked();
}

// The state is cleared before the signal goes out. A handler that hides or disables the button
// comes back here, finds no touch running and emits no second ending.
void Button::endTouch(void (Button::*ending)()) {
    if (!tracking_) return;
    tracking_ = false;
    inside_ = false;
    setDown(false);
    update();
    emit(this->*ending)();
}

void Button::changeEvent(QEvent* event) {
    // A button disabled while held gets no release: the touch ends here.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) endTouch(&Button::touchCancel);
    QAbstractButton::changeEvent(event);
}

void Button::hideEvent(QHideEvent* event) {
    endTouch(&Button::touchCancel);
    QAbstractButton::hideEvent(event);
}

bool Button::event(QEvent* event) {
    switch (event->type()) {
    // The system has taken the press away, so no release can be counted on to end the touch.
    case QEvent::TouchCancel:
    case QEvent::UngrabMouse:
        endTouch(&Button::touchCancel);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

}  // namespace ui
