// The output queue: one thread per queue (the queue thread) decodes the
// enqueued buffers in order, writes their audio to the sink, which paces it,
// and hands each buffer back through the listener once its audio has been
// accepted by the sink. Only one packet's audio is in flight at a time, so
// memory stays bounded whatever the caller enqueues.
//
// Every state change from the caller's side happens under QueueState::mutex
// and wakes the queue thread; every callback runs on the queue thread with
// no lock of ours held, so a listener may call back into the queue.
#include "Platform/Audio/AudioQueue.h"

#include "Platform/Audio/BufferArena.h"
#include "Platform/Audio/PacketDecoder.h"
#include "Platform/Audio/SinkRegistry.h"
#include "Platform/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace platform::audio {

namespace {

// Audio is written to the sink in chunks of at most this many frames, so
// stop and pause are noticed between chunks.
constexpr std::size_t kMaxChunkFrames = 4096;
constexpr std::uint32_t kMaxBufferBytes = 64u << 20;
constexpr std::uint32_t kMaxChannels = 8;

// A buffer whose bytes live in the queue's arena.
struct OwnedBuffer {
    OwnedBuffer(std::uint32_t capacity, std::uint8_t* bytes) : buffer(capacity, bytes) {}
    AudioQueueBuffer buffer;
    bool queued = false;  // guarded by QueueState::mutex
};

struct Enqueued {
    AudioQueueBuffer* buffer;
    std::uint32_t byteSize;  // the buffer's size when it was enqueued
    std::vector<AudioStreamPacketDescription> packets;
};

// Shared by the queue object and its thread; the thread keeps it alive, so
// a queue destroyed on its own thread leaves the thread valid state.
struct QueueState {
    QueueState(const AudioStreamBasicDescription& f, AudioQueueListener& l, std::string spec)
        : format(f), listener(l), sinkSpec(std::move(spec)) {}

    // Immutable.
    const AudioStreamBasicDescription format;
    AudioQueueListener& listener;
    const std::string sinkSpec;  // VANTUNE_AUDIO_SINK as it was when the queue was made
    AudioQueue* handle = nullptr;  // the argument of the callbacks; set before the thread runs

    std::mutex mutex;
    std::condition_variable wakeThread;  // something for the queue thread to do
    std::condition_variable progress;    // a flush was delivered, or the thread finished

    // --- protected by mutex
    std::thread::id threadId;
    BufferArena arena;  // the buffers' bytes; outlives them
    std::unordered_map<const AudioQueueBuffer*, std::unique_ptr<OwnedBuffer>> buffers;
    std::deque<Enqueued> pending;     // in enqueue order; the front one is playing
    bool running = false;             // started and not stopped; also while paused
    bool paused = false;
    bool stopWhenEmpty = false;       // stop(false): stop once pending has played
    bool disposeWhenStopped = false;  // dispose(false) asked; nothing more is taken
    std::uint64_t flushesAsked = 0;   // immediate stops asked ...
    std::uint64_t flushesDone = 0;    // ... and delivered (buffers back, sink flushed)
    int runningReportsOwed = 0;       // isRunningChanged calls to make
    bool ended = false;               // disposed: nothing more is delivered, the thread ends
    bool threadFinished = false;      // the thread has closed its sink and ends
    std::vector<std::uint8_t> cookie;
    bool cookieChanged = false;
    bool metering = false;
    std::vector<AudioQueueLevelMeterState> levels;  // of the audio last written
    // The queue thread's sink while it is open, so that a stop or a pause can
    // cut its pacing short; set and cleared by the queue thread.
    AudioOutputSink* openSink = nullptr;
    // ---

    bool onQueueThread() const { return std::this_thread::get_id() == threadId; }  // mutex held
    bool flushing() const { return flushesAsked != flushesDone; }                   // mutex held
    // Mutex held: the queue thread stops waiting for the clock in its sink.
    void interruptSink() {
        if (openSink) openSink->interrupt();
    }
};

// The queue thread's own work; its members are touched by that thread only.
class QueueThread {
public:
    QueueThread(std::shared_ptr<QueueState> state, std::unique_ptr<PacketDecoder> decoder)
        : s_(std::move(state)), decoder_(std::move(decoder)) {}

