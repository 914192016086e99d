/*
 * Passes calls down to one process-wide AudioStreamEngine and notifications back up to the
 * application's listener. The constructor fills the file-level engine pointer, which the
 * forwarders dereference without a check, so they need a living Vantune; the destructor empties
 * it. Notifications take the opposite path: the engine calls the Relay, which looks up the current
 * listener and calls its matching VTN method. The listener is kept in the Relay, so setDelegate()
 * and delegate() work without the engine.
 */
#include "Vantune/Vantune.h"

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/LockedValue.h"

namespace {

// The process's one engine. Every forwarder reads it.
std::shared_ptr<AudioStreamEngine> audioStreamEngine;

}  // namespace

// The facade as the engine's listener: relays each notification to the
// callback of the same stem on the facade's own listener, read anew for each
// relay, on the thread of the notification.
class Vantune::Relay final : public AudioStreamEngineDelegate {
public:
    // Written through Vantune::setDelegate() and read by relay(), possibly on different threads,
    // hence the LockedValue. It stays empty until the application sets a listener, and
    // notifications arriving before that are dropped.
    LockedValue<std::shared_ptr<VantuneDelegate>> listener;

    // These overrides pass just a member pointer, so the listener lookup and its null check stay
    // in one place, relay().
    void audioStreamConnecting() override { relay(&VantuneDelegate::VTNConnecting); }
    void audioStreamIsBuffering() override { relay(&VantuneDelegate::VTNIsBuffering); }
    void audioStreamPlayStarted() override { relay(&VantuneDelegate::VTNPlayStarted); }
    void audioStreamPlayStopped() override { relay(&VantuneDelegate::VTNPlayStopped); }
    void audioStreamPlayPaused() override { relay(&VantuneDelegate::VTNPlayPaused); }
    void audioStreamMetaChanged() override { relay(&VantuneDelegate::VTNMetaChanged); }
    void audioStreamNoNetworkFound() override { relay(&VantuneDelegate::VTNNoNetworkFound); }
    void audioStreamFileComplete() override { relay(&VantuneDelegate::VTNFileComplete); }
    void audioStreamQueueExhausted() override { relay(&VantuneDelegate::VTNQueueExhausted); }
    void audioStreamMissingContent() override { relay(&VantuneDelegate::VTNMissingContent); }
    void audioStreamBadContent() override { relay(&VantuneDelegate::VTNBadContent); }
    void audioStreamURLNotFound() override { relay(&VantuneDelegate::VTNURLNotFound); }
    void audioStreamAudioWillBeSuspended() override { relay(&VantuneDelegate::VTNAudioWillBeSuspended); }
    void audioStreamAudioSuspended() override { relay(&VantuneDelegate::VTNAudioSuspended); }
    void audioStreamAudioResumed() override { relay(&VantuneDelegate::VTNAudioResumed); }

private:
    void relay(void (VantuneDelegate::*callback)()) {
        // current is a shared_ptr of its own, so the listener stays alive until the callback
        // returns, even if setDelegate() replaces it meanwhile. A replaced listener can therefore
        // still be finishing a call. The member pointer dispatches virtually, so the application's
        // override runs.
        if (auto current = listener.get()) ((*current).*callback)();
    }
};

Vantune::Vantune() : relay_(std::make_shared<Relay>()) {
    audioStreamEngine = AudioStreamEngine::create();
    // Attached before the worker starts, so that a notification from its very first steps already
    // finds the relay.
    audioStreamEngine->setDelegate(relay_);
    audioStreamEngine->beginThread();
}

Vantune::~Vantune() {
    if (!audioStreamEngine) return;
    // relay_ is a member and outlives this body, so notifications raised while the engine stops
    // and shuts down can still be relayed. The pointer is released last because both calls go
    // through it.
    audioStreamEngine->stopStream();
    audioStreamEngine->shutdown();
    audioStreamEngine.reset();
}

std::string Vantune::version() { return "1.11"; }

// Passing null silences the notifications while the engine runs on undisturbed.
void Vantune::setDelegate(std::shared_ptr<VantuneDelegate> delegate) { relay_->listener.set(std::move(delegate)); }
std::shared_ptr<VantuneDelegate> Vantune::delegate() const { return relay_->listener.get(); }

