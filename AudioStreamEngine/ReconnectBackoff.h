#pragma once
// The worker's wait between connection attempts that fail without any answer
// from the server (refused, reset, timed out before a status line) or with a
// full server's (503): 0.25 s, doubling to at most 4 s, each wait shortened
// at random by up to a quarter. Without it every listener of a server that
// restarts or is full would ask about seven times a second, holding it down,
// and all would arrive in the same instant when it has room again. Any other
// answer starts the sequence afresh, so the first reconnect after a
// connection that brought audio stays immediate.
//
// Worker thread only.

#include <algorithm>
#include <functional>
#include <random>
#include <utility>

class ReconnectBackoff {
public:
    static constexpr double kFirstWaitSeconds = 0.25;
    static constexpr double kLongestWaitSeconds = 4.0;
    static constexpr double kLargestCutFraction = 0.25;  // the jitter: at most this much shorter

    // random gives numbers in [0, 1); by default a generator seeded from
    // the system, so that no two listeners wait alike.
    explicit ReconnectBackoff(std::function<double()> random = {}) : random_(std::move(random)) {
        if (!random_) {
            random_ = [generator = std::minstd_rand(std::random_device{}())]() mutable {
                return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
            };
        }
    }

    // An attempt failed without an answer (or as full): the seconds to wait before the next.
    double nextWaitSeconds() {
        const double full = std::min(kFirstWaitSeconds * double(1 << std::min(failures_, 8)), kLongestWaitSeconds);
        ++failures_;
        const double cut = std::clamp(random_(), 0.0, 1.0) * kLargestCutFraction;
        return full * (1.0 - cut);
    }

    // An answer came (not a full server's), the stream stopped or its address changed.
    void reset() { failures_ = 0; }

    // Attempts in a row that failed without an answer (or as full).
    int failures() const { return failures_; }

private:
    int failures_ = 0;
    std::function<double()> random_;
};
