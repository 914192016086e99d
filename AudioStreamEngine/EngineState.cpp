// Engine state and status notifications: the engine's making and ending, the
// stored and reported status, and the hand-off of announcements to the
// listener.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include "AudioStreamEngine/reachability.h"
#include "Platform/RunLoop/RunLoop.h"

#include <chrono>
#include <cstring>

namespace {

using Notification = void (AudioStreamEngineDelegate::*)();

struct NamedNotification {
    const char* name;
    Notification fn;
};

// The listener operations by name, as notifyDelegate receives them.
constexpr NamedNotification kNotifications[] = {
    {"audioStreamConnecting", &AudioStreamEngineDelegate::audioStreamConnecting},
    {"audioStreamIsBuffering", &AudioStreamEngineDelegate::audioStreamIsBuffering},
    {"audioStreamPlayStarted", &AudioStreamEngineDelegate::audioStreamPlayStarted},
    {"audioStreamPlayStopped", &AudioStreamEngineDelegate::audioStreamPlayStopped},
    {"audioStreamPlayPaused", &AudioStreamEngineDelegate::audioStreamPlayPaused},
    {"audioStreamMetaChanged", &AudioStreamEngineDelegate::audioStreamMetaChanged},
    {"audioStreamNoNetworkFound", &AudioStreamEngineDelegate::audioStreamNoNetworkFound},
    {"audioStreamFileComplete", &AudioStreamEngineDelegate::audioStreamFileComplete},
    {"audioStreamQueueExhausted", &AudioStreamEngineDelegate::audioStreamQueueExhausted},
    {"audioStreamMissingContent", &AudioStreamEngineDelegate::audioStreamMissingContent},
    {"audioStreamBadContent", &AudioStreamEngineDelegate::audioStreamBadContent},
    {"audioStreamURLNotFound", &AudioStreamEngineDelegate::audioStreamURLNotFound},
    {"audioStreamAudioWillBeSuspended", &AudioStreamEngineDelegate::audioStreamAudioWillBeSuspended},
    {"audioStreamAudioSuspended", &AudioStreamEngineDelegate::audioStreamAudioSuspended},
    {"audioStreamAudioResumed", &AudioStreamEngineDelegate::audioStreamAudioResumed},
};

Notification notificationNamed(const char* name) {
    if (!name) return nullptr;
    for (const auto& entry : kNotifications)
        if (std::strcmp(entry.name, name) == 0) return entry.fn;
    return nullptr;
}

// The announcement of each stored status 0 to 3.
constexpr const char* kStatusNotifications[] = {
    "audioStreamPlayStopped",
    "audioStreamConnecting",
    "audioStreamIsBuffering",
    "audioStreamPlayStarted",
};

}  // namespace

AudioStreamEngine::AudioStreamEngine() : mainRunLoop(platform::RunLoop::main()) {
    // The engine owns its reachability history and outlives it, so the
    // clock may reach back into the engine.
    reachability = std::make_shared<NetReachability>([this] { return nowSeconds(); });
}

std::shared_ptr<AudioStreamEngine> AudioStreamEngine::create() {
    return std::shared_ptr<AudioStreamEngine>(new AudioStreamEngine());
}

AudioStreamEngine::~AudioStreamEngine() { shutdown(); }

