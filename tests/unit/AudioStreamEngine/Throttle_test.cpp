// The throttle's rate rule on its own, with a simulated clock.
#include "AudioStreamEngine/ReadThrottle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A float near this value moves in steps of 128 s, so elapsed time worked out in float would show
// up in these tests.
constexpr std::int64_t kStart = 1'700'000'000;

TEST(Throttle, FirstStepsFollowTheRateRule) {
    ReadThrottle throttle(kStart);
    // One second's worth within the first second: no sleep.
    EXPECT_EQ(throttle.delayFor(5000, kStart, 0.0f), 0.0f);
    EXPECT_EQ(throttle.delayFor(5000, kStart, 0.0f), 0.0f);
    // 15000 bytes in the first second against 12500 expected: 0.2 s.
    EXPECT_FLOAT_EQ(throttle.delayFor(5000, kStart, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ(throttle.measuredRate(), 15000.0f);
    // A known rate replaces the default.
    ReadThrottle known(kStart);
    // 4000 bytes over the 16000 expected in the first second, and 4000 / 16000 gives 0.25 s.
    EXPECT_FLOAT_EQ(known.delayFor(20000, kStart, 16000.0f), 0.25f);
}

TEST(Throttle, NoSleepIsLongerThanThreeSeconds) {
    ReadThrottle throttle(kStart);
    // The rate rule alone would ask for (1000000 - 12500) / 12500 = 79 s.
    EXPECT_FLOAT_EQ(throttle.delayFor(1'000'000, kStart, 0.0f), 3.0f);
}

TEST(Throttle, FastReadsAreHeldToTheExpectedRate) {
    for (float expected : {0.0f, 16000.0f, 40000.0f}) {
        SCOPED_TRACE(expected);
        const float rate = expected > 0 ? expected : 12500.0f;
        double clock = double(kStart);
        ReadThrottle throttle(kStart);
        double bytes = 0, longest = 0;
        for (int read = 0; read < 3000; ++read) {
            bytes += 5000;
            // The fraction stays in clock while the throttle sees whole seconds, so single sleeps
            // are uneven and the rate is checked on the average of the run.
            const float sleep = throttle.delayFor(5000, std::int64_t(std::floor(clock)), expected);
            ASSERT_GE(sleep, 0.0f);
            longest = std::max(longest, double(sleep));
            clock += sleep;  // the reads themselves take no time
        }
        EXPECT_LE(longest, 3.0);
        // The added second follows the rate rule, which counts the first second in full even when
        // no time has passed.
        const double averageRate = bytes / (clock - double(kStart) + 1.0);
        EXPECT_NEAR(averageRate, rate, rate * 0.1);
    }
}

TEST(Throttle, ReadsAtOrBelowTheRateAreNeverSlowed) {
    ReadThrottle throttle(kStart);
    for (int second = 0; second < 100; ++second)
        EXPECT_EQ(throttle.delayFor(12000, kStart + second, 0.0f), 0.0f) << second;
}

TEST(Throttle, AClockSetBackGivesNoNegativeOrEndlessSleep) {
    ReadThrottle throttle(kStart);
    // From the second pass on the clock lies before the start: at i = 1 the elapsed time is -1000
    // s.
    for (int i = 0; i < 50; ++i) {
        const float sleep = throttle.delayFor(5000, kStart - 1000 * i, 0.0f);
        EXPECT_GE(sleep, 0.0f);
        EXPECT_LE(sleep, 3.0f);
        EXPECT_FALSE(std::isnan(sleep));
    }
}

}  // namespace
