#pragma once
// Keeps a writer of audio in step with the wall clock: a sink that has no
// device to pace it (null, wav, a pulse sink whose server went away) calls
// pace() after each write. Writes run ahead of the clock until a lead of
// kMaxLead has built up; the writer then sleeps until only kMinLead is left.
// So the writer wakes once per (kMaxLead - kMinLead) of audio, not once per
// write, and never runs more than kMaxLead plus one write ahead. A pause in
// writing simply restarts the clock. interrupt() cuts a sleep short, so a
// stop or a pause never waits for the clock.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace platform::audio {

class RealTimePacer {
public:
    using Clock = std::chrono::steady_clock;
    // As much as a sound server holds (the pulse sink's target latency): a
    // device would run as far ahead of the listener.
    static constexpr std::chrono::milliseconds kMaxLead{250};
    // Left when the writer wakes: a wake-up that comes a little late still
    // finds the clock behind the audio, so the pace does not drift.
    static constexpr std::chrono::milliseconds kMinLead{50};

    // Thread of the writer, before its first write.
    void setSampleRate(int sampleRate) { sampleRate_ = sampleRate > 0 ? sampleRate : 44100; }

    // Called after writing `frames` frames; sleeps once the audio written
    // is more than kMaxLead ahead of the clock. Thread of the writer.
    void pace(std::size_t frames);

    // Any thread: the sleep in progress, or else the next one, ends at once.
    void interrupt();

private:
    int sampleRate_ = 44100;      // writer's thread only
    Clock::time_point due_{};     // writer's thread only: when the audio written so far will have been heard

    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;  // guarded by mutex_; taken by the next sleep
};

// Turns real-time pacing off for the whole process (benchmarks of decoding
// speed only). On by default.
void setRealTimePacing(bool enabled);
bool realTimePacing();

}  // namespace platform::audio
