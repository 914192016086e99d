#pragma once
// An audio output queue, in place of the platform's audio queue service: one
// queue per data format; the owner allocates fixed-size buffers, fills them
// with compressed packets and enqueues them; the queue decodes them
// (libavcodec), converts them (libswresample) and plays them to the sink named
// by VANTUNE_AUDIO_SINK ("auto", "pulse", "null", "wav:PATH"). Each buffer
// comes back through the output callback, on the queue's own thread.
//
// Threads: every method may be called from any thread, also with the caller's
// own locks held; the callbacks run on the queue's thread and never inside a
// method call of the caller's thread.

#include "Platform/Audio/AudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::audio {

constexpr AudioStatus kAudioQueueErr_InvalidBuffer = -66687;
constexpr AudioStatus kAudioQueueErr_BufferEmpty = -66686;
constexpr AudioStatus kAudioQueueErr_DisposalPending = -66678;
constexpr AudioStatus kAudioQueueErr_InvalidProperty = -66673;
constexpr AudioStatus kAudioQueueErr_CodecNotFound = -66670;
constexpr AudioStatus kAudioQueueErr_EnqueueDuringReset = -66632;
constexpr AudioStatus kAudioQueueErr_CannotStart = -66681;

// One buffer of compressed audio. The queue owns its memory; the owner writes
// mAudioData and sets mAudioDataByteSize before enqueueing.
struct AudioQueueBuffer {
    const std::uint32_t mAudioDataBytesCapacity;
    std::uint8_t* const mAudioData;
    std::uint32_t mAudioDataByteSize = 0;

    AudioQueueBuffer(std::uint32_t capacity, std::uint8_t* data)
        : mAudioDataBytesCapacity(capacity), mAudioData(data) {}
};

class AudioQueue;

class AudioQueueListener {
public:
    virtual ~AudioQueueListener() = default;
    // A buffer is back. played is true once the sink has played its audio;
    // false when an immediate stop (or dispose) handed it back unplayed.
    // Queue thread.
    virtual void bufferDone(AudioQueue& queue, AudioQueueBuffer* buffer, bool played) = 0;
    // The running state changed (start; the end of a stop). Queue thread.
    virtual void isRunningChanged(AudioQueue& queue) {}
};

class AudioQueue {
public:
    // Makes an output queue for format (MP3, AAC-LC, HE-AAC, HE-AACv2).
    // On failure returns nullptr and sets *status.
    static std::unique_ptr<AudioQueue> newOutput(const AudioStreamBasicDescription& format,
                                                 AudioQueueListener& listener, AudioStatus* status);
    // Disposes immediately (see dispose).
    virtual ~AudioQueue() = default;

    virtual AudioStatus allocateBuffer(std::uint32_t capacityBytes, AudioQueueBuffer** buffer) = 0;
    // Hands buffer to the queue with its packet descriptions (offsets within
    // the buffer). Errors: kAudioQueueErr_BufferEmpty for a size of 0,
    // kAudioQueueErr_EnqueueDuringReset during an immediate stop,
    // kAudioQueueErr_InvalidBuffer for a foreign or already queued buffer.
    virtual AudioStatus enqueueBuffer(AudioQueueBuffer* buffer, std::uint32_t numPackets,
                                      const AudioStreamPacketDescription* descriptions) = 0;
    // Starts (or resumes) playback as soon as possible.
    virtual AudioStatus start() = 0;
    // Pauses playback; enqueued buffers stay. start() resumes.
    virtual AudioStatus pause() = 0;
    // immediate: every enqueued buffer comes back through bufferDone(played
    // = false) before stop returns, and the queue stops at once. Otherwise
    // it plays what it holds, then stops. Either way isRunningChanged
    // follows once it has stopped.
    virtual AudioStatus stop(bool immediate) = 0;
    // Frees the queue. immediate: as stop(true), then nothing more arrives;
    // otherwise after what it holds has been played. No callback arrives
    // after an immediate dispose returns.
    virtual void dispose(bool immediate) = 0;

    virtual bool isRunning() const = 0;
    virtual AudioStatus setMagicCookie(const std::vector<std::uint8_t>& cookie) = 0;
    virtual AudioStatus setLevelMeteringEnabled(bool enabled) = 0;
    // Fills up to channels entries; kAudioQueueErr_InvalidProperty when
    // metering is off.
    virtual AudioStatus currentLevelMeter(AudioQueueLevelMeterState* levels, std::uint32_t channels) = 0;
};

}  // namespace platform::audio
