#pragma once
// The one broadcast clock of the live stream: from server start the live
// position moves on by the byte rate, the same for every connection, so two
// listeners get the same byte at the same moment and a reconnect's burst
// overlaps what the listener already had.

#include <chrono>
#include <cstdint>

namespace clubserver {

class BroadcastClock {
public:
    // originBytes is the live position at start; it leaves room for a full
    // burst at once, as if the station had been on the air before.
    BroadcastClock(std::int64_t bytesPerSecond, std::int64_t originBytes)
        : start_(std::chrono::steady_clock::now()), bytesPerSecond_(bytesPerSecond), originBytes_(originBytes) {}

    // Any thread. The broadcast position of the next byte due now.
    std::int64_t livePosition(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const {
        const auto elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
        // Split to keep the product far from overflow for long runs.
        const std::int64_t seconds = elapsedNs / 1'000'000'000;
        const std::int64_t restNs = elapsedNs % 1'000'000'000;
        return originBytes_ + seconds * bytesPerSecond_ + restNs * bytesPerSecond_ / 1'000'000'000;
    }

    std::int64_t bytesPerSecond() const { return bytesPerSecond_; }

private:
    const std::chrono::steady_clock::time_point start_;
    const std::int64_t bytesPerSecond_;
    const std::int64_t originBytes_;
};

}  // namespace clubserver
