// Audio queue output: the parser's property reports set up an output queue per
// data format and reset the ring; slots go to the queue one at a time, each
// announcing the title it carries; the queue starts once enough audio is
// buffered; played buffers come back through the output callback, which
// refills the queue and notices a live stream that has run dry.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

using platform::audio::AudioFileStream;
using platform::audio::AudioFileStreamProperty;
using platform::audio::AudioQueue;
using platform::audio::AudioQueueBuffer;
using platform::audio::AudioSession;
using platform::audio::AudioSessionCategory;
using platform::audio::AudioStatus;
using platform::audio::AudioStreamBasicDescription;

namespace {

// The output callback's refill: tries for the ring lock, never waits for it.
constexpr int kRefillLockTries = 5;
constexpr auto kRefillRetryPause = std::chrono::milliseconds(10);

int nextSlot(int index) { return index == kRingSlots - 1 ? 0 : index + 1; }

int sampleRateAsInteger(double rate) {
    if (!(rate > 0.0)) return 0;
    if (rate >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(rate);
}

bool isQuietEnqueueError(AudioStatus status) {
    return status == platform::audio::kAudioQueueErr_BufferEmpty ||
           status == platform::audio::kAudioQueueErr_EnqueueDuringReset;
}

// Stops and disposes of the queue at once; its buffers go with it. Ring lock
// held. Buffers handed back meanwhile find their slots, which still hold them.
void disposeQueue(AudioStreamEngine& engine) {
    AudioAttributes& ring = engine.audioAttributes;
    if (ring.queue) {
        ring.queue->stop(true);
        ring.queue->dispose(true);
        ring.queue.reset();
    }
    for (auto& slot : ring.slots) slot.audioBuffer = nullptr;
}

// The parser reports that packets follow: take the data format, make a queue
// for it when it changed, and reset the ring; or, on a reconnect that brings
// the format of the queue still playing, leave everything as it is.
// Worker thread, ring lock held.
void readyToProducePackets(AudioStreamEngine& engine, AudioFileStream& stream) {
    AudioAttributes& ring = engine.audioAttributes;
    if (engine.bDoOnce) engine.prev_asbd = AudioStreamBasicDescription{};

    const auto dataFormat = stream.dataFormat();
    if (!dataFormat) {
        engine.failed = true;
        return;
    }
    AudioStreamBasicDescription format = *dataFormat;
    if (engine.bUseAAC) {
        if (const auto list = stream.formatList()) {
            for (const auto& item : *list) {
                if (item.mASBD.mFormatID == platform::audio::kAudioFormatMPEG4AAC_HE) {
                    format = item.mASBD;
                    break;
                }
            }
        }
    }

    ring.formatId = format.mFormatID;
    ring.channelsPerFrame = int(format.mChannelsPerFrame);
    engine.recalculateFileDurationWith(format.mFramesPerPacket, float(format.mSampleRate));
    engine.bFirstPacketReceived = false;

    const bool changed = std::memcmp(&format, &engine.prev_asbd, sizeof format) != 0 || !ring.queue;

    if (engine.started && ring.isRunning && ring.enqueuedCount > 0 && !changed) {
        // The seamless reconnect: the ring and the queue go on.
        engine.setStreamStatus(engine.pausePlaying ? Paused : Playing);
        return;
    }

    engine.queueNotReady = true;
    AudioSession& session = AudioSession::shared();
    if (changed) {
        disposeQueue(engine);
        engine.started = false;

        AudioStatus status = platform::audio::kNoErr;
        std::unique_ptr<AudioQueue> queue = engine.newOutputQueue ? engine.newOutputQueue(format, engine, &status)
                                                                  : AudioQueue::newOutput(format, engine, &status);
        if (!queue) {
            engine.failed = true;
            return;
        }
        ring.queue = std::move(queue);
        engine.addRouteChangeListenerOnce();
        session.setCategory(AudioSessionCategory::MediaPlayback);
        session.setActive(true);
    } else if (!ring.seeking && (ring.isRunning || ring.enqueuedCount > 0)) {
        // Also a queue not yet started gives its slots back: the ring is
        // reset below, and a slot handed over again while the queue still
        // held it would be refused and fail every later connection.
        ring.queue->stop(true);
        ring.isRunning = false;
    }

    if (const auto cookie = stream.magicCookie()) ring.queue->setMagicCookie(*cookie);

    ring.fillIndex = 0;
    ring.enqueuedCount = 0;
    ring.playIndex = 0;
    ring.filledCount = 0;
    ring.seeking = false;
    ring.sampleRate = sampleRateAsInteger(format.mSampleRate);
    ring.framesPerPacket = int(format.mFramesPerPacket);
    ring.avgPacketsPerSlot = 0;
    engine.streamStartTime = int(engine.nowSeconds());
    for (auto& slot : ring.slots) {
        slot.filled = false;
        slot.enqueued = false;
        slot.played = false;
        slot.bytesFilled = 0;
        slot.packetsFilled = 0;
        // A new queue needs new buffers; so does a slot whose allocation
        // failed on an earlier report.
        if (!slot.audioBuffer) {
            AudioQueueBuffer* buffer = nullptr;
            if (ring.queue->allocateBuffer(kSlotBytes, &buffer) != platform::audio::kNoErr || !buffer) {
                // A queue without a full set of buffers is of no use: the
                // next report finds no queue and builds one afresh, whatever
                // its format, and no slot is left with a stale buffer.
                engine.failed = true;
                disposeQueue(engine);
                return;
            }
            slot.audioBuffer = buffer;
        }
    }

    engine.bDoOnce = false;
    engine.prev_asbd = format;
    engine.seekPending = false;
    engine.queueNotReady = false;
    engine.setStreamStatus(Buffering);
}

}  // namespace

// The parser's property callback: worker thread, inside parseBytes; takes the
// ring lock for the whole report.
void AudioStreamEngine::propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) {
    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    switch (property) {
        case AudioFileStreamProperty::DataOffset:
            if (const auto offset = stream.dataOffset()) audioAttributes.dataOffset = *offset;
            else failed = true;
            break;
        case AudioFileStreamProperty::ReadyToProducePackets:
            readyToProducePackets(*this, stream);
            break;
        default:
            break;
    }
}