    void run() {
        std::unique_lock<std::mutex> lock(s_->mutex);
        while (!s_->ended) {
            const bool holdSink = s_->running && s_->paused;
            if (s_->flushing()) {
                deliverFlush(lock);
            } else if (s_->runningReportsOwed > 0) {
                --s_->runningReportsOwed;
                lock.unlock();
                s_->listener.isRunningChanged(*s_->handle);
                lock.lock();
            } else if (sink_ && sinkPaused_ != holdSink) {
                sinkPaused_ = holdSink;
                lock.unlock();
                sink_->setPaused(holdSink);
                lock.lock();
            } else if (s_->running && !s_->paused && !s_->pending.empty()) {
                playFront(lock);
            } else if (s_->running && !s_->paused && s_->stopWhenEmpty) {
                finishStop(lock);
            } else if (s_->disposeWhenStopped && !s_->running) {
                s_->ended = true;
            } else {
                s_->wakeThread.wait(lock);
            }
        }
        s_->openSink = nullptr;
        lock.unlock();
        sink_.reset();
        decoder_.reset();
        lock.lock();
        s_->threadFinished = true;
        s_->progress.notify_all();
    }

private:
    // Hands every enqueued buffer back unplayed and forgets buffered audio.
    void deliverFlush(std::unique_lock<std::mutex>& lock) {
        const std::uint64_t asked = s_->flushesAsked;
        std::deque<Enqueued> returned;
        returned.swap(s_->pending);
        for (const Enqueued& e : returned) s_->buffers.at(e.buffer)->queued = false;
        std::fill(s_->levels.begin(), s_->levels.end(), AudioQueueLevelMeterState{});
        nextPacket_ = 0;
        lock.unlock();
        if (sink_) sink_->flush();
        decoder_->flush();
        for (const Enqueued& e : returned) {
            if (ended()) break;
            s_->listener.bufferDone(*s_->handle, e.buffer, false);
        }
        lock.lock();
        s_->flushesDone = std::max(s_->flushesDone, asked);
        s_->progress.notify_all();
    }

    // Plays the front buffer from the packet where it was left; hands it
    // back once all of it has been played, unless a stop came first.
    void playFront(std::unique_lock<std::mutex>& lock) {
        const Enqueued& front = s_->pending.front();  // only this thread removes it
        AudioQueueBuffer* buffer = front.buffer;
        const std::uint32_t byteSize = front.byteSize;
        const std::vector<AudioStreamPacketDescription> packets = front.packets;
        const std::uint64_t flushMark = s_->flushesAsked;
        const bool metering = s_->metering;
        std::optional<std::vector<std::uint8_t>> newCookie;
        if (s_->cookieChanged) {
            s_->cookieChanged = false;
            newCookie = s_->cookie;
        }
        lock.unlock();

        if (newCookie) useCookie(*newCookie);
        // Without descriptions the whole buffer is one packet.
        const std::size_t count = packets.empty() ? 1 : packets.size();
        while (nextPacket_ < count && !interrupted(flushMark)) {
            const AudioStreamPacketDescription whole{0, 0, byteSize};
            const AudioStreamPacketDescription& d = packets.empty() ? whole : packets[nextPacket_];
            ++nextPacket_;
            if (d.mStartOffset < 0 || d.mDataByteSize == 0 ||
                std::uint64_t(d.mStartOffset) + d.mDataByteSize > byteSize) {
                skipped("a packet that lies outside its buffer");
                continue;
            }
            const bool decoded = decoder_->decode(
                buffer->mAudioData + d.mStartOffset, d.mDataByteSize,
                [&](const std::int16_t* pcm, std::size_t frames, const PcmFormat& format) {
                    play(pcm, frames, format, metering);
                });
            if (!decoded) skipped("a packet that could not be decoded");
        }

        lock.lock();
        if (nextPacket_ < count || s_->flushesAsked != flushMark || s_->ended) return;
        s_->pending.pop_front();
        s_->buffers.at(buffer)->queued = false;
        nextPacket_ = 0;
        lock.unlock();
        s_->listener.bufferDone(*s_->handle, buffer, true);
        lock.lock();
    }