void Vantune::setXmlDelay(double seconds) { audioStreamEngine->setXmlDelay(seconds); }
void Vantune::setStationTimeZone(std::optional<std::string> zone) { audioStreamEngine->setStationTimeZone(std::move(zone)); }
void Vantune::setDataTimeout(unsigned seconds) { audioStreamEngine->setDataTimeout(seconds); }
void Vantune::setUserAgent(std::optional<std::string> userAgent) { audioStreamEngine->setUserAgent(std::move(userAgent)); }
std::optional<std::string> Vantune::artist() { return audioStreamEngine->artist(); }
std::optional<std::string> Vantune::titleWithoutArtist() { return audioStreamEngine->titleWithoutArtist(); }
void Vantune::endXMLMeta() { audioStreamEngine->endXMLMeta(); }
void Vantune::beginXMLMeta() { audioStreamEngine->beginXMLMeta(); }
void Vantune::setXMLMetaURL(std::optional<std::string> url) { audioStreamEngine->setXMLMetaURL(std::move(url)); }
std::optional<std::string> Vantune::genre() { return audioStreamEngine->genre.get(); }
// The facade makes no copy of the text behind this pointer; copy it if it has to outlast the
// Vantune.
const char* Vantune::streamFormat() { return audioStreamEngine->streamFormat(); }
int Vantune::bitRate() { return audioStreamEngine->bitRate(); }
unsigned Vantune::bufferWaitTime() { return audioStreamEngine->bufferWaitTime(); }
unsigned Vantune::filePlayTime() { return audioStreamEngine->filePlayTime(); }
unsigned Vantune::bufferByteOffset() { return audioStreamEngine->bufferByteOffset(); }
unsigned Vantune::timeShift() { return audioStreamEngine->timeShift(); }
unsigned Vantune::maxBufferUsageInSeconds() { return audioStreamEngine->maxBufferUsageInSeconds(); }
unsigned Vantune::currBufferUsageInSeconds() { return audioStreamEngine->currBufferUsageInSeconds(); }
unsigned Vantune::currBufferPlaying() { return audioStreamEngine->currBufferPlaying(); }
unsigned Vantune::currBufferUsage() { return audioStreamEngine->currBufferUsage(); }
unsigned Vantune::maxBufferSize() { return audioStreamEngine->maxBufferSize(); }
bool Vantune::isRewindAllowed(unsigned seconds) { return audioStreamEngine->isRewindAllowed(seconds); }
bool Vantune::isFastForwardAllowed(unsigned seconds) { return audioStreamEngine->isFastForwardAllowed(seconds); }
void Vantune::fastForward(unsigned seconds) { audioStreamEngine->fastForward(seconds); }
void Vantune::rewind(unsigned seconds) { audioStreamEngine->rewind(seconds); }
bool Vantune::isAudioPlaying() { return audioStreamEngine->isAudioPlaying(); }
int Vantune::getStreamStatus() { return audioStreamEngine->getStreamStatus(); }
void Vantune::startStream() { audioStreamEngine->startStream(); }
void Vantune::pauseStream() { audioStreamEngine->pauseStream(); }
void Vantune::stopStream() { audioStreamEngine->stopStream(); }
void Vantune::setStreamURlWithOutRestart(std::optional<std::string> url) { audioStreamEngine->setStreamURlWithOutRestart(std::move(url)); }
void Vantune::setStreamUrl(std::optional<std::string> url, bool isFile) { audioStreamEngine->setStreamUrl(std::move(url), isFile); }
void Vantune::setBufferWaitTime(unsigned seconds) { audioStreamEngine->setBufferWaitTime(seconds); }
// Unlike the method calls around it, this reads a data member of the engine, as
// throttledFileLengthInSeconds() does, so the answer holds for the moment of the call.
bool Vantune::isFileSeekAllowed() { return audioStreamEngine->isFileSeekAllowed; }
unsigned Vantune::throttledFileLengthInSeconds() { return audioStreamEngine->throttledFileLengthInSeconds; }
std::optional<std::string> Vantune::currUrl() { return audioStreamEngine->currUrlValue(); }
std::optional<std::string> Vantune::currTitle() { return audioStreamEngine->currTitleValue(); }
std::optional<std::string> Vantune::currStream() { return audioStreamEngine->curr_stream.get(); }
// Both pointers go on without a length, so the room behind them is the caller's responsibility.
void Vantune::getAudioLevels(float* levels, float* peakLevels) { audioStreamEngine->getAudioLevels(levels, peakLevels); }
void Vantune::enableLevelMetering() { audioStreamEngine->enableLevelMetering(); }