// Hands the slot at playIndex to the queue and starts the queue once enough
// audio is buffered. Called with the ring lock held (worker or queue thread).
AudioStatus AudioStreamEngine::enQueueOneBuffer() {
    AudioAttributes& ring = audioAttributes;
    const int index = ring.playIndex;
    RingSlot& slot = ring.slots[index];
    if (ring.seeking || pausePlaying || slot.bytesFilled == 0) return platform::audio::kNoErr;
    // A slot without a buffer of the current queue (after a failed
    // allocation) is held back.
    AudioQueueBuffer* buffer = slot.audioBuffer;
    if (!buffer || !ring.queue) return platform::audio::kNoErr;

    const bool isFile = isFileDownload;
    const bool isFillSlot = index == ring.fillIndex;
    if (!isFile && isFillSlot) return platform::audio::kNoErr;  // a live stream's fill slot is never handed over
    // A file download closes its fill slot before handing it over, also
    // after the first lap, when every slot counts as filled.
    if (!slot.filled || isFillSlot || stop_playing) {
        if (!closingFillSlot) {
            closingFillSlot = true;
            FinalizeBuffer();
            closingFillSlot = false;
        }
        return platform::audio::kNoErr;
    }

    const int packetsInSlot = slot.packetsFilled;
    const int average = ring.avgPacketsPerSlot;
    ring.avgPacketsPerSlot = average == 0 ? packetsInSlot : int((unsigned(average) + unsigned(packetsInSlot)) / 2u);

    buffer->mAudioDataByteSize = std::uint32_t(slot.bytesFilled);
    // Counted as queued before the call: the queue may play it and hand it
    // back on its own thread before the call returns.
    slot.enqueued = true;
    ++ring.enqueuedCount;
    const AudioStatus status = ring.queue->enqueueBuffer(buffer, std::uint32_t(packetsInSlot), slot.packetDescs);
    if (status != platform::audio::kNoErr) {
        slot.enqueued = false;
        --ring.enqueuedCount;
        if (!isQuietEnqueueError(status)) failed = true;
        return status;
    }

    if (slot.tag) signalMetaChange(slot.tag->title, slot.tag->url);  // the tag stays for a replay
    ring.playIndex = nextSlot(index);

    if (!(started && ring.isRunning) && haveEnoughAudioBuffered(isFile)) {
        started = true;
        const AudioStatus startStatus = ring.queue->start();
        ring.isRunning = true;
        if (startStatus != platform::audio::kNoErr) failed = true;
        else setStreamStatus(Playing);
        return startStatus;
    }
    return status;
}

