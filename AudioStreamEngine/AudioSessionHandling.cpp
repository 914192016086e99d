// Audio session: interruptions and route changes. An interruption pauses a
// playing stream and resumes it when it ends; a route change pauses or starts
// the stream by fixed rules on the old and the new route names.
//
// Both callbacks arrive on the main run loop and take no lock; the commands
// they send take the ring lock where they need it.
#include "AudioStreamEngine/AudioStreamEngine.h"

using platform::audio::AudioSession;
using platform::audio::AudioSessionCategory;

namespace {

// Whole-name, case-sensitive: a headset whose route carries another name
// matches none of the rules. A route that could not be read matches nothing.
bool isRoute(const std::optional<std::string>& route, const char* name) { return route && *route == name; }

}  // namespace

// Main run loop.
void AudioStreamEngine::inInterruptionListener(std::uint32_t interruptionState) {
    if (interruptionState == platform::audio::kAudioSessionBeginInterruption) {
        callDelegate(&AudioStreamEngineDelegate::audioStreamAudioWillBeSuspended);
        interruptPlayback();
        callDelegate(&AudioStreamEngineDelegate::audioStreamAudioSuspended);
    } else if (interruptionState == platform::audio::kAudioSessionEndInterruption) {
        resumePlayback();
        callDelegate(&AudioStreamEngineDelegate::audioStreamAudioResumed);
    }
}

// Main run loop, or the thread of stopStream.
void AudioStreamEngine::interruptPlayback() {
    AudioSession::shared().setActive(false);
    wasInterrupted = true;
    wasInterruptedWhilePlaying = getStreamStatus() == Playing && !pausePlaying;
    if (!stop_playing) pauseStream();
}

// Main run loop. startStream clears the interruption flags; this does not.
void AudioStreamEngine::resumePlayback() {
    AudioSession& session = AudioSession::shared();
    session.setCategory(AudioSessionCategory::MediaPlayback);
    session.setActive(true);
    if (wasInterrupted && wasInterruptedWhilePlaying) startStream();
}

// Main run loop: a route change of the audio session.
void AudioStreamEngine::audioSessionPropListener(const platform::audio::RouteChangeReport& report) {
    // While the session stands inactive after an interruption or a stop,
    // until startStream, route changes are ignored.
    if (wasInterrupted) return;
    const std::optional<std::string>& oldRoute = report.oldRoute;
    const std::optional<std::string> newRoute = AudioSession::shared().currentRoute();

    if (isRoute(oldRoute, "Headphone")) pauseStream();
    else if (isRoute(newRoute, "Headphone")) startStream();
    else if (isRoute(newRoute, "Speaker")) pauseStream();
    else if (isRoute(newRoute, "LineOut")) startStream();
    else if (isRoute(oldRoute, "LineOut")) pauseStream();
}

// Worker thread, ring lock held (a queue is being made). One registration per
// engine, however many queues it makes, so one route change acts once. The
// listener holds the engine weakly; the engine removes it at shutdown.
void AudioStreamEngine::addRouteChangeListenerOnce() {
    if (routeChangeListenerId != 0) return;
    std::weak_ptr<AudioStreamEngine> weakEngine = weak_from_this();
    routeChangeListenerId = AudioSession::shared().addRouteChangeListener(
        [weakEngine](const platform::audio::RouteChangeReport& report) {
            if (auto engine = weakEngine.lock()) engine->audioSessionPropListener(report);
        });
}
