// Buffer ring filling: the parser's packets go into the ring's 5120-byte
// slots, 55 packets at most per slot. A closed slot is handed to the audio
// queue while the queue is short of audio; after a reconnect the packets that
// the ring already holds are dropped, so a live stream goes on without a
// break; a waiting title rides on the slot that the next audio fills; and a
// paused stream is stopped before the fill position overwrites what it would
// resume with.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include <cstring>

namespace {

// The duplicate search begins this many slots before the oldest queued slot.
constexpr int kDuplicateSlotsBeforeQueue = 10;
// A paused stream stops when the fill position comes this close to the play
// position in a full ring, or when it has been paused this long while data
// arrives.
constexpr unsigned kPauseMarginSlots = 5;
constexpr std::int64_t kLongestPauseSeconds = 300;

int wrapSlot(int index) { return ((index % kRingSlots) + kRingSlots) % kRingSlots; }

// The slot's buffer memory, when it has a buffer of the full slot size.
std::uint8_t* slotMemory(const RingSlot& slot) {
    platform::audio::AudioQueueBuffer* buffer = slot.audioBuffer;
    if (!buffer || !buffer->mAudioData || buffer->mAudioDataBytesCapacity < kSlotBytes) return nullptr;
    return buffer->mAudioData;
}

// True when the ring already holds a packet of this size and frame count
// whose leading bytes (a sixth of it) are these. Ring lock held.
bool ringHoldsPacket(AudioStreamEngine& engine, const std::uint8_t* packet, std::uint32_t size, std::uint32_t frames) {
    AudioAttributes& ring = engine.audioAttributes;
    const int start = wrapSlot(ring.playIndex - ring.enqueuedCount - kDuplicateSlotsBeforeQueue);
    const int end = wrapSlot(ring.fillIndex + 1);
    const std::size_t compared = size / 6;

    for (engine.buf_index = start; engine.buf_index != end;) {
        const RingSlot& slot = ring.slots[engine.buf_index];
        bool match = false;
        const std::uint8_t* memory = slotMemory(slot);
        if (memory && (slot.filled || engine.buf_index == ring.fillIndex)) {
            for (int k = 0; k < slot.packetsFilled && !match; ++k) {
                const auto& d = slot.packetDescs[k];
                match = d.mDataByteSize == size && d.mVariableFramesInPacket == frames &&
                        std::memcmp(memory + d.mStartOffset, packet, compared) == 0;
            }
        }
        engine.buf_index = wrapSlot(engine.buf_index + 1);
        if (match) {
            engine.hasSkipped = true;
            return true;
        }
    }
    return false;
}

}  // namespace

// The parser's packets callback: worker thread, inside parseBytes, which is
// called without the ring lock; takes the ring lock for the whole call.
void AudioStreamEngine::packets(platform::audio::AudioFileStream&, std::uint32_t numBytes, std::uint32_t numPackets,
                                const std::uint8_t* data,
                                const platform::audio::AudioStreamPacketDescription* descriptions) {
    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    AudioAttributes& ring = audioAttributes;
    if (failed || queueNotReady || stop_playing) {
        if (!ring.queue) failed = true;
        return;
    }
    if (!ring.queue) {
        failed = true;
        return;
    }
    if (!descriptions || !data) return;  // every accepted format comes with descriptions

    for (std::uint32_t i = 0; i < numPackets; ++i) {
        const auto& description = descriptions[i];
        const std::uint32_t size = description.mDataByteSize;
        const std::uint32_t frames = description.mVariableFramesInPacket;
        // A packet that lies outside the parser's bytes, or that no slot can
        // hold, is dropped: nothing is read or written out of bounds.
        if (description.mStartOffset < 0 || std::uint64_t(description.mStartOffset) + size > numBytes) continue;
        if (size > kSlotBytes) continue;
        const std::uint8_t* packet = data + description.mStartOffset;

        if (!bFirstPacketReceived && ringHoldsPacket(*this, packet, size, frames)) continue;
        bFirstPacketReceived = true;
        hasSkipped = false;

        if (ring.pendingTag) {
            RingSlot& fill = ring.slots[ring.fillIndex];
            freeTag(fill.tag);
            fill.tag = std::move(ring.pendingTag);
        }
        if (size > kSlotBytes - std::uint32_t(ring.slots[ring.fillIndex].bytesFilled)) {
            FinalizeBuffer();
            // A pause limit stopped the stream: the new fill slot may be the
            // one the paused queue holds, so nothing more goes into it.
            if (stop_playing) return;
        }

        RingSlot& fill = ring.slots[ring.fillIndex];
        std::uint8_t* memory = slotMemory(fill);
        if (!memory) {
            failed = true;
            return;
        }
        std::memcpy(memory + fill.bytesFilled, packet, size);
        auto& stored = fill.packetDescs[fill.packetsFilled];
        stored.mStartOffset = fill.bytesFilled;
        stored.mVariableFramesInPacket = frames;
        stored.mDataByteSize = size;
        fill.bytesFilled += int(size);
        if (++fill.packetsFilled == kPacketsPerSlot) {
            FinalizeBuffer();
            if (stop_playing) return;
        }
    }
}

// Closes the fill slot and moves the fill position on. Called with the ring
// lock held (the worker, or the queue's thread after its try-lock).
int AudioStreamEngine::FinalizeBuffer() {
    AudioAttributes& ring = audioAttributes;
    RingSlot& closed = ring.slots[ring.fillIndex];
    closed.filled = true;
    closed.enqueued = false;
    closed.played = false;
    if (ring.filledCount < kRingSlots) ++ring.filledCount;
    ring.fillIndex = wrapSlot(ring.fillIndex + 1);

    RingSlot& next = ring.slots[ring.fillIndex];
    next.enqueued = false;
    next.played = false;
    next.bytesFilled = 0;
    next.packetsFilled = 0;
    freeTag(next.tag);

    if (!ring.isRunning || ring.enqueuedCount <= 1) enQueueOneBuffer();

    if (pausePlaying && currBufferPlaying() <= kPauseMarginSlots && currBufferUsage() >= maxBufferSize()) stopStream();
    if (pausePlaying && nowSeconds() - pauseStartTime > kLongestPauseSeconds) stopStream();
    return 0;
}

// The queue's thread, without the lock: buffer handles change only when a
// queue is made for a new data format.
int AudioStreamEngine::MyFindQueueBuffer(const platform::audio::AudioQueueBuffer* buffer) const {
    if (!buffer) return -1;
    int index = audioAttributes.playIndex;
    for (int n = 0; n < kRingSlots; ++n) {
        if (audioAttributes.slots[index].audioBuffer == buffer) return index;
        index = index == 0 ? kRingSlots - 1 : index - 1;
    }
    return -1;
}