    // stop(false): what was enqueued has been written; once the sink has
    // played it the queue stops, unless it was started or fed meanwhile.
    void finishStop(std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        if (sink_) sink_->drain();
        lock.lock();
        if (s_->stopWhenEmpty && s_->pending.empty() && s_->running && !s_->flushing()) {
            s_->stopWhenEmpty = false;
            s_->running = false;
            ++s_->runningReportsOwed;
            std::fill(s_->levels.begin(), s_->levels.end(), AudioQueueLevelMeterState{});
        }
    }

    void play(const std::int16_t* pcm, std::size_t frames, const PcmFormat& format, bool metering) {
        if (!sink_) {
            sink_ = openOutputSink(s_->sinkSpec, format);
            sinkFormat_ = format;
            std::lock_guard<std::mutex> lock(s_->mutex);
            s_->openSink = sink_.get();
        }
        const std::size_t channels = std::size_t(sinkFormat_.channels);
        while (frames > 0) {
            const std::size_t n = std::min(frames, kMaxChunkFrames);
            sink_->write(pcm, n);
            if (metering) measure(pcm, n, channels);
            pcm += n * channels;
            frames -= n;
        }
    }

    // Linear RMS and peak per channel of the chunk just written.
    void measure(const std::int16_t* pcm, std::size_t frames, std::size_t channels) {
        std::vector<AudioQueueLevelMeterState> levels(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            double sumOfSquares = 0;
            int peak = 0;
            for (std::size_t i = 0; i < frames; ++i) {
                const int sample = pcm[i * channels + c];
                sumOfSquares += double(sample) * sample;
                peak = std::max(peak, std::abs(sample));
            }
            levels[c].mAveragePower = float(std::sqrt(sumOfSquares / double(frames)) / 32768.0);
            levels[c].mPeakPower = float(peak / 32768.0);
        }
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->metering) s_->levels = std::move(levels);
    }

    void useCookie(const std::vector<std::uint8_t>& cookie) {
        if (s_->format.mFormatID == kAudioFormatMPEGLayer3) return;  // MP3 needs no set-up bytes
        std::string error;
        if (auto decoder = PacketDecoder::create(s_->format, cookie, &error)) {
            decoder_ = std::move(decoder);
        } else {
            logLine("audio", "the stream's magic cookie does not set up the decoder (%s); keeping the format's own",
                    error.c_str());
        }
    }

    bool interrupted(std::uint64_t flushMark) {
        std::lock_guard<std::mutex> lock(s_->mutex);
        return s_->flushesAsked != flushMark || s_->ended || !s_->running || s_->paused;
    }

    bool ended() {
        std::lock_guard<std::mutex> lock(s_->mutex);
        return s_->ended;
    }

    void skipped(const char* what) {
        if (!skipReported_) logLine("audio", "skipped %s; playback goes on with the next one", what);
        skipReported_ = true;
    }

    const std::shared_ptr<QueueState> s_;
    std::unique_ptr<PacketDecoder> decoder_;
    std::unique_ptr<AudioOutputSink> sink_;  // opened with the first decoded audio
    PcmFormat sinkFormat_;
    bool sinkPaused_ = false;
    std::size_t nextPacket_ = 0;  // of the front buffer, kept across a pause
    bool skipReported_ = false;   // a skipped packet is reported once per queue
};

class OutputQueue final : public AudioQueue {
public:
    OutputQueue(const AudioStreamBasicDescription& format, AudioQueueListener& listener,
                std::unique_ptr<PacketDecoder> decoder)
        : s_(std::make_shared<QueueState>(format, listener, sinkSpecFromEnvironment())) {
        s_->handle = this;
        std::lock_guard<std::mutex> lock(s_->mutex);  // the thread waits for its id to be known
        thread_ = std::thread([state = s_, d = std::move(decoder)]() mutable { QueueThread(state, std::move(d)).run(); });
        s_->threadId = thread_.get_id();
    }

