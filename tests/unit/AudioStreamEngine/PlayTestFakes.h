#pragma once
// Stand-ins for the platform's parser and output queue, and a listener that
// records what it hears, for the tests of the engine's audio side. The engine
// comes from AudioStreamEngine::create() and its worker is never started.

#include "AudioStreamEngine/AudioStreamEngine.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace playtest {

using namespace platform::audio;

// A parser that records the bytes it is handed and reports what the test set.
class FakeParser final : public AudioFileStream {
public:
    AudioStatus parseBytes(const std::uint8_t* data, std::size_t size) override {
        received.insert(received.end(), data, data + size);
        ++calls;
        return parseStatus;
    }
    std::optional<std::int64_t> dataOffset() const override { return offset; }
    std::optional<AudioStreamBasicDescription> dataFormat() const override { return format; }
    std::optional<std::vector<AudioFormatListItem>> formatList() const override { return list; }
    std::optional<std::vector<std::uint8_t>> magicCookie() const override { return cookie; }
    std::optional<std::int64_t> byteToPacket(std::int64_t) const override { return std::nullopt; }
    AudioStatus seek(std::int64_t, std::int64_t*) override { return kAudioFileStreamError_InvalidPacketOffset; }

    std::vector<std::uint8_t> received;
    int calls = 0;
    AudioStatus parseStatus = kNoErr;
    std::optional<std::int64_t> offset;
    std::optional<AudioStreamBasicDescription> format;
    std::optional<std::vector<AudioFormatListItem>> list;
    std::optional<std::vector<std::uint8_t>> cookie;
};

// What the fake queue saw, kept by the test after the engine disposed of it.
struct QueueLog {
    std::mutex mutex;
    std::vector<std::uint32_t> enqueuedBytes;  // byte size of each enqueue, in order
    int starts = 0;
    int immediateStops = 0;
    int deferredStops = 0;
    int disposes = 0;
    std::vector<std::uint8_t> cookie;
};

// An output queue that plays nothing by itself: the test plays buffers with
// playOldest(). An immediate stop hands every queued buffer back unplayed
// before it returns, as the platform's queue does.
class FakeQueue final : public AudioQueue {
public:
    FakeQueue(AudioQueueListener& listener, std::shared_ptr<QueueLog> log) : listener_(listener), log_(std::move(log)) {}

    AudioStatus allocateBuffer(std::uint32_t capacityBytes, AudioQueueBuffer** buffer) override {
        if (failAllocationAfter >= 0 && allocated_ >= failAllocationAfter) return kAudioQueueErr_InvalidBuffer;
        memory_.emplace_back(new std::uint8_t[capacityBytes]());
        buffers_.push_back(std::make_unique<AudioQueueBuffer>(capacityBytes, memory_.back().get()));
        *buffer = buffers_.back().get();
        ++allocated_;
        return kNoErr;
    }
    AudioStatus enqueueBuffer(AudioQueueBuffer* buffer, std::uint32_t, const AudioStreamPacketDescription*) override {
        if (enqueueStatus != kNoErr) return enqueueStatus;
        if (buffer->mAudioDataByteSize == 0) return kAudioQueueErr_BufferEmpty;
        queued_.push_back(buffer);
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->enqueuedBytes.push_back(buffer->mAudioDataByteSize);
        return kNoErr;
    }
    AudioStatus start() override {
        running_ = true;
        std::lock_guard<std::mutex> lock(log_->mutex);
        ++log_->starts;
        return startStatus;
    }
    AudioStatus pause() override { return kNoErr; }
    AudioStatus stop(bool immediate) override {
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            ++(immediate ? log_->immediateStops : log_->deferredStops);
        }
        if (immediate) {
            while (!queued_.empty()) {
                AudioQueueBuffer* buffer = queued_.front();
                queued_.pop_front();
                listener_.bufferDone(*this, buffer, false);
            }
        }
        running_ = false;
        return kNoErr;
    }
    void dispose(bool) override {
        queued_.clear();
        std::lock_guard<std::mutex> lock(log_->mutex);
        ++log_->disposes;
    }
    bool isRunning() const override { return running_; }
    AudioStatus setMagicCookie(const std::vector<std::uint8_t>& cookie) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->cookie = cookie;
        return kNoErr;
    }
    AudioStatus setLevelMeteringEnabled(bool enabled) override {
        metering_ = enabled;
        return kNoErr;
    }
    AudioStatus currentLevelMeter(AudioQueueLevelMeterState* levels, std::uint32_t channels) override {
        if (!metering_) return kAudioQueueErr_InvalidProperty;
        for (std::uint32_t c = 0; c < channels; ++c) levels[c] = {0.25f * float(c + 1), 0.5f * float(c + 1)};
        return kNoErr;
    }

    // Plays the oldest queued buffer: hands it back as played, from the
    // calling thread (the test holds no engine lock). False when none is queued.
    bool playOldest() {
        if (queued_.empty()) return false;
        AudioQueueBuffer* buffer = queued_.front();
        queued_.pop_front();
        listener_.bufferDone(*this, buffer, true);
        return true;
    }
    std::size_t queuedCount() const { return queued_.size(); }

    int failAllocationAfter = -1;  // allocations that succeed before the failures; -1 for none
    AudioStatus enqueueStatus = kNoErr;
    AudioStatus startStatus = kNoErr;

private:
    AudioQueueListener& listener_;
    std::shared_ptr<QueueLog> log_;
    std::vector<std::unique_ptr<std::uint8_t[]>> memory_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::deque<AudioQueueBuffer*> queued_;
    int allocated_ = 0;
    bool running_ = false;
    bool metering_ = false;
};

// Gives the engine a fake queue with a buffer in every slot, as a ready
// report of the parser would. Returns the queue (owned by the engine).
inline FakeQueue* installQueue(AudioStreamEngine& engine, std::shared_ptr<QueueLog> log = std::make_shared<QueueLog>()) {
    auto queue = std::make_unique<FakeQueue>(engine, std::move(log));
    FakeQueue* raw = queue.get();
    for (auto& slot : engine.audioAttributes.slots) {
        AudioQueueBuffer* buffer = nullptr;
        raw->allocateBuffer(kSlotBytes, &buffer);
        slot.audioBuffer = buffer;
    }
    engine.audioAttributes.queue = std::move(queue);
    return raw;
}

// Waits for the engine's announcement threads, so that the test's own
// reference is the last one when it drops the engine.
inline void settle(AudioStreamEngine& engine) { engine.backgroundThreads.joinAll(); }

// Records the notifications in the order they arrive.
class RecordingDelegate final : public AudioStreamEngineDelegate {
public:
    void audioStreamConnecting() override { add("connecting"); }
    void audioStreamIsBuffering() override { add("buffering"); }
    void audioStreamPlayStarted() override { add("started"); }
    void audioStreamPlayStopped() override { add("stopped"); }
    void audioStreamPlayPaused() override { add("paused"); }
    void audioStreamMetaChanged() override { add("meta"); }
    void audioStreamFileComplete() override { add("file complete"); }
    void audioStreamQueueExhausted() override { add("exhausted"); }
    void audioStreamAudioWillBeSuspended() override { add("will be suspended"); }
    void audioStreamAudioSuspended() override { add("suspended"); }
    void audioStreamAudioResumed() override { add("resumed"); }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int count(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& e : events_) n += e == name;
        return n;
    }

private:
    void add(const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.emplace_back(name);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace playtest