// Any thread; called by the facade's destruction after stopStream, and again
// by the destructor. Each step is safe to repeat.
void AudioStreamEngine::shutdown() {
    shuttingDown = true;
    {
        std::lock_guard<std::mutex> lock(sleepMutex);
    }
    sleepWake.notify_all();
    {
        std::lock_guard<std::mutex> lock(openerMutex);
        if (currentAttempt) currentAttempt->cancelled = true;  // playlist readers stop retrying
    }

    if (worker.joinable()) {
        // A listener that ends the engine from a callback on the worker: the
        // worker holds the engine and ends by itself once it sees the flag.
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();
        else worker.join();
    }

    // The title channel and the XML feed: closed and stopped on the main
    // run loop, with their timers, before the threads are joined.
    shutdownPeriphery();

    // No output callback may arrive once the queue is gone; dispose of it
    // outside the ring lock, which its callbacks try to take.
    std::unique_ptr<platform::audio::AudioQueue> queue;
    {
        std::lock_guard<std::mutex> lock(audioAttributes.mutex);
        queue = std::move(audioAttributes.queue);
        audioAttributes.isRunning = false;
    }
    if (queue) queue->dispose(true);

    if (audioSessionInitialized.exchange(false)) platform::audio::AudioSession::shared().clearInterruptionListener();
    if (routeChangeListenerId != 0) {
        platform::audio::AudioSession::shared().removeRouteChangeListener(routeChangeListenerId);
        routeChangeListenerId = 0;
    }

    backgroundThreads.joinAll();
}

// Any thread.
int AudioStreamEngine::getStreamStatus() const { return pausePlaying ? int(Paused) : streamStatus.load(); }

// Any thread. Stores the status (a pause stores 3) and announces it on a
// thread of its own; 5 and above are stored without an announcement.
void AudioStreamEngine::setStreamStatus(unsigned s) {
    if (s == Paused) {
        streamStatus = Playing;
        notifyDelegate("audioStreamPlayPaused");
        return;
    }
    streamStatus = int(s);
    if (s < std::size(kStatusNotifications)) notifyDelegate(kStatusNotifications[s]);
}

// Any thread. Starts a thread that calls the named listener operation and
// returns without waiting for it. The thread holds the engine while it runs;
// during the engine's destruction nothing is announced.
void AudioStreamEngine::notifyDelegate(const char* name) {
    const Notification fn = notificationNamed(name);
    if (!fn) return;
    spawnWithEngine([fn](AudioStreamEngine& engine) { engine.callDelegate(fn); });
}

// Any thread. The new thread holds the engine while `work` runs and lets go
// of it before the thread's own bookkeeping ends, so an engine whose last
// owner is this thread is destroyed while the thread can still detach itself.
void AudioStreamEngine::spawnWithEngine(std::function<void(AudioStreamEngine&)> work) {
    std::shared_ptr<AudioStreamEngine> self = weak_from_this().lock();
    if (!self) return;  // the engine is being destroyed
    backgroundThreads.spawn([self = std::move(self), work = std::move(work)]() mutable {
        work(*self);
        self.reset();
    });
}

// Calls on this thread. The listener is read once, so a listener replaced
// meanwhile still receives a call that was under way.
void AudioStreamEngine::callDelegate(void (AudioStreamEngineDelegate::*fn)()) {
    if (auto current = delegate_.get()) ((*current).*fn)();
}

void AudioStreamEngine::setDelegate(std::shared_ptr<AudioStreamEngineDelegate> d) { delegate_.set(std::move(d)); }
std::shared_ptr<AudioStreamEngineDelegate> AudioStreamEngine::delegate() const { return delegate_.get(); }

std::int64_t AudioStreamEngine::nowSeconds() const {
    return secondsClock ? secondsClock() : std::int64_t(std::time(nullptr));
}

// Any thread. Sleeps for the given time, cut short at once by a shutdown.
void AudioStreamEngine::sleepSeconds(double seconds) {
    // One wait for the whole time rather than slices: a wake-up costs CPU,
    // and the worker sleeps twenty times a second while a stream plays.
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    std::unique_lock<std::mutex> lock(sleepMutex);
    sleepWake.wait_until(lock, end, [&] { return shuttingDown.load(); });
}

// Any thread.
void AudioStreamEngine::sleepUnlessStopped(double seconds, const std::function<bool()>& cutShort) {
    using Clock = std::chrono::steady_clock;
    constexpr double kSliceSeconds = 0.02;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!stop_playing && !shuttingDown && !(cutShort && cutShort())) {
        const double left = std::chrono::duration<double>(end - Clock::now()).count();
        if (left <= 0) return;
        sleepSeconds(std::min(left, kSliceSeconds));
    }
}