    ~OutputQueue() override {
        endSilently();
        if (!thread_.joinable()) return;
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();  // destroyed from a callback: the thread ends on its own
        } else {
            thread_.join();
        }
    }

    AudioStatus allocateBuffer(std::uint32_t capacityBytes, AudioQueueBuffer** buffer) override {
        if (!buffer || capacityBytes == 0 || capacityBytes > kMaxBufferBytes) return kAudioQueueErr_InvalidParameter;
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->ended || s_->disposeWhenStopped) return kAudioQueueErr_DisposalPending;
        std::uint8_t* bytes = s_->arena.allocate(capacityBytes);
        if (!bytes) return kAudio_MemFullError;
        auto owned = std::make_unique<OwnedBuffer>(capacityBytes, bytes);
        *buffer = &owned->buffer;
        s_->buffers.emplace(&owned->buffer, std::move(owned));
        return kNoErr;
    }

    AudioStatus enqueueBuffer(AudioQueueBuffer* buffer, std::uint32_t numPackets,
                              const AudioStreamPacketDescription* descriptions) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->ended || s_->disposeWhenStopped) return kAudioQueueErr_DisposalPending;
        const auto found = s_->buffers.find(buffer);
        if (found == s_->buffers.end() || found->second->queued) return kAudioQueueErr_InvalidBuffer;
        if (buffer->mAudioDataByteSize == 0) return kAudioQueueErr_BufferEmpty;
        if (buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity) return kAudioQueueErr_InvalidBuffer;
        if (numPackets > 0 && !descriptions) return kAudioQueueErr_InvalidParameter;
        if (s_->flushing()) return kAudioQueueErr_EnqueueDuringReset;
        found->second->queued = true;
        s_->pending.push_back(Enqueued{buffer, buffer->mAudioDataByteSize,
                                       std::vector<AudioStreamPacketDescription>(descriptions, descriptions + numPackets)});
        s_->wakeThread.notify_one();
        return kNoErr;
    }

    AudioStatus start() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->ended || s_->disposeWhenStopped) return kAudioQueueErr_DisposalPending;
        if (!s_->running) {
            s_->running = true;
            ++s_->runningReportsOwed;
        }
        s_->paused = false;
        s_->stopWhenEmpty = false;
        s_->wakeThread.notify_one();
        return kNoErr;
    }

    AudioStatus pause() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->ended) return kAudioQueueErr_DisposalPending;
        if (s_->running) s_->paused = true;
        s_->interruptSink();
        s_->wakeThread.notify_one();
        return kNoErr;
    }

    AudioStatus stop(bool immediate) override {
        std::unique_lock<std::mutex> lock(s_->mutex);
        if (s_->ended) return kAudioQueueErr_DisposalPending;
        if (immediate) {
            flushLocked(lock, /*wait=*/!s_->onQueueThread(), /*reportStop=*/true);
        } else if (s_->running && !s_->paused) {
            s_->stopWhenEmpty = true;
            s_->wakeThread.notify_one();
        } else if (s_->running) {
            // Paused: there is nothing playing to finish; the buffers stay.
            s_->running = false;
            s_->paused = false;
            ++s_->runningReportsOwed;
            s_->wakeThread.notify_one();
        }
        return kNoErr;
    }

    void dispose(bool immediate) override {
        std::unique_lock<std::mutex> lock(s_->mutex);
        if (!immediate) {
            if (s_->ended || s_->disposeWhenStopped) return;
            s_->disposeWhenStopped = true;
            if (s_->running && !s_->paused) {
                s_->stopWhenEmpty = true;  // plays what it holds, then ends
                s_->wakeThread.notify_one();
            } else {
                flushLocked(lock, /*wait=*/false, /*reportStop=*/true);
            }
            return;
        }
        if (s_->onQueueThread()) {
            // From inside a callback: nothing more is delivered, the thread
            // ends once the callback returns.
            s_->ended = true;
            s_->running = false;
            s_->wakeThread.notify_one();
            return;
        }
        if (!s_->ended) {
            flushLocked(lock, /*wait=*/true, /*reportStop=*/false);
            s_->ended = true;
            s_->running = false;
            s_->wakeThread.notify_one();
        }
        s_->progress.wait(lock, [&] { return s_->threadFinished; });
    }

    bool isRunning() const override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        return s_->running;
    }

    AudioStatus setMagicCookie(const std::vector<std::uint8_t>& cookie) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (s_->ended) return kAudioQueueErr_DisposalPending;
        s_->cookie = cookie;
        s_->cookieChanged = true;
        return kNoErr;
    }

    AudioStatus setLevelMeteringEnabled(bool enabled) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->metering = enabled;
        s_->levels.clear();
        return kNoErr;
    }

    AudioStatus currentLevelMeter(AudioQueueLevelMeterState* levels, std::uint32_t channels) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (!s_->metering) return kAudioQueueErr_InvalidProperty;
        if (!levels && channels > 0) return kAudioQueueErr_InvalidParameter;
        for (std::uint32_t c = 0; c < channels; ++c) {
            levels[c] = c < s_->levels.size() ? s_->levels[c] : AudioQueueLevelMeterState{};
        }
        return kNoErr;
    }

