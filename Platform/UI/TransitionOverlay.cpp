/*
 * Plays a timed change between two still pictures on a temporary child widget of the host. run()
 * creates the overlay and an animation that moves progress_ from 0 to 1; each step repaints, and
 * paintEvent() works out the whole frame from progress_ and the kind alone. At the end the
 * callback runs, then the overlay hides and deletes itself.
 */
#include "Platform/UI/TransitionOverlay.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

namespace ui {

TransitionOverlay::TransitionOverlay(QWidget* host, const QPixmap& from, const QPixmap& to, Kind kind, QRect area)
    : QWidget(host), from_(from), to_(to), kind_(kind) {
    setGeometry(area.isNull() ? host->rect() : area);
    // Qt then leaves the background unpainted, which is why paintEvent() starts by filling the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TransitionOverlay::run(QWidget* host, const QPixmap& from, const QPixmap& to, Kind kind,
                            std::function<void()> finished, QRect area) {
    auto* overlay = new TransitionOverlay(host, from, to, kind, area);
    overlay->show();
    overlay->raise();
    // The overlay owns the animation and the host owns the overlay, so if the host is destroyed
    // midway both go with it and finished is not called.
    auto* animation = new QVariantAnimation(overlay);
    const bool flip = kind == Kind::FlipFromRight || kind == Kind::FlipFromLeft;
    animation->setDuration(flip ? kFlipMilliseconds : kSlideMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, overlay, [overlay](const QVariant& value) {
        overlay->progress_ = value.toDouble();
        overlay->update();
    });
    QObject::connect(animation, &QVariantAnimation::finished, overlay, [overlay, finished = std::move(finished)] {
        // The real screens take over before the pictures go, so no frame shows neither.
        if (finished) finished();
        overlay->hide();
        // Deferred because this runs inside a signal of the animation, which the overlay owns;
        // deleting at once would destroy the sender while it is still emitting.
        overlay->deleteLater();
    });
    animation->start();
}

void TransitionOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const double w = width();
    const double h = height();
    const double t = progress_;
    switch (kind_) {
    case Kind::SlideLeft:
        // The old picture moves at half speed and darkens as the new one passes over it: at t =
        // 0.5 and w = 320 it sits at -80 under black of alpha 45, with the new one at 160.
        painter.drawPixmap(QPointF(-w * t * 0.5, 0), from_);
        painter.fillRect(QRectF(0, 0, w, h), QColor(0, 0, 0, static_cast<int>(90 * t)));
        painter.drawPixmap(QPointF(w * (1.0 - t), 0), to_);
        break;
    case Kind::SlideRight:
        // SlideLeft played backwards: the uncovered picture starts half a width to the left and
        // brightens as the old one leaves.
        painter.drawPixmap(QPointF(-w * (1.0 - t) * 0.5, 0), to_);
        painter.fillRect(QRectF(0, 0, w, h), QColor(0, 0, 0, static_cast<int>(90 * (1.0 - t))));
        painter.drawPixmap(QPointF(w * t, 0), from_);
        break;
    case Kind::CoverVertical:
        painter.drawPixmap(QPointF(0, 0), from_);
        painter.drawPixmap(QPointF(0, h * (1.0 - t)), to_);
        break;
    case Kind::UncoverVertical:
        painter.drawPixmap(QPointF(0, 0), to_);
        painter.drawPixmap(QPointF(0, h * t), from_);
        break;
    case Kind::FlipFromRight:
    case Kind::FlipFromLeft: {
        // Turn about the vertical axis through the middle: the first half
        // shows the front turning away, the second the back turning in.
        const double direction = kind_ == Kind::FlipFromRight ? 1.0 : -1.0;
        const double angle = 180.0 * t * direction;
        const bool front = t < 0.5;
        QTransform turn;
        // QTransform applies the last call first: the middle moves to the origin, the picture
        // turns there, then moves back.
        turn.translate(w / 2, h / 2);
        // The back starts from its edge-on side so that it ends upright, not mirrored: at t = 0.25
        // the front is at 45 degrees, at t = 0.75 the back is at 135 - 180 = -45, and at t = 1 it
        // is at 0.
        turn.rotate(front ? angle : angle - 180.0 * direction, Qt::YAxis);
        turn.translate(-w / 2, -h / 2);
        painter.setTransform(turn);
        painter.drawPixmap(QPointF(0, 0), front ? from_ : to_);
        break;
    }
    }
}

}  // namespace ui
