#include "MainViewController.h"

#include "BuildSettings.h"
#include "FlipsideViewController.h"
#include "RadioListener.h"
#include "VantuneRadio.h"
#include "ui_MainView.h"

#include "AudioStreamEngine/BufferView.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/ApplicationMain.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/MainThread.h"

#include <QPointer>
#include <QTimer>

#include <ctime>

namespace {

// Process-wide, main thread only: the two once-flags, the facade and how to
// make it.
bool viewDidLoadOnce = true;     // the facade is made once per process
bool viewWillAppearOnce = true;  // the buffer display starts once per process
std::shared_ptr<RadioFacade>& facadeSlot() {
    static std::shared_ptr<RadioFacade> facade;
    return facade;
}
std::function<std::shared_ptr<RadioFacade>()>& facadeMaker() {
    static std::function<std::shared_ptr<RadioFacade>()> maker;
    return maker;
}
std::function<std::int64_t()>& testClock() {
    static std::function<std::int64_t()> now;
    return now;
}

std::int64_t nowSeconds() {
    return testClock() ? testClock()() : static_cast<std::int64_t>(std::time(nullptr));
}

QString fromEngine(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

std::shared_ptr<RadioFacade> MainViewController::processFacade() {
    return facadeSlot();
}

void MainViewController::setFacadeMaker(std::function<std::shared_ptr<RadioFacade>()> maker) {
    facadeMaker() = std::move(maker);
}

void MainViewController::setClock(std::function<std::int64_t()> now) {
    testClock() = std::move(now);
}

void MainViewController::resetProcessState() {
    viewDidLoadOnce = true;
    viewWillAppearOnce = true;
    facadeSlot().reset();
}

MainViewController::MainViewController(QWidget* parent) : ViewController(parent) {}

MainViewController::~MainViewController() {
    // No callback reaches the screen from here on, and no appearance thread
    // is left using it. The facade itself lives on with the process.
    if (listener_) listener_->detach();
    for (AppearanceThread& appearance : appearanceThreads_) appearance.thread.join();
    stopStepTimer();
    // The buttons go with the base widget, after this object: a hold they
    // end as they are hidden must not reach it.
    for (ui::Button* button : {playButton, rewButton, ffButton, infoButton})
        if (button) button->disconnect(this);
}

void MainViewController::loadView() {
    ui_ = std::make_unique<Ui::MainView>();
    ui_->setupUi(this);
    volumeView = ui_->volumeView;
    netStatusLabel = ui_->netStatusLabel;
    bufferView = ui_->bufferView;
    playButton = ui_->playButton;
    rewButton = ui_->rewButton;
    ffButton = ui_->ffButton;
    infoButton = ui_->infoButton;
    busyIcon = ui_->busyIcon;
}

void MainViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (viewDidLoadOnce) {
        viewDidLoadOnce = false;
        facadeSlot() = facadeMaker() ? facadeMaker()() : std::make_shared<VantuneRadio>();
        // The facade lives as long as the process: released only once the
        // event loop has ended, before the application object goes.
        ui::atApplicationEnd([] { facadeSlot().reset(); });
    }
    vantune = facadeSlot();
    listener_ = std::make_shared<RadioListener>(this);
}

void MainViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Threads of earlier appearances that have ended are let go here.
    appearanceThreads_.remove_if([](AppearanceThread& appearance) {
        if (!appearance.done->load()) return false;
        appearance.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    appearanceThreads_.push_back({std::thread([this, done] {
                                      startLiveStream();
                                      done->store(true);
                                  }),
                                  done});
    if (viewWillAppearOnce) {
        viewWillAppearOnce = false;
        startBufferViewThread();
    }
}

// On the appearance's own background thread.
void MainViewController::startLiveStream() {
    if (!vantune) return;
    vantune->setDelegate(listener_);
    vantune->setStreamUrl(BuildSettings::liveStreamAddress().toStdString(), false);
    ui::performOnMainThread(this, [this] { updateAudioButtons(); });
    updateStatusString();
}

void MainViewController::setStatusText(const QString& text) {
    ui::performOnMainThread(this, [this, text] { netStatusLabel->setText(text); });
}

// The engine announces each status on a thread of its own, so a status
// that has already passed may be announced after the next one (buffering
// after playing, when a burst fills the buffer at once). Its text is shown
// only while the stream is still in that status, so a late announcement
// cannot leave "Buffering..." over a stream that plays.
void MainViewController::setStatusTextFor(int status, const QString& text) {
    ui::performOnMainThread(this, [this, status, text] {
        if (vantune->getStreamStatus() == status) netStatusLabel->setText(text);
    });
}

void MainViewController::updateStatusString() {
    if (!vantune) return;
    switch (vantune->getStreamStatus()) {
    case 0: setStatusText(QStringLiteral("Press play button to listen.")); break;
    case 1: setStatusText(QStringLiteral("Connecting...")); break;
    case 2: setStatusText(QStringLiteral("Buffering...")); break;
    case 3: setStatusText(fromEngine(vantune->currTitle())); break;
    default: break;  // paused, or anything else: the label keeps its text
    }
}

void MainViewController::updateAudioButtons() {
    if (!vantune) return;
    const int status = vantune->getStreamStatus();
    if (status == 0 || status == 4) {
        setButtonToPlayImage();
        rewButton->setEnabled(false);
        ffButton->setEnabled(false);
    } else {
        setButtonToStopImage();
        rewButton->setEnabled(true);
        ffButton->setEnabled(vantune->isFastForwardAllowed(kSeekStepSeconds));
    }
}

void MainViewController::setButtonToPlayImage() {
    playButton->setImage(ui::imageNamed(QStringLiteral("32pxplay.png")), ui::ControlState::Normal);
}

void MainViewController::setButtonToStopImage() {
    playButton->setImage(ui::imageNamed(QStringLiteral("32pxpause.png")), ui::ControlState::Normal);
}

void MainViewController::playOrStop() {
    if (!vantune) return;
    const int status = vantune->getStreamStatus();
    if (status == 0 || status == 4)
        vantune->startStream();
    else
        vantune->pauseStream();  // the button never stops the stream
    updateAudioButtons();
}

// The repeat timer is made before the first step: a step can disable its
// button (fast-forward reaching the live edge), the button then ends its
// touch at once, and that ending must find the timer to stop.
void MainViewController::startStepTimer(Step step, ui::Button* button) {
    stopStepTimer();
    rewOrFFTimer = new QTimer(this);
    rewOrFFTimer->setTimerType(Qt::PreciseTimer);
    rewOrFFTimer->setInterval(kStepTimerMilliseconds);
    connect(rewOrFFTimer, &QTimer::timeout, this, [this, step, button] { takeStep(step, button); });
    rewOrFFTimer->start();
    takeStep(step, button);
}

// A disabled button is held no longer, whether or not its touch's ending
// has come: its stepping ends with it.
void MainViewController::takeStep(Step step, ui::Button* button) {
    if (button->isEnabled()) (this->*step)();
    if (!button->isEnabled()) stopStepTimer();
}

void MainViewController::stopStepTimer() {
    if (!rewOrFFTimer) return;
    rewOrFFTimer->stop();
    rewOrFFTimer->deleteLater();
    rewOrFFTimer = nullptr;
}

void MainViewController::fastForwardDown() {
    startStepTimer(&MainViewController::fastForward, ffButton);
}

void MainViewController::rewindDown() {
    startStepTimer(&MainViewController::rewind, rewButton);
}

void MainViewController::fastForwardUp() {
    stopStepTimer();
}

void MainViewController::rewindUp() {
    stopStepTimer();
}

void MainViewController::fastForward() {
    if (!vantune) return;
    vantune->fastForward(kSeekStepSeconds);
    updateAudioButtons();
}

void MainViewController::rewind() {
    if (!vantune) return;
    vantune->rewind(kSeekStepSeconds);
    updateAudioButtons();
}

void MainViewController::startBufferViewThread() {
    bufferViewTimer = new QTimer(this);
    bufferViewTimer->setInterval(kBufferDisplayMilliseconds);
    connect(bufferViewTimer, &QTimer::timeout, this, &MainViewController::bufferVisualThread);
    bufferViewTimer->start();
}

void MainViewController::stopBufferViewThread() {
    if (!bufferViewTimer) return;
    bufferViewTimer->stop();
    bufferViewTimer->deleteLater();
    bufferViewTimer = nullptr;
}

void MainViewController::bufferVisualThread() {
    if (!vantune) return;
    bufferView->setBufferSize(vantune->maxBufferSize());
    bufferView->setBufferCount(vantune->currBufferUsage());
    bufferView->setCurrBuffPtr(vantune->currBufferPlaying());
    bufferView->setBufferByteOffset(vantune->bufferByteOffset());
    ui::performOnMainThreadWaitingIfMain(bufferView, [view = bufferView] { view->update(); });
}

void MainViewController::VTNConnecting() {
    ui::performOnMainThread(this, [this] { updateAudioButtons(); });
    setStatusTextFor(1, QStringLiteral("Connecting..."));
}

void MainViewController::VTNIsBuffering() {
    setStatusTextFor(2, QStringLiteral("Buffering..."));
}

void MainViewController::VTNPlayStarted() {
    setStatusTextFor(3, fromEngine(vantune->currTitle()));
}

void MainViewController::VTNPlayStopped() {
    ui::performOnMainThread(this, [this] { updateAudioButtons(); });
    setStatusTextFor(0, QStringLiteral("Press play button to listen."));
}

void MainViewController::VTNPlayPaused() {
    ui::performOnMainThread(this, [this] { updateAudioButtons(); });
}

void MainViewController::VTNMetaChanged() {
    const std::optional<std::string> title = vantune->currTitle();
    // Counted in characters, as the title is shown.
    if (title && QString::fromStdString(*title).size() > 2) {
        const QString text = QString::fromStdString(*title);
        ui::performOnMainThreadWaitingIfMain(this, [this, text] { netStatusLabel->setText(text); });
    }
    SaveAlbumInfo(title, vantune->currUrl());
}

void MainViewController::SaveAlbumInfo(const std::optional<std::string>& title, const std::optional<std::string>&) {
    std::lock_guard<std::mutex> lock(albumMutex_);
    albumInfo = fromEngine(title);
}

QString MainViewController::savedAlbumInfo() const {
    std::lock_guard<std::mutex> lock(albumMutex_);
    return albumInfo;
}

// On the engine's worker thread.
void MainViewController::VTNNoNetworkFound() {
    const std::int64_t now = nowSeconds();
    if (prevNoNetworkWarning == 0) {
        prevNoNetworkWarning = static_cast<std::int32_t>(now);
        return;  // the first report of the process shows nothing
    }
    const float elapsed = static_cast<float>(now - prevNoNetworkWarning);
    if (elapsed < kNoNetworkGraceSeconds) return;
    if (vantune->isAudioPlaying()) return;  // audio still plays from the buffer
    vantune->stopStream();
    ui::performOnMainThreadWaitingIfMain(this, [this] { showNoNetworkAlert(); });
}

void MainViewController::showNoNetworkAlert() {
    auto* alert = new ui::AlertView(
        QStringLiteral("No Network"),
        QStringLiteral("A network connection is required.  Please verifiy your network settings and try again."),
        QStringLiteral("OK"));
    setButtonToPlayImage();
    alert->showIn(window());
}

void MainViewController::showInfo() {
    auto* controller = new FlipsideViewController(QStringLiteral("FlipsideView"));
    controller->setDelegate(this);
    controller->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentModalViewController(controller, true);
}

void MainViewController::flipsideViewControllerDidFinish(FlipsideViewController*) {
    dismissModalViewControllerAnimated(true);
}