private:
    // Ends the queue without handing buffers back: its owner may be half
    // destroyed. Waits for a callback in progress, unless on the queue thread.
    void endSilently() {
        std::unique_lock<std::mutex> lock(s_->mutex);
        s_->ended = true;
        s_->running = false;
        s_->interruptSink();
        s_->wakeThread.notify_one();
        if (!s_->onQueueThread()) s_->progress.wait(lock, [&] { return s_->threadFinished; });
    }

    // Mutex held. Stops at once and asks the queue thread to hand every
    // buffer back; wait: until it has (never on the queue thread itself,
    // which delivers them once the current callback returns).
    void flushLocked(std::unique_lock<std::mutex>& lock, bool wait, bool reportStop) {
        if (s_->running && reportStop) ++s_->runningReportsOwed;
        s_->running = false;
        s_->paused = false;
        s_->stopWhenEmpty = false;
        const std::uint64_t asked = ++s_->flushesAsked;
        s_->interruptSink();
        s_->wakeThread.notify_one();
        if (wait) s_->progress.wait(lock, [&] { return s_->flushesDone >= asked || s_->threadFinished; });
    }

    const std::shared_ptr<QueueState> s_;
    std::thread thread_;
};

bool decodable(std::uint32_t formatId) {
    return formatId == kAudioFormatMPEGLayer3 || formatId == kAudioFormatMPEG4AAC ||
           formatId == kAudioFormatMPEG4AAC_HE || formatId == kAudioFormatMPEG4AAC_HE_V2;
}

}  // namespace

std::unique_ptr<AudioQueue> AudioQueue::newOutput(const AudioStreamBasicDescription& format,
                                                  AudioQueueListener& listener, AudioStatus* status) {
    auto fail = [&](AudioStatus error) -> std::unique_ptr<AudioQueue> {
        if (status) *status = error;
        return nullptr;
    };
    if (!decodable(format.mFormatID)) return fail(kAudioQueueErr_CodecNotFound);
    if (format.mChannelsPerFrame > kMaxChannels || !(format.mSampleRate >= 0 && format.mSampleRate <= 384000)) {
        return fail(kAudioFormatUnsupportedDataFormatError);
    }
    std::string error;
    auto decoder = PacketDecoder::create(format, {}, &error);
    if (!decoder) {
        if (PacketDecoder::ffmpegLoaded()) logLine("audio", "cannot decode this stream: %s", error.c_str());
        return fail(kAudioQueueErr_CodecNotFound);
    }
    if (status) *status = kNoErr;
    return std::make_unique<OutputQueue>(format, listener, std::move(decoder));
}

}  // namespace platform::audio
