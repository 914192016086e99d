/*
 * Adds each write's playing time to a due time on the steady clock and puts the writer to sleep on
 * a condition variable, which another thread can end early through a flag under the mutex.
 */
#include "Platform/Audio/RealTimePacer.h"

#include <atomic>

namespace platform::audio {

namespace {
std::atomic<bool> pacingEnabled{true};  // false only in decoding benchmarks
}  // namespace

void setRealTimePacing(bool enabled) { pacingEnabled = enabled; }
bool realTimePacing() { return pacingEnabled; }

void RealTimePacer::pace(std::size_t frames) {
    if (!pacingEnabled) return;
    const auto now = Clock::now();
    if (due_ < now) due_ = now;  // after a gap the clock starts anew
    due_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / sampleRate_));
    if (due_ - now <= kMaxLead) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // With 10 ms writes made back to back, the 26th brings the lead to 260 ms, so the writer
    // sleeps about 210 ms.
    wake_.wait_until(lock, due_ - kMinLead, [this] { return interrupted_; });
    interrupted_ = false;
}

void RealTimePacer::interrupt() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupted_ = true;
    }
    wake_.notify_one();
}

}  // namespace platform::audio
