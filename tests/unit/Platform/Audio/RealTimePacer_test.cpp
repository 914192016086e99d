// The pacer of the device-less sinks: it keeps writes in step with the clock,
// never more than its lead ahead, and a stop or pause can cut its sleep short.
#include "Platform/Audio/RealTimePacer.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using platform::audio::RealTimePacer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 44100;

TEST(RealTimePacer, WritesNeverRunMoreThanTheLeadAndOneWriteAhead) {
    RealTimePacer pacer;
    pacer.setSampleRate(kRate);
    constexpr std::size_t kWriteFrames = 1152;
    const auto oneWrite = std::chrono::duration<double>(double(kWriteFrames) / kRate);
    const auto start = Clock::now();
    std::size_t written = 0;
    while (written < std::size_t(kRate)) {  // one second of audio
        pacer.pace(kWriteFrames);
        written += kWriteFrames;
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        const std::chrono::duration<double> audio(double(written) / kRate);
        ASSERT_GE(elapsed, audio - RealTimePacer::kMaxLead - oneWrite - 5ms)
            << "after " << audio.count() << " s of audio only " << elapsed.count() << " s had passed";
    }
}

TEST(RealTimePacer, InterruptEndsTheSleepInProgressOrTheNextOne) {
    for (const bool beforeTheSleep : {false, true}) {
        RealTimePacer pacer;
        pacer.setSampleRate(kRate);
        if (beforeTheSleep) pacer.interrupt();
        const auto start = Clock::now();
        // Twenty seconds of audio at once: without an interrupt the writer
        // would sleep for nearly all of them.
        auto writer = std::async(std::launch::async, [&] { pacer.pace(20 * kRate); });
        if (!beforeTheSleep) {
            std::this_thread::sleep_for(100ms);
            pacer.interrupt();
        }
        ASSERT_EQ(writer.wait_for(10s), std::future_status::ready)
            << (beforeTheSleep ? "an interrupt before the sleep" : "an interrupt during the sleep") << " was lost";
        EXPECT_LT(Clock::now() - start, 10s);
    }
}

}  // namespace
