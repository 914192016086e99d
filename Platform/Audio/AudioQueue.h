#pragma once
// An audio output queue, in place of the platform's audio queue service: one
// queue per data format; the owner allocates fixed-size buffers, fills them
// with compressed packets and enqueues them; the queue decodes them
// (libavcodec), converts them (libswresample) and plays them to the sink named
// by VANTUNE_AUDIO_SINK ("auto", "pulse", "null", "wav:PATH"). Each buffer
// comes back through the output callback, on the queue's own thread.
//
// Threads: every method may be called from any thread, also with the caller's
// own locks held, and from inside a callback; the callbacks run on the
// queue's thread, one at a time, never inside a method call of another
// thread. stop(true) and dispose(true) wait for a callback in progress to
// return: a callback may try-lock a lock whose holder stops the queue, but
// must never wait for such a lock without a bound.
//
// The sink (AudioOutputSink.h, SinkRegistry.h) is opened on the queue
// thread with the first decoded audio, at that audio's rate and channels.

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
constexpr AudioStatus kAudioQueueErr_InvalidParameter = -66671;              // a null pointer, a size out of range
constexpr AudioStatus kAudioFormatUnsupportedDataFormatError = 0x666d743f;  // 'fmt?'
constexpr AudioStatus kAudio_MemFullError = -108;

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
    // A buffer is back, in enqueue order; it may be enqueued again at once.
    // played is true once the sink has accepted all its audio; false when an
    // immediate stop (or dispose) handed it back unplayed, while that call
    // waits (keep this path short: do not refill on it). Queue thread.
    virtual void bufferDone(AudioQueue& queue, AudioQueueBuffer* buffer, bool played) = 0;
    // The running state changed (start; the end of a stop); read it with
    // isRunning(). Once per change. Queue thread.
    virtual void isRunningChanged(AudioQueue& queue) {}
};

class AudioQueue {
public:
    // Makes an output queue for format (MP3, AAC-LC, HE-AAC, HE-AACv2),
    // stopped, with its thread. The sink is the one VANTUNE_AUDIO_SINK names
    // now. On failure returns nullptr and sets *status
    // (kAudioQueueErr_CodecNotFound, kAudioFormatUnsupportedDataFormatError).
    static std::unique_ptr<AudioQueue> newOutput(const AudioStreamBasicDescription& format,
                                                 AudioQueueListener& listener, AudioStatus* status);
    // Ends the queue at once, also after dispose(false). Buffers still
    // enqueued are not handed back (the owner may be half destroyed): no
    // callback arrives once the destructor returns, and it waits for one in
    // progress (on the queue thread itself, from a callback, it does not).
    virtual ~AudioQueue() = default;

    // A buffer of capacityBytes (1 byte to 64 MiB), owned by the queue until
    // it is destroyed; its bytes read as zero until written. Its memory
    // becomes resident only as it is written, so buffers may be allocated
    // long before they are filled. kAudio_MemFullError when there is no
    // memory for it.
    virtual AudioStatus allocateBuffer(std::uint32_t capacityBytes, AudioQueueBuffer** buffer) = 0;
    // Hands buffer to the queue with its packet descriptions (offsets within
    // the buffer; none: the whole buffer is one packet). The descriptions are
    // copied; the bytes are read in place until the buffer comes back. A
    // packet outside the buffer or that does not decode is skipped. Errors:
    // kAudioQueueErr_BufferEmpty for a size of 0,
    // kAudioQueueErr_EnqueueDuringReset while an immediate stop hands
    // buffers back, kAudioQueueErr_InvalidBuffer for a foreign or already
    // queued buffer or a size above capacity, kAudioQueueErr_DisposalPending
    // after dispose.
    virtual AudioStatus enqueueBuffer(AudioQueueBuffer* buffer, std::uint32_t numPackets,
                                      const AudioStreamPacketDescription* descriptions) = 0;
    // Starts (or resumes) playback as soon as possible.
    virtual AudioStatus start() = 0;
    // Pauses playback within a packet's length; enqueued buffers stay, the
    // queue still counts as running. start() resumes where it paused.
    virtual AudioStatus pause() = 0;
    // immediate: every enqueued buffer comes back through bufferDone(played
    // = false) before stop returns, the sink drops what it holds, and the
    // queue stops at once; called from inside a callback, the buffers come
    // back right after that callback returns (enqueue answers
    // kAudioQueueErr_EnqueueDuringReset until then). Otherwise it plays what
    // it holds (also what is enqueued meanwhile), then stops; a paused queue
    // stops at once and keeps its buffers. isRunningChanged follows once a
    // running queue has stopped.
    virtual AudioStatus stop(bool immediate) = 0;
    // Frees the queue. immediate: as stop(true), then nothing more arrives
    // (called from inside a callback: nothing more at all, the buffers are
    // not handed back). Otherwise it plays what it holds (a queue not
    // playing hands its buffers back unplayed), then ends, with callbacks as
    // usual until then. No callback arrives after an immediate dispose
    // returns.
    virtual void dispose(bool immediate) = 0;

    // Started and not (yet) stopped; also while paused.
    virtual bool isRunning() const = 0;
    // AAC: the AudioSpecificConfig, or an MP4 "esds" payload holding it;
    // used from the next buffer on. Ignored for MP3.
    virtual AudioStatus setMagicCookie(const std::vector<std::uint8_t>& cookie) = 0;
    virtual AudioStatus setLevelMeteringEnabled(bool enabled) = 0;
    // Per channel, linear RMS (mAveragePower) and peak of the audio last
    // written to the sink; 0 before any and after a stop. Fills channels
    // entries (0 beyond the audio's channels); kAudioQueueErr_InvalidProperty
    // when metering is off.
    virtual AudioStatus currentLevelMeter(AudioQueueLevelMeterState* levels, std::uint32_t channels) = 0;
};

}  // namespace platform::audio
