// Worker thread and playback commands. The worker does all the streaming:
// it connects when asked, runs the read loop, reconnects a live stream the
// moment its connection ends (after a short wait that grows while no server
// answers at all, or only as full), plays out the rest of a finished file
// and moves on to the next playlist entry. The commands only set flags that
// the worker acts on at its next pass.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include "AudioStreamEngine/reachability.h"

#include <chrono>

namespace {

constexpr double kPollSeconds = 0.1;          // the worker's idle pass and opener checks
constexpr double kPlayOutQueueSeconds = 0.1;  // while the queue plays during a play-out
constexpr double kPlayOutSlotSeconds = 0.5;   // after handing one slot over during a play-out
constexpr std::uint32_t kEndOfFileMargin = 5000;
constexpr int kStopChecks = 200;  // waits for status 0 after a stop

}  // namespace

// Any thread. Starts the worker once; the worker holds the engine for as
// long as it runs, so it never runs on a destroyed one.
void AudioStreamEngine::beginThread() {
    if (threadStarted.exchange(true)) return;
    worker = std::thread([self = shared_from_this()]() mutable {
        self->myThreadMainRoutine();
        self.reset();  // may end the engine, which then detaches this thread
    });
}

// The worker thread's body, until shutdown.
void AudioStreamEngine::myThreadMainRoutine() {
    platform::audio::AudioSession::shared().initialize([weak = weak_from_this()](std::uint32_t interruptionState) {
        if (auto engine = weak.lock()) engine->inInterruptionListener(interruptionState);
    });
    audioSessionInitialized = true;

    while (!shuttingDown) {
        tryToRestart = true;
        std::optional<std::string> lastAttempt;  // the address of this pass's last attempt
        reconnectBackoff.reset();

        while (!stop_playing && curr_stream.get() && !shuttingDown) {
            bool playOut = !tryToRestart;
            if (tryToRestart) {
                const std::optional<std::string> address = curr_stream.get();
                if (address != lastAttempt) reconnectBackoff.reset();  // another server
                lastAttempt = address;
                const bool answered = connectOnce(lastAttempt);
                checkFileEnd();
                playOut = !tryToRestart;
                if (answered) reconnectBackoff.reset();
                else if (tryToRestart && !stop_playing) waitBeforeNextAttempt(lastAttempt);
            }
            if (playOut) playOutStep();

            if (stop_playing) {
                reconnectBackoff.reset();
                const std::optional<std::string> current = curr_stream.get();
                if (current && current != lastAttempt) {
                    stop_playing = false;  // a new address: the next pass connects to it
                } else {
                    setStreamStatus(Stopped);
                    liveAddressAnswered.reset();
                    if (!tryToRestart) callDelegate(&AudioStreamEngineDelegate::audioStreamFileComplete);
                }
                if (audioAttributes.hasMoreStreams && !tryToRestart) {
                    // The playlist reader hands out its next entry.
                    stop_playing = false;
                    tryToRestart = true;
                }
            }
        }

        { std::lock_guard<std::mutex> lock(audioAttributes.mutex); }  // a waiter is either waiting or sees the change
        audioAttributes.cond.notify_all();
        sleepSeconds(kPollSeconds);
    }
}

// Worker thread: one connection attempt, from Connecting to the end of its
// read loop and the reachability test.
bool AudioStreamEngine::connectOnce(const std::optional<std::string>& address) {
    setStreamStatus(Connecting);
    connectionAnswered = false;

    auto attempt = std::make_shared<OpenAttempt>();
    attempt->id = nextAttemptId++;
    {
        std::lock_guard<std::mutex> lock(openerMutex);
        currentAttempt = attempt;
        initStreamDone = false;
    }
    spawnWithEngine([address, attempt](AudioStreamEngine& engine) { engine.init_read_stream(address, attempt); });

    const auto waitStart = std::chrono::steady_clock::now();
    while (!initStreamDone && !stop_playing && !shuttingDown &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count() < openerWaitSeconds) {
        sleepSeconds(kPollSeconds);
    }
    attempt->cancelled = true;  // the playlist readers stop retrying; the opener is not waited for

    bool haveStream = false;
    {
        std::lock_guard<std::mutex> lock(openerMutex);
        if (!initStreamDone) currentAttempt.reset();  // abandoned: a late opener closes what it makes
        haveStream = initStreamDone && readStream;
    }
    if (haveStream) doStream();

    if (reachability && reachability->isNetReachable("0.0.0.0") == 0)
        callDelegate(&AudioStreamEngineDelegate::audioStreamNoNetworkFound);
    return connectionAnswered;
}

