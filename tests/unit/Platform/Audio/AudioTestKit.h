#pragma once
// Shared by the audio queue, sink and session tests: a post-only main run
// loop, packetizing test audio with the platform's push parser, packing
// packets into queue buffers and starting a queue on them, a listener that
// records what comes back, and reading and measuring WAV files.

#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Audio/AudioQueue.h"
#include "Platform/RunLoop/RunLoop.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

using namespace platform::audio;
using Clock = std::chrono::steady_clock;

// Polls pred every 10 ms until it holds or timeout passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return testsupport::waitUntil(pred, std::chrono::duration<double>(timeout).count());
}

// A main run loop that runs posted calls in order on a thread of its own;
// timers and watches are not needed by the audio session.
class PostOnlyRunLoop : public platform::RunLoop {
public:
    PostOnlyRunLoop() : thread_([this] { run(); }) {}
    ~PostOnlyRunLoop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
        wake_.notify_one();
    }
    TimerId addTimer(double, std::function<void()>) override {
        ADD_FAILURE() << "the audio session should not need timers";
        return 1;
    }
    void cancelTimer(TimerId) override {}
    WatchId watchReadable(int, std::function<void()>) override {
        ADD_FAILURE() << "the audio session should not need watches";
        return 1;
    }
    void removeWatch(WatchId) override {}
    bool isLoopThread() const override { return std::this_thread::get_id() == thread_.get_id(); }
    std::thread::id threadId() const { return thread_.get_id(); }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !posted_.empty(); });
            if (posted_.empty()) return;
            auto fn = std::move(posted_.front());
            posted_.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
    bool stopping_ = false;
    std::thread thread_;
};

struct PacketizedAudio {
    AudioStreamBasicDescription format;
    std::vector<std::uint8_t> cookie;
    std::vector<std::vector<std::uint8_t>> packets;
};

// Splits a whole file into packets with the platform's push parser.
inline PacketizedAudio packetize(const std::string& fileBytes) {
    struct Collector : AudioFileStreamListener {
        PacketizedAudio audio;
        void propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) override {
            if (property != AudioFileStreamProperty::ReadyToProducePackets) return;
            if (auto format = stream.dataFormat()) audio.format = *format;
            if (auto cookie = stream.magicCookie()) audio.cookie = *cookie;
        }
        void packets(AudioFileStream&, std::uint32_t, std::uint32_t numPackets, const std::uint8_t* data,
                     const AudioStreamPacketDescription* descriptions) override {
            for (std::uint32_t i = 0; i < numPackets; ++i) {
                const auto* start = data + descriptions[i].mStartOffset;
                audio.packets.emplace_back(start, start + descriptions[i].mDataByteSize);
            }
        }
    } collector;
    auto parser = AudioFileStream::open(collector);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(fileBytes.data());
    for (std::size_t at = 0; at < fileBytes.size(); at += 4096) {  // fed in pieces, as a stream arrives
        const AudioStatus status = parser->parseBytes(bytes + at, std::min<std::size_t>(4096, fileBytes.size() - at));
        EXPECT_EQ(status, kNoErr) << "the test audio did not parse";
        if (status != kNoErr) break;
    }
    EXPECT_FALSE(collector.audio.packets.empty()) << "the test audio gave no packets";
    return collector.audio;
}

// The content of one queue buffer: consecutive packets and their places.
struct BufferContent {
    std::vector<std::uint8_t> bytes;
    std::vector<AudioStreamPacketDescription> packets;
};

// Packs packets [first, first + count) into buffers of capacity bytes and
// at most maxPackets packets, as the engine's ring does.
inline std::vector<BufferContent> packIntoBuffers(const PacketizedAudio& audio, std::size_t first, std::size_t count,
                                                  std::size_t capacity = 5120, std::size_t maxPackets = 55) {
    std::vector<BufferContent> buffers;
    for (std::size_t i = first; i < std::min(first + count, audio.packets.size()); ++i) {
        const auto& packet = audio.packets[i];
        if (buffers.empty() || buffers.back().bytes.size() + packet.size() > capacity ||
            buffers.back().packets.size() == maxPackets) {
            buffers.emplace_back();
        }
        BufferContent& b = buffers.back();
        b.packets.push_back({std::int64_t(b.bytes.size()), 0, std::uint32_t(packet.size())});
        b.bytes.insert(b.bytes.end(), packet.begin(), packet.end());
    }
    return buffers;
}

