// Buffer figures, time shift, rewind and fast-forward. The played audio stays
// in the ring until the fill position comes around again: within that window
// the listener can step back and forward again, up to 15 s short of the
// newest audio. A file download that steps out of the ring is requested again
// at the new time.
//
// Conversions, as everywhere in the figures: integers become 32-bit floats,
// sums and products are 32-bit floats, and floats become integers by
// saturating truncation (FloatToInteger.h).
//
// The figures are read from any thread without the ring lock and may combine
// counters from slightly different moments. rewind and fastForward run on the
// caller's thread and take the ring lock only to move the play position.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/FloatToInteger.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Seconds a live stream waits for by default, and a file download always.
constexpr float kDefaultWaitSeconds = 10.0f;
constexpr float kFileWaitSeconds = 3.0f;
// The newest audio that a forward step leaves unplayed.
constexpr float kForwardReserveSeconds = 15.0f;
// A backward step stays this many slots clear of the fill position.
constexpr int kRewindMarginSlots = 5;
// A file re-request keeps clear of the file's end by this much.
constexpr unsigned kFileEndMarginSeconds = 10;
// A backward step that leaves the ring of a file restarts this much earlier.
constexpr int kFileRewindExtraSeconds = 5;

int wrapSlot(std::int64_t index) { return int(((index % kRingSlots) + kRingSlots) % kRingSlots); }

int clampToInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The step in slots for s seconds, counted from playIndex: the slots of s
// seconds, the slots still in the queue, and one.
std::int32_t stepSlots(float slotsPerSecond, unsigned seconds, int enqueued) {
    return toSignedSaturated(slotsPerSecond * float(seconds) + float(enqueued) + 1.0f);
}

}  // namespace

float AudioStreamEngine::buffersPerSecond() const {
    const std::uint32_t slotFrames =
        std::uint32_t(audioAttributes.framesPerPacket) * std::uint32_t(audioAttributes.avgPacketsPerSlot);
    if (slotFrames == 0) return 0.0f;
    return float(std::uint32_t(audioAttributes.sampleRate)) / float(slotFrames);
}

bool AudioStreamEngine::haveEnoughAudioBuffered(bool isFile) const {
    const unsigned stored = unsigned(audioAttributes.bufferWaitTime);
    const float waitSeconds = isFile ? kFileWaitSeconds : (stored != 0 ? float(stored) : kDefaultWaitSeconds);
    const std::uint32_t needed = toUnsignedSaturated(buffersPerSecond() * waitSeconds + 1.0f);
    return needed < std::uint32_t(audioAttributes.filledCount);
}

void AudioStreamEngine::setBufferWaitTime(unsigned seconds) { audioAttributes.bufferWaitTime = int(seconds); }

unsigned AudioStreamEngine::bufferWaitTime() const {
    const unsigned stored = unsigned(audioAttributes.bufferWaitTime);
    return stored != 0 ? stored : 10;
}

unsigned AudioStreamEngine::maxBufferSize() const { return kRingSlots; }

unsigned AudioStreamEngine::currBufferUsage() const { return unsigned(audioAttributes.filledCount); }

// The slot the queue is playing, counted from the oldest audio in the ring.
// Right after a step moved playIndex back, before the queue has handed back
// what it held, the difference can fall below 0; it reads as 0 then, never
// as a huge position.
unsigned AudioStreamEngine::currBufferPlaying() const {
    const int filled = audioAttributes.filledCount;
    if (filled == 0) return 0;
    const int fromPlay = audioAttributes.playIndex - audioAttributes.enqueuedCount;
    if (filled >= kRingSlots) return unsigned(wrapSlot(std::int64_t(fromPlay) - audioAttributes.fillIndex));
    return unsigned(std::clamp(fromPlay, 0, kRingSlots));
}

unsigned AudioStreamEngine::bufferByteOffset() const { return unsigned(audioAttributes.rangeStart); }

unsigned AudioStreamEngine::filePlayTime() const {
    const int seconds = audioAttributes.playTime;
    return seconds < 0 ? 0 : unsigned(seconds);
}

bool AudioStreamEngine::isAudioPlaying() const { return audioAttributes.isRunning; }

unsigned AudioStreamEngine::currBufferUsageInSeconds() const {
    const float slotsPerSecond = buffersPerSecond();
    if (slotsPerSecond == 0.0f) return 0;
    return toUnsignedSaturated(float(currBufferUsage()) / slotsPerSecond);
}

unsigned AudioStreamEngine::maxBufferUsageInSeconds() const {
    const float slotsPerSecond = buffersPerSecond();
    if (slotsPerSecond == 0.0f) return std::numeric_limits<std::uint32_t>::max();  // an infinite quotient
    return toUnsignedSaturated(float(maxBufferSize()) / slotsPerSecond);
}

unsigned AudioStreamEngine::timeShift() const {
    const float slotsPerSecond = buffersPerSecond();
    if (double(slotsPerSecond) <= 0.01) return 0;
    const float playing = float(currBufferPlaying());
    const float usage = float(currBufferUsage());
    if (playing > usage) return 0;
    return toUnsignedSaturated((usage - playing) / slotsPerSecond);
}

