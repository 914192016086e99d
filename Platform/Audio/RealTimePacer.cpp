#include "Platform/Audio/RealTimePacer.h"

#include <atomic>
#include <thread>

namespace platform::audio {

namespace {
std::atomic<bool> pacingEnabled{true};  // false only in decoding benchmarks

// How far a writer may run ahead of the clock: enough to keep a device fed
// across a late wake-up, little enough that stop and pause act at once.
constexpr std::chrono::milliseconds kLead{100};
}  // namespace

void setRealTimePacing(bool enabled) { pacingEnabled = enabled; }
bool realTimePacing() { return pacingEnabled; }

void RealTimePacer::pace(std::size_t frames) {
    if (!pacingEnabled) return;
    const auto now = Clock::now();
    if (due_ < now) due_ = now;  // after a gap the clock starts anew
    due_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / sampleRate_));
    std::this_thread::sleep_until(due_ - kLead);
}

}  // namespace platform::audio
