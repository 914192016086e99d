/*
 * Paints a bar worked out afresh from the scroll bar's value and range, so no position is stored
 * that could go stale. A change of value places and shows the strip, and a one-shot timer hides it
 * again. An event filter on the viewport keeps the strip at its right edge through resizes and
 * moves.
 */
#include "Platform/UI/ScrollIndicator.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

namespace ui {

namespace {
constexpr int stripWidth = 7;      // the indicator's strip at the right edge
constexpr qreal barWidth = 3;
constexpr qreal barInset = 2;      // from the strip's right, top and bottom
constexpr qreal shortestBar = 7;
constexpr int shownAfterStopMs = 600;
}  // namespace

ScrollIndicator::ScrollIndicator(QAbstractScrollArea* area)
    : QWidget(area), viewport_(area->viewport()), bar_(area->verticalScrollBar()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(shownAfterStopMs);
    connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    connect(bar_, &QScrollBar::valueChanged, this, &ScrollIndicator::flash);
    viewport_->installEventFilter(this);
    place();
}

QRectF ScrollIndicator::barRect() const {
    if (!bar_ || !viewport_) return {};
    const qreal track = height() - 2 * barInset;
    const qreal range = bar_->maximum() - bar_->minimum();
    if (range <= 0 || track <= 0) return {};
    const qreal visible = viewport_->height();
    // The bar takes the viewport's share of the content. Strip and viewport 200 high, range 200:
    // the track is 196 and the bar 98 long; halfway down it starts at 2 + 0.5 * 98 = 51.
    const qreal length = qBound(shortestBar, track * visible / (visible + range), track);
    const qreal position = (bar_->value() - bar_->minimum()) / range;
    return QRectF(width() - barInset - barWidth, barInset + position * (track - length), barWidth, length);
}

void ScrollIndicator::flash() {
    if (barRect().isEmpty()) return;
    place();
    raise();
    show();
    update();
    // Starting a running timer begins its interval anew, so the bar stays while values keep
    // changing.
    hideTimer_.start();
}

void ScrollIndicator::place() {
    if (!viewport_) return;
    const QRect viewport = viewport_->geometry();
    // QRect::right() is left + width - 1, hence the + 1.
    setGeometry(viewport.right() + 1 - stripWidth, viewport.top(), stripWidth, viewport.height());
}

bool ScrollIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return QWidget::eventFilter(watched, event);
}

void ScrollIndicator::paintEvent(QPaintEvent*) {
    const QRectF bar = barRect();
    if (bar.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Grey shows on the dark screens and on light ones alike.
    painter.setBrush(QColor(128, 128, 128, 200));
    painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
}

}  // namespace ui