bool AudioStreamEngine::isBufferFastForwardPossible(unsigned seconds) const {
    const float slotsPerSecond = buffersPerSecond();
    const std::int64_t step = stepSlots(slotsPerSecond, seconds, audioAttributes.enqueuedCount);
    const std::int64_t reserve = toSignedSaturated(slotsPerSecond * kForwardReserveSeconds);
    const std::int64_t filled = audioAttributes.filledCount;
    return filled != 0 && std::int64_t(currBufferPlaying()) + step <= filled - reserve;
}

bool AudioStreamEngine::isFastForwardAllowed(unsigned seconds) const {
    if (isFileDownload && isFileSeekAllowed && audioAttributes.isRunning) {
        // Unsigned 32-bit arithmetic throughout.
        const std::uint32_t target = std::uint32_t(audioAttributes.playTime.load()) + kFileEndMarginSeconds + seconds;
        const std::uint32_t bytes = target * toUnsignedSaturated(audioAttributes.bytesPerSecond);
        return bytes < std::uint32_t(audioAttributes.contentLength.load());
    }
    return isBufferFastForwardPossible(seconds);
}

bool AudioStreamEngine::isRewindAllowed(unsigned) const {
    return currBufferUsage() != 0 || (isFileDownload && isFileSeekAllowed && audioAttributes.isRunning);
}

// Caller's thread (the main thread in the application).
void AudioStreamEngine::fastForward(unsigned seconds) {
    if (alreadyRewindingOrFastForwarding.exchange(true)) return;
    startStream();
    AudioAttributes& ring = audioAttributes;

    if (isFileDownload && !isBufferFastForwardPossible(seconds)) {
        const std::uint32_t target = std::uint32_t(ring.playTime.load()) + seconds;
        const std::uint32_t length = throttledFileLengthInSeconds;
        playFileAt(int(target + kFileEndMarginSeconds < length ? target : length - kFileEndMarginSeconds));
        alreadyRewindingOrFastForwarding = false;
        return;
    }

    const int notedPlayIndex = ring.playIndex;
    const int queued = ring.enqueuedCount;
    const float slotsPerSecond = buffersPerSecond();
    std::int64_t step = stepSlots(slotsPerSecond, seconds, queued);
    const std::int64_t reserve = toSignedSaturated(slotsPerSecond * kForwardReserveSeconds);
    const std::int64_t playing = currBufferPlaying();
    const std::int64_t filled = ring.filledCount;
    if (playing + step > filled - reserve) step = std::max<std::int64_t>(filled - reserve - playing, 0);
    // The step is taken from the slot that plays now, as the test above
    // measures it: s seconds and one slot on, as a rewind steps back s
    // seconds and one slot. Taken from playIndex, which already lies the
    // queued slots ahead, it would skip the queue twice over and could pass
    // the fill position.
    const std::int64_t playingSlot = std::int64_t(notedPlayIndex) - queued;
    const std::int64_t forward = std::max<std::int64_t>(step - queued, 0);

    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.playTime += int(seconds);
    ring.playIndex = wrapSlot(playingSlot + forward);
    stopQueueForStep();
    alreadyRewindingOrFastForwarding = false;
}

// Caller's thread (the main thread in the application).
void AudioStreamEngine::rewind(unsigned seconds) {
    if (alreadyRewindingOrFastForwarding.exchange(true)) return;
    startStream();
    AudioAttributes& ring = audioAttributes;

    std::int64_t step = stepSlots(buffersPerSecond(), seconds, ring.enqueuedCount);
    const std::int64_t playing = currBufferPlaying();
    const std::int64_t playTime = ring.playTime;

    if (isFileDownload && playing - step <= kRewindMarginSlots) {
        playFileAt(clampToInt(playTime - std::int64_t(seconds)));
        alreadyRewindingOrFastForwarding = false;
        return;
    }

    // Slots between the fill position and the play position, going back.
    const std::int64_t room = kRingSlots - std::int64_t(ring.filledCount) + playing;
    if (room - step <= kRewindMarginSlots) step = room - (kRewindMarginSlots + 1);

    std::int64_t position = std::int64_t(ring.playIndex) - step;
    if (position < 0) {
        if (ring.filledCount >= kRingSlots) {
            position += kRingSlots;
        } else if (isFileDownload && seconds < std::uint32_t(playTime)) {
            playFileAt(clampToInt(playTime - std::int64_t(seconds) - kFileRewindExtraSeconds));
            alreadyRewindingOrFastForwarding = false;
            return;
        } else {
            position = 0;  // the oldest audio of a ring that has not wrapped yet
        }
    }

    std::lock_guard<std::mutex> lock(ring.mutex);
    int before = ring.playTime;
    while (!ring.playTime.compare_exchange_weak(before, std::max(0, clampToInt(std::int64_t(before) - seconds)))) {
    }
    ring.playIndex = wrapSlot(position);
    stopQueueForStep();
    alreadyRewindingOrFastForwarding = false;
}

// The end of a step: the queue stops at once and hands back what it held
// (unplayed, so the ring does not count as run dry); the next hand-over
// starts it again at the new playIndex. Ring lock held.
void AudioStreamEngine::stopQueueForStep() {
    AudioAttributes& ring = audioAttributes;
    ring.seeking = true;
    if (ring.queue) ring.queue->stop(true);
    ring.isRunning = false;
    ring.seeking = false;
}