// Worker thread, after an attempt that no server answered, or one answered
// as full (503). A live stream otherwise reconnects at once; against a
// server that is down or full that would mean several attempts a second for
// as long as it is.
void AudioStreamEngine::waitBeforeNextAttempt(const std::optional<std::string>& address) {
    const double seconds = reconnectBackoff.nextWaitSeconds();
    sleepUnlessStopped(seconds, [&] { return curr_stream.get() != address; });
}

// Worker thread. A file read to its end (within a margin): connect again for
// the range of the current play time while more than 10 s remain, else the
// download is complete once more than 5 s have played (at once for a short
// file), unless a restart at a play time is under way.
void AudioStreamEngine::checkFileEnd() {
    const auto length = std::uint32_t(audioAttributes.contentLength.load());
    if (!isFileDownload || length == 0) return;
    const std::uint32_t readTo = std::uint32_t(audioAttributes.bytesRead.load()) +
                                 std::uint32_t(audioAttributes.rangeStart.load()) + kEndOfFileMargin;
    if (readTo < length) return;

    const int played = audioAttributes.playTime;
    const unsigned fileSeconds = throttledFileLengthInSeconds;
    if (std::uint32_t(played) + 10u < fileSeconds) tryToRestart = true;
    else if (!seekPending && (played > 5 || fileSeconds <= 10)) tryToRestart = false;
}

// Worker thread: one step of playing out a file that has been read whole.
void AudioStreamEngine::playOutStep() {
    auto& a = audioAttributes;
    if (a.isRunning && a.enqueuedCount != 0) {
        calculatePlayTime();
        sleepSeconds(kPlayOutQueueSeconds);
    } else if (a.playIndex == a.fillIndex) {
        a.playTime = 0;
        a.lastPlayTimeUpdate = 0;
        softReset();
    } else {
        {
            std::lock_guard<std::mutex> lock(a.mutex);
            enQueueOneBuffer();
        }
        sleepSeconds(kPlayOutSlotSeconds);
    }
}

// Any thread. Starts the set address, or resumes a pause on this thread.
void AudioStreamEngine::startStream() {
    if (wasInterrupted) {
        auto& session = platform::audio::AudioSession::shared();
        session.setCategory(platform::audio::AudioSessionCategory::MediaPlayback);
        session.setActive(true);
        wasInterrupted = false;
    }
    wasInterruptedWhilePlaying = false;
    stop_playing = false;

    if (pausePlaying) {
        {
            std::lock_guard<std::mutex> lock(audioAttributes.mutex);
            if (audioAttributes.queue) audioAttributes.queue->start();
        }
        pausePlaying = false;
        pauseStartTime = 0;
        callDelegate(&AudioStreamEngineDelegate::audioStreamPlayStarted);
    } else {
        tryToRestart = true;  // an idle worker connects; a running connection goes on
        pausePlaying = false;
        pauseStartTime = 0;
    }
}

// Any thread. Pauses by the stored status and announces on this thread.
void AudioStreamEngine::pauseStream() {
    const int stored = streamStatus;
    if (stored != Connecting && stored != Buffering && stored != Playing) return;
    pauseStartTime = int(nowSeconds());
    pausePlaying = true;
    if (stored == Playing) {
        std::lock_guard<std::mutex> lock(audioAttributes.mutex);
        if (audioAttributes.queue) audioAttributes.queue->pause();
    }
    // While connecting or buffering the queue goes on with what it holds;
    // nothing more is handed to it while paused.
    callDelegate(&AudioStreamEngineDelegate::audioStreamPlayPaused);
}

// Any thread. The connection ends at the read loop's next turn.
void AudioStreamEngine::stopStream() {
    stop_playing = true;
    pausePlaying = false;
    interruptPlayback();
    closeAudiocastChannelAsync();  // no title of this stream may reach the next
}

