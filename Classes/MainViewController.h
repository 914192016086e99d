#pragma once
// The radio screen: plays the club's live stream through the process's one
// streaming facade, shows its status and title, draws the buffer ring, pauses
// and resumes with the play button, steps 10 s through the buffered audio
// while a seek button is held, and flips to the info screen. It is the
// facade's listener; the callbacks arrive on the engine's threads and hand
// every screen change to the main thread.

#include "FlipsideViewControllerDelegate.h"
#include "RadioFacade.h"

#include "Platform/UI/TextLabel.h"
#include "Platform/UI/ViewController.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <memory>
#include <thread>

class BufferView;
class QSlider;
class QTimer;
class RadioListener;

namespace ui {
class ActivityIndicatorView;
class Button;
class VolumeView;
}  // namespace ui
namespace Ui {
class MainView;
}

class MainViewController : public ui::ViewController, public FlipsideViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr unsigned kSeekStepSeconds = 10;
    static constexpr int kStepTimerMilliseconds = 300;
    // The single-precision 0.2 widened to double, in whole milliseconds.
    static constexpr int kBufferDisplayMilliseconds = 200;
    static constexpr float kNoNetworkGraceSeconds = 2.0f;

    explicit MainViewController(QWidget* parent = nullptr);
    ~MainViewController() override;

    void viewWillAppear(bool animated) override;

    // The listener callbacks the screen implements (any thread).
    void VTNConnecting();
    void VTNIsBuffering();
    void VTNPlayStarted();
    void VTNPlayStopped();
    void VTNPlayPaused();
    void VTNMetaChanged();
    void VTNNoNetworkFound();

    void flipsideViewControllerDidFinish(FlipsideViewController* controller) override;

    // Main thread.
    void updateAudioButtons();
    void setButtonToPlayImage();
    void setButtonToStopImage();
    void fastForward();
    void rewind();
    void startBufferViewThread();
    void stopBufferViewThread();
    void bufferVisualThread();
    void showNoNetworkAlert();
    // Any thread: reads the status and hands the label to the main thread.
    void updateStatusString();
    void SaveAlbumInfo(const std::optional<std::string>& title, const std::optional<std::string>& url);

    // What the screen shows, for whoever looks (tests, accessibility).
    ui::TextLabel* statusLabel() const { return netStatusLabel; }
    ui::Button* playControl() const { return playButton; }
    ui::Button* rewindControl() const { return rewButton; }
    ui::Button* fastForwardControl() const { return ffButton; }
    ui::Button* infoControl() const { return infoButton; }
    BufferView* bufferDisplay() const { return bufferView; }
    bool isStepTimerRunning() const { return rewOrFFTimer != nullptr; }
    bool isBufferDisplayRunning() const { return bufferViewTimer != nullptr; }
    QString savedAlbumInfo() const;

    // The process's facade, made by the first screen to load its view: a
    // real VantuneRadio unless a test has set another maker. Kept until the
    // application ends.
    static std::shared_ptr<RadioFacade> processFacade();
    static void setFacadeMaker(std::function<std::shared_ptr<RadioFacade>()> maker);
    // Seconds since the epoch, for the no-network rule.
    static void setClock(std::function<std::int64_t()> clock);
    // Back to the state of a new process: both once-flags set, no facade.
    static void resetProcessState();

public slots:
    void playOrStop();
    void fastForwardDown();
    void rewindDown();
    void fastForwardUp();
    void rewindUp();
    void showInfo();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void startLiveStream();  // on its own background thread
    using Step = void (MainViewController::*)();
    void startStepTimer(Step step, ui::Button* button);
    void takeStep(Step step, ui::Button* button);
    void stopStepTimer();
    void setStatusText(const QString& text);  // any thread; no wait
    void setStatusTextFor(int status, const QString& text);  // any thread; shown while the status holds

    std::unique_ptr<Ui::MainView> ui_;
    std::shared_ptr<RadioFacade> vantune;
    std::shared_ptr<RadioListener> listener_;

    // Outlets of the interface file.
    ui::VolumeView* volumeView = nullptr;
    QSlider* volumeViewSlider = nullptr;  // no operation sets or reads it
    ui::TextLabel* netStatusLabel = nullptr;
    BufferView* bufferView = nullptr;
    ui::Button* playButton = nullptr;
    ui::Button* rewButton = nullptr;
    ui::Button* ffButton = nullptr;
    ui::Button* infoButton = nullptr;
    ui::ActivityIndicatorView* busyIcon = nullptr;

    // Main thread only.
    QTimer* bufferViewTimer = nullptr;
    QTimer* rewOrFFTimer = nullptr;

    // Read and written only by VTNNoNetworkFound, on the engine's one worker thread.
    std::int32_t prevNoNetworkWarning = 0;
    QString albumURL;  // no operation sets or reads it
    // Written by VTNMetaChanged (worker, audio or main thread), read by tests.
    mutable std::mutex albumMutex_;
    QString albumInfo;  // guarded by albumMutex_

    // The appearance threads; joined when the screen goes (main thread only).
    struct AppearanceThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<AppearanceThread> appearanceThreads_;
};
