#pragma once
// The system volume control: a slider bound to the volume of the sound
// server's default output, following changes made elsewhere. Without a
// sound server it is disabled and says why in its tooltip. Drawn for a dark
// background: a light track and a round white thumb; a speaker at each end
// when speakersShown (off by default: the radio screen's artwork carries
// them beside the control).
//
// Main thread only. The sound server's reports arrive on the pulse thread
// (SystemVolume) and are handed to the main thread as a bare "look again"
// (at most one waiting), with this view as the context object; the view
// then reads the latest state under SystemVolume's lock. The destructor
// ends the pulse thread before anything else of the view goes, and a look
// still waiting is dropped with the view.

#include "Platform/UI/SystemVolume.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QSlider;
class QTimer;

namespace ui {

class VolumeView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool speakersShown READ speakersShown WRITE setSpeakersShown)
public:
    // The slider's steps: whole percent of the normal volume.
    static constexpr int kSteps = 100;
    // While the slider moves, a volume goes to the server at most this often.
    static constexpr int kSendIntervalMs = 50;

    explicit VolumeView(QWidget* parent = nullptr);
    ~VolumeView() override;

    QSlider* slider() const { return slider_; }

    bool speakersShown() const { return speakersShown_; }
    void setSpeakersShown(bool shown);

    // The tooltips of the disabled control.
    static QString noServerText();
    static QString noOutputText();

    QSize sizeHint() const override { return QSize(260, 24); }

signals:
    // A volume (0..1) was handed to the sound server.
    void volumeSent(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void userMoved(int value);
    void sendTimerFired();
    void send();
    // Takes the latest report: enabled state, tooltip, and the slider's
    // position unless the user's own value is still on its way.
    void lookAgain();
    void showLatest();

    void placeSlider();

    QSlider* slider_;
    QTimer* sendTimer_;
    bool speakersShown_ = false;     // runs for kSendIntervalMs after each send
    bool sendDue_ = false;  // the slider moved since the last send
    bool showingReport_ = false;  // the slider is being set to a reported value
    int valueToSend_ = 0;
    std::uint64_t lastRequest_ = 0;  // the number of our last setVolume()
    SystemVolumeState latest_;       // the last report taken
    // A "look again" waits for the main thread (set on the pulse thread,
    // cleared on the main thread before it looks).
    std::atomic<bool> lookQueued_{false};
    std::unique_ptr<SystemVolume> volume_;  // made last, ended first
};

}  // namespace ui