// Records what the queue hands back; an optional hook runs inside bufferDone.
class RecordingListener : public AudioQueueListener {
public:
    struct Returned {
        AudioQueueBuffer* buffer;
        bool played;
        std::thread::id thread;
    };

    void bufferDone(AudioQueue& queue, AudioQueueBuffer* buffer, bool played) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            returned_.push_back({buffer, played, std::this_thread::get_id()});
        }
        if (onBufferDone) onBufferDone(queue, buffer, played);
    }
    void isRunningChanged(AudioQueue& queue) override {
        std::lock_guard<std::mutex> lock(mutex_);
        runningReports_.push_back(queue.isRunning());
    }

    std::vector<Returned> returned() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return returned_;
    }
    std::size_t returnedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return returned_.size();
    }
    std::size_t playedCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : returned_) n += r.played;
        return n;
    }
    // isRunning() as each isRunningChanged saw it.
    std::vector<bool> runningReports() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return runningReports_;
    }

    std::function<void(AudioQueue&, AudioQueueBuffer*, bool)> onBufferDone;  // set before the queue runs

private:
    mutable std::mutex mutex_;
    std::vector<Returned> returned_;
    std::vector<bool> runningReports_;
};

// Allocates one queue buffer per content and enqueues them all.
inline std::vector<AudioQueueBuffer*> enqueueAll(AudioQueue& queue, const std::vector<BufferContent>& contents) {
    std::vector<AudioQueueBuffer*> buffers;
    for (const BufferContent& content : contents) {
        AudioQueueBuffer* buffer = nullptr;
        EXPECT_EQ(queue.allocateBuffer(5120, &buffer), kNoErr);
        if (!buffer) break;
        std::memcpy(buffer->mAudioData, content.bytes.data(), content.bytes.size());
        buffer->mAudioDataByteSize = std::uint32_t(content.bytes.size());
        EXPECT_EQ(queue.enqueueBuffer(buffer, std::uint32_t(content.packets.size()), content.packets.data()), kNoErr);
        buffers.push_back(buffer);
    }
    return buffers;
}

// A queue for audio, its cookie set, every content enqueued, and started;
// none when the sink gives no queue.
inline std::unique_ptr<AudioQueue> startQueue(const PacketizedAudio& audio, AudioQueueListener& listener,
                                              const std::vector<BufferContent>& contents) {
    AudioStatus status = -1;
    auto queue = AudioQueue::newOutput(audio.format, listener, &status);
    if (!queue) return nullptr;
    if (!audio.cookie.empty()) queue->setMagicCookie(audio.cookie);
    enqueueAll(*queue, contents);
    queue->start();
    return queue;
}

struct WavAudio {
    bool valid = false;
    int sampleRate = 0;
    int channels = 0;
    std::uint32_t declaredDataBytes = 0;  // as the header says
    std::vector<std::int16_t> samples;    // interleaved, as far as the file holds them

    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};

// Reads a 16-bit PCM WAV file, walking its chunks.
inline WavAudio readWav(const std::string& bytes) {
    WavAudio wav;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    auto u16 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            if (u16(body) != 1 || u16(body + 14) != 16) return wav;
            wav.channels = int(u16(body + 2));
            wav.sampleRate = int(u32(body + 4));
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            wav.declaredDataBytes = size;
            const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
            wav.samples.resize(available / 2);
            std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
            wav.valid = true;
            return wav;
        }
        at = body + size + (size & 1);
    }
    return wav;
}

// Frequency of channel `channel` over frames [from, to), by counting
// upward zero crossings.
inline double toneFrequency(const WavAudio& wav, std::size_t from, std::size_t to, int channel = 0) {
    int crossings = 0;
    const std::size_t c = std::size_t(wav.channels);
    for (std::size_t i = from + 1; i < to && i < wav.frames(); ++i) {
        if (wav.samples[(i - 1) * c + std::size_t(channel)] < 0 && wav.samples[i * c + std::size_t(channel)] >= 0) ++crossings;
    }
    return crossings * double(wav.sampleRate) / double(to - from);
}

// Linear RMS of channel `channel` over frames [from, to).
inline double rmsLevel(const WavAudio& wav, std::size_t from, std::size_t to, int channel = 0) {
    double sum = 0;
    const std::size_t c = std::size_t(wav.channels);
    for (std::size_t i = from; i < to && i < wav.frames(); ++i) {
        const double s = wav.samples[i * c + std::size_t(channel)] / 32768.0;
        sum += s * s;
    }
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

}  // namespace audiotest
