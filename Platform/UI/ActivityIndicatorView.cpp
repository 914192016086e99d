/*
 * Draws a ring of fading spokes whose brightest one moves on a place at each timer tick. The
 * timer's active state doubles as the animating flag. A tick only advances step_ and requests a
 * repaint; paintEvent works out the shades from step_.
 */
#include "Platform/UI/ActivityIndicatorView.h"

#include <QPainter>
#include <QTimer>

namespace ui {

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMilliseconds = 80;
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    timer_->setInterval(kStepMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
    setVisible(false);
}

void ActivityIndicatorView::startAnimating() {
    // Starting an active QTimer again restarts its interval, so repeated calls could hold back the
    // next step.
    if (!timer_->isActive()) timer_->start();
    setVisible(true);
}

void ActivityIndicatorView::stopAnimating() {
    timer_->stop();
    if (hidesWhenStopped_) setVisible(false);
}

bool ActivityIndicatorView::isAnimating() const {
    return timer_->isActive();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // While spinning, only the flag changes; stopAnimating applies it later.
    if (!isAnimating()) setVisible(!hides);
}

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal inner = side * 0.22;
    const qreal outer = side * 0.46;
    QPen pen(color_, side * 0.09, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Adding kSpokes keeps the remainder from going negative: with step_ 2, spoke 11 gets age
        // (2 - 11 + 12) % 12 = 3, hence alpha 0.8.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor shade = color_;
        shade.setAlphaF(1.0 - 0.8 * age / kSpokes);
        pen.setColor(shade);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}

}  // namespace ui
