/*
 * Turns the platform's reachability flags into 0, 1 or 2: a recent positive answer is reused
 * first, then the flags are asked, and a negative result is weighed against the time of the first
 * failure.
 */
#include "AudioStreamEngine/reachability.h"

#include <ctime>

NetReachability::NetReachability(Clock clock, FlagsSource flags)
    : clock_(std::move(clock)), flags_(std::move(flags)) {}

std::int64_t NetReachability::now() const { return clock_ ? clock_() : std::int64_t(std::time(nullptr)); }

bool NetReachability::withinTwoSeconds(std::int32_t since) const {
    // Wraps as the 32-bit seconds of the platform do, instead of overflowing.
    const auto difference = std::int32_t(std::uint32_t(now()) - std::uint32_t(since));
    return float(difference) < 2.0f;
}

int NetReachability::isNetReachable(const std::string& hostName) {
    if (prevValue != 0 && withinTwoSeconds(prevTest)) return prevValue;

    const std::optional<std::uint32_t> flags =
        flags_ ? flags_(hostName) : platform::getReachabilityFlags(hostName);
    const bool positive = flags && (*flags & platform::kReachabilityFlagsReachable) &&
                          !(*flags & platform::kReachabilityFlagsConnectionRequired);
    if (positive) {
        prevValue = (*flags & platform::kReachabilityFlagsIsWWAN) ? 2 : 1;
        prevTest = std::int32_t(now());
        // A positive answer ends the outage, so the next failure starts a fresh grace period.
        prevUnreachable = 0;
        return prevValue;
    }
    if (prevUnreachable == 0) {
        prevUnreachable = std::int32_t(now());
        return 2;
    }
    // With the first failure at second 100, a check at 101 still gives 2 and one at 102 gives 0.
    return withinTwoSeconds(prevUnreachable) ? 2 : 0;
}