// Any thread (not the worker: it waits for the worker to stop).
void AudioStreamEngine::setStreamUrl(std::optional<std::string> url, bool isFile) {
    if (!threadStarted) beginThread();
    if (!url) {
        curr_stream.set(std::nullopt);  // a running connection goes on until it ends
        return;
    }

    const bool changed = curr_stream.get() != url;
    if (changed) {
        audioAttributes.bitRate = 0;
        isMP4File = false;
        dontClearHeaderInfo = false;
        if (!isFile) {
            audioAttributes.contentLength = 0;
            audioAttributes.bytesPerSecond = 0.0f;
        }
        currTitle.set(std::nullopt);
        currUrl.set(std::nullopt);
        closeAudiocastChannelAsync();  // the old server's titles end with its address
    }

    if (getStreamStatus() == Stopped || !changed) {
        if (changed) audioAttributes.playTime = 0;
        curr_stream.set(std::move(url));
        isFileDownload = isFile;
        return;  // an idle worker connects to it by itself
    }

    stopStream();
    for (int i = 0; i < kStopChecks && getStreamStatus() != Stopped; ++i) sleepSeconds(0.01);
    curr_stream.set(std::move(url));
    audioAttributes.playTime = 0;
    isFileDownload = isFile;
    startStream();
}

// Any thread. The next connection attempt uses the new address.
void AudioStreamEngine::setStreamURlWithOutRestart(std::optional<std::string> url) { curr_stream.set(std::move(url)); }

// The parser stays open for the next connection of an MP4 file whose header
// was read; otherwise it is closed. Called with the ring lock held.
static void closeParserUnlessMP4Kept(AudioStreamEngine& engine) {
    if (engine.isMP4File && engine.hasMP4Header) engine.dontClearHeaderInfo = true;
    else engine.audioAttributes.parser.reset();
}

// Worker thread: the play-out of a finished file has handed out every slot.
void AudioStreamEngine::softReset() {
    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    started = false;
    stop_playing = true;
    audioAttributes.filledCount = 0;
    closeParserUnlessMP4Kept(*this);
    if (audioAttributes.queue) audioAttributes.queue->stop(false);  // after what it holds
    streamStatus = Stopped;  // silently: the worker announces the stop
}

// Worker thread: ends a stream at once.
void AudioStreamEngine::Reset() {
    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    started = false;
    stop_playing = true;
    streamStatus = Stopped;  // silently: the worker announces the stop
    audioAttributes.filledCount = 0;
    closeParserUnlessMP4Kept(*this);
    if (audioAttributes.queue) audioAttributes.queue->stop(true);
    audioAttributes.isRunning = false;
    audioAttributes.cond.notify_all();
}

// Main thread (rewind and fast-forward): restarts the current file at a
// play time. Holds the ring lock throughout, except while it waits.
void AudioStreamEngine::playFileAt(int seconds) {
    auto& a = audioAttributes;
    std::unique_lock<std::mutex> lock(a.mutex);
    alreadyHereDone.wait(lock, [this] { return !alreadyHere; });
    alreadyHere = true;

    seekPending = true;
    stopStream();
    // The idle worker signals every 0.1 s; the timed wait bounds it even so.
    for (int i = 0; i < kStopChecks && getStreamStatus() != Stopped; ++i)
        a.cond.wait_for(lock, std::chrono::milliseconds(100));

    started = false;
    a.fillIndex = 0;
    a.enqueuedCount = 0;
    a.playIndex = 0;
    a.filledCount = 0;
    for (RingSlot& slot : a.slots) {
        slot.filled = false;
        slot.enqueued = false;
        slot.played = false;
        slot.bytesFilled = 0;
        slot.packetsFilled = 0;
    }
    a.playTime = seconds < 0 ? 0 : seconds;
    dontClearHeaderInfo = seconds > 0 || (isMP4File && hasMP4Header);

    tryToRestart = true;
    // A pause that slipped in while waiting must not send startStream down
    // its resume path, which takes the ring lock this thread holds.
    pausePlaying = false;
    startStream();

    alreadyHere = false;
    lock.unlock();
    alreadyHereDone.notify_all();
}

// Worker thread (read loop and play-out). Paused time and time while the
// queue does not run are not counted.
void AudioStreamEngine::calculatePlayTime() {
    const auto now = std::int32_t(nowSeconds());
    auto& a = audioAttributes;
    if (!pausePlaying && a.isRunning && a.lastPlayTimeUpdate != 0) a.playTime += now - a.lastPlayTimeUpdate;
    a.lastPlayTimeUpdate = now;
}
