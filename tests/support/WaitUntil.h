#pragma once
// Waiting for what another thread or process will make true, when the test
// cannot be told the moment it happens.

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls done() every 10 ms until it holds or timeoutSeconds have passed (it
// is asked once more then); true when it held.
inline bool waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (!done()) {
        if (Clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace testsupport
