#pragma once
// Keeps a writer of audio in step with the wall clock: a sink that has no
// device to pace it (null, wav, a pulse sink whose server went away) calls
// pace() after each write and sleeps until the audio written so far is due,
// less a small lead. A pause in writing simply restarts the clock.

#include <chrono>
#include <cstddef>

namespace platform::audio {

class RealTimePacer {
public:
    explicit RealTimePacer(int sampleRate = 44100) : sampleRate_(sampleRate > 0 ? sampleRate : 44100) {}

    // Called after writing `frames` frames; sleeps while more than the lead
    // of audio is ahead of the clock. Thread of the writer.
    void pace(std::size_t frames);

private:
    using Clock = std::chrono::steady_clock;
    int sampleRate_;
    Clock::time_point due_{};  // when the audio written so far will have been heard
};

// Turns real-time pacing off for the whole process (benchmarks of decoding
// speed only). On by default.
void setRealTimePacing(bool enabled);
bool realTimePacing();

}  // namespace platform::audio
