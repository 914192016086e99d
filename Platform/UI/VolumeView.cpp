#include "Platform/UI/VolumeView.h"

#include "Platform/UI/MainThread.h"

#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// Room beside the slider for the speakers.
constexpr int kQuietSpeakerWidth = 20;
constexpr int kLoudSpeakerWidth = 26;

// The handheld's volume slider on a dark background: the part below the
// thumb white, the rest a light translucent track, a round white thumb with
// a soft rim. Dimmed when disabled; the lit part greys when muted.
const char* const kSliderStyle = R"(
QSlider { background: transparent; }
QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(255, 255, 255, 70); }
QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: #f4f4f4; }
QSlider::add-page:horizontal { height: 4px; border-radius: 2px; background: rgba(255, 255, 255, 70); }
QSlider::handle:horizontal {
  width: 20px; height: 20px; margin: -8px 0; border-radius: 10px;
  border: 1px solid rgba(0, 0, 0, 90);
  background: qradialgradient(cx: 0.5, cy: 0.4, radius: 0.6, fx: 0.5, fy: 0.3,
                              stop: 0 #ffffff, stop: 0.8 #f2f2f2, stop: 1 #d6d6d6);
}
QSlider[muted="true"]::sub-page:horizontal { background: rgba(255, 255, 255, 120); }
QSlider::sub-page:horizontal:disabled { background: rgba(255, 255, 255, 60); }
QSlider::add-page:horizontal:disabled { background: rgba(255, 255, 255, 35); }
QSlider::handle:horizontal:disabled { border: 1px solid rgba(0, 0, 0, 60); background: #7c7c7c; }
)";

// A speaker facing right, its back edge at x, centred on y; with `waves`
// sound arcs in front of it.
void drawSpeaker(QPainter& painter, qreal x, qreal y, int waves, const QColor& colour) {
    QPainterPath body;
    body.moveTo(x, y - 2.5);
    body.lineTo(x + 3.5, y - 2.5);
    body.lineTo(x + 8, y - 6.5);
    body.lineTo(x + 8, y + 6.5);
    body.lineTo(x + 3.5, y + 2.5);
    body.lineTo(x, y + 2.5);
    body.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(body);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
    for (int wave = 1; wave <= waves; ++wave) {
        const qreal radius = 3.0 * wave;
        painter.drawArc(QRectF(x + 8 - radius, y - radius, 2 * radius, 2 * radius), -45 * 16, 90 * 16);
    }
}

}  // namespace

QString VolumeView::noServerText() { return tr("No sound server: the volume cannot be changed here."); }

QString VolumeView::noOutputText() { return tr("The sound server has no output: the volume cannot be changed here."); }

VolumeView::VolumeView(QWidget* parent)
    : QWidget(parent), slider_(new QSlider(Qt::Horizontal, this)), sendTimer_(new QTimer(this)) {
    slider_->setRange(0, kSteps);
    slider_->setSingleStep(2);
    slider_->setPageStep(10);
    slider_->setStyleSheet(QString::fromLatin1(kSliderStyle));
    slider_->setAttribute(Qt::WA_Hover);
    sendTimer_->setSingleShot(true);
    sendTimer_->setInterval(kSendIntervalMs);
    connect(slider_, &QSlider::valueChanged, this, &VolumeView::userMoved);
    connect(slider_, &QSlider::sliderReleased, this, &VolumeView::showLatest);
    connect(sendTimer_, &QTimer::timeout, this, &VolumeView::sendTimerFired);

    // Until a server answers, the control is off and says why.
    setEnabled(false);
    setToolTip(noServerText());
    slider_->setToolTip(noServerText());

    // Pulse thread: one "look again" waits at most. The view outlives that
    // thread, so `this` is valid here.
    volume_ = std::make_unique<SystemVolume>([this](const SystemVolumeState&) {
        if (!lookQueued_.exchange(true)) performOnMainThread(this, [this] { lookAgain(); });
    });
}

VolumeView::~VolumeView() {
    // Ends the pulse thread first: no report runs while the view goes.
    volume_.reset();
}

void VolumeView::setSpeakersShown(bool shown) {
    speakersShown_ = shown;
    placeSlider();
    update();
}

void VolumeView::resizeEvent(QResizeEvent*) { placeSlider(); }

void VolumeView::placeSlider() {
    const int left = speakersShown_ ? kQuietSpeakerWidth : 0;
    const int right = speakersShown_ ? kLoudSpeakerWidth : 0;
    slider_->setGeometry(left, 0, std::max(0, width() - left - right), height());
}

void VolumeView::userMoved(int value) {
    if (showingReport_) return;  // the server's own value: nothing to send back
    valueToSend_ = value;
    if (sendTimer_->isActive()) {
        sendDue_ = true;
        return;
    }
    send();
}

void VolumeView::sendTimerFired() {
    if (std::exchange(sendDue_, false)) return send();
    showLatest();
}

void VolumeView::send() {
    const double fraction = double(valueToSend_) / kSteps;
    lastRequest_ = volume_->setVolume(fraction);
    sendTimer_->start();
    emit volumeSent(fraction);
}

void VolumeView::lookAgain() {
    lookQueued_.store(false);
    latest_ = volume_->state();
    setEnabled(latest_.hasOutput);
    const QString why = latest_.hasOutput ? QString() : latest_.serverAnswers ? noOutputText() : noServerText();
    setToolTip(why);
    slider_->setToolTip(why);
    if (slider_->property("muted").toBool() != latest_.muted) {
        slider_->setProperty("muted", latest_.muted);
        slider_->style()->unpolish(slider_);
        slider_->style()->polish(slider_);
        slider_->update();
    }
    showLatest();
}

void VolumeView::showLatest() {
    // The user's own value stands while the thumb is held, while a send is
    // due, and until the server reports having taken it.
    if (!latest_.hasOutput || slider_->isSliderDown() || sendDue_ || latest_.appliedRequest < lastRequest_) return;
    // Signals still go out, for whoever follows the slider.
    showingReport_ = true;
    slider_->setValue(int(std::lround(latest_.volume * kSteps)));
    showingReport_ = false;
}

void VolumeView::paintEvent(QPaintEvent*) {
    if (!speakersShown_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = isEnabled() ? QColor(255, 255, 255, 215) : QColor(255, 255, 255, 80);
    const qreal middle = height() / 2.0;
    drawSpeaker(painter, 3, middle, 0, colour);
    drawSpeaker(painter, width() - kLoudSpeakerWidth + 6, middle, 2, colour);
}

}  // namespace ui
