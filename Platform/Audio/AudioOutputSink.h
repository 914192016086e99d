#pragma once
// What an output sink must provide: the backend contract behind AudioQueue.
// A queue owns one sink, opens it on the queue thread when its first audio
// is decoded, and from then on calls it only from that thread. Sinks are
// chosen by name (SinkRegistry.h); one file per sink.
//
// PCM handed to a sink is signed 16-bit, native byte order, interleaved.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::audio {

struct PcmFormat {
    int sampleRate = 44100;  // frames per second
    int channels = 2;

    std::size_t bytesPerFrame() const { return std::size_t(channels) * sizeof(std::int16_t); }
};

class AudioOutputSink {
public:
    // Queue thread, or the thread that disposes of the queue once the queue
    // thread has ended.
    virtual ~AudioOutputSink() = default;

    // Mandatory. Prepares playback of format; false, with *error saying why,
    // when the sink cannot play. Says nothing itself: the caller decides
    // whether a failure is worth a warning. Queue thread, once.
    virtual bool open(const PcmFormat& format, std::string* error) = 0;

    // Mandatory. Takes `frames` frames, returning once the sink has accepted
    // them. Paced in real time: over a run of writes it never runs much
    // ahead of the audio's own duration (see RealTimePacer.h). Never blocks
    // for long: a sink that can no longer play falls back to pacing alone.
    // Queue thread.
    virtual void write(const std::int16_t* samples, std::size_t frames) = 0;

    // Optional. Holds (true) or goes on with (false) the audio already
    // accepted. Queue thread.
    virtual void setPaused(bool paused) {}

    // Optional. Drops audio accepted but not yet heard. Queue thread.
    virtual void flush() {}

    // Optional. Any thread, also while a write runs: the write in progress,
    // or else the next one, returns without waiting for the clock (a stop or
    // a pause is coming). The queue calls it with its own lock held, while
    // the sink is open; it must not wait for the queue thread.
    virtual void interrupt() {}

    // Optional. Returns once the audio accepted has been heard, or after a
    // bounded wait. Queue thread.
    virtual void drain() {}
};

// The sinks, one file each. Every factory returns a sink not yet opened.
std::unique_ptr<AudioOutputSink> makeNullSink();                         // NullSink.cpp
std::unique_ptr<AudioOutputSink> makeWavFileSink(const std::string& path);  // WavFileSink.cpp
std::unique_ptr<AudioOutputSink> makePulseSink();                           // PulseSink.cpp

}  // namespace platform::audio