// The queue's output callback, on the queue's thread, without the ring lock.
void AudioStreamEngine::bufferDone(AudioQueue& queue, AudioQueueBuffer* buffer, bool played) {
    if (shuttingDown) return;
    const int index = MyFindQueueBuffer(buffer);
    if (index < 0) return;
    AudioAttributes& ring = audioAttributes;
    RingSlot& slot = ring.slots[index];
    // Only a slot still counted as queued leaves the count: a ring reset
    // meanwhile has already cleared it.
    const bool wasQueued = slot.enqueued.exchange(false);
    if (wasQueued) --ring.enqueuedCount;
    // Handed back unplayed by an immediate stop (a seek, a reset): the slot
    // simply leaves the queue; the ring has not run dry.
    if (!played) return;
    slot.filled = true;
    slot.played = true;

    if (nextSlot(index) == ring.fillIndex) {
        // Every closed slot has been played.
        if (!isFileDownload && ring.isRunning && !stop_playing) callDelegate(&AudioStreamEngineDelegate::audioStreamQueueExhausted);
        failed = true;
        if (!stop_playing) queue.stop(false);
        ring.isRunning = false;
        return;
    }
    if (stop_playing) return;

    for (int attempt = 0; attempt < kRefillLockTries; ++attempt) {
        std::unique_lock<std::mutex> lock(ring.mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            enQueueOneBuffer();
            ring.cond.notify_all();
            return;
        }
        std::this_thread::sleep_for(kRefillRetryPause);
    }
}

// The queue's running-state listener, on the queue's thread.
void AudioStreamEngine::isRunningChanged(AudioQueue& queue) {
    if (shuttingDown) return;
    audioAttributes.isRunning = queue.isRunning();
}

// Caller's thread. Takes the ring lock for the queue, then the levels' lock.
void AudioStreamEngine::enableLevelMetering() {
    std::lock_guard<std::mutex> ringLock(audioAttributes.mutex);
    std::lock_guard<std::mutex> levelsLock(levelsMutex);
    const int channels = audioAttributes.channelsPerFrame;
    audioLevels.assign(std::size_t(channels > 0 ? channels : 0), platform::audio::AudioQueueLevelMeterState{});
    if (audioAttributes.queue) audioAttributes.queue->setLevelMeteringEnabled(true);
}

// Caller's thread. Fills channels 0 and 1 of both arrays; a channel the
// stream does not have reads 0.
void AudioStreamEngine::getAudioLevels(float* levels, float* peakLevels) {
    levels[0] = levels[1] = peakLevels[0] = peakLevels[1] = 0.0f;
    if (!isAudioPlaying()) return;
    std::lock_guard<std::mutex> ringLock(audioAttributes.mutex);
    std::lock_guard<std::mutex> levelsLock(levelsMutex);
    if (audioLevels.empty() || !audioAttributes.queue) return;
    audioAttributes.queue->currentLevelMeter(audioLevels.data(), std::uint32_t(audioLevels.size()));
    for (std::size_t channel = 0; channel < 2 && channel < audioLevels.size(); ++channel) {
        levels[channel] = audioLevels[channel].mAveragePower;
        peakLevels[channel] = audioLevels[channel].mPeakPower;
    }
}
