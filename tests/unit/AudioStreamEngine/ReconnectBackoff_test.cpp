// The wait between connection attempts that no server answers: doubling from
// 0.25 s to at most 4 s, shortened at random by up to a quarter, and started
// afresh by an answer.
#include "AudioStreamEngine/ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ReconnectBackoff, DoublesToTheLongestWaitAndCutsAtRandom) {
    struct Case {
        const char* what;
        double random;
        std::vector<double> waits;
    } cases[] = {
        {"no cut", 0.0, {0.25, 0.5, 1.0, 2.0, 4.0, 4.0, 4.0}},
        {"the largest cut", 0.9999999, {0.1875, 0.375, 0.75, 1.5, 3.0, 3.0, 3.0}},
        {"half of it", 0.5, {0.21875, 0.4375, 0.875, 1.75, 3.5, 3.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReconnectBackoff backoff([&] { return c.random; });
        for (std::size_t i = 0; i < c.waits.size(); ++i) EXPECT_NEAR(backoff.nextWaitSeconds(), c.waits[i], 1e-6) << i;
        EXPECT_EQ(backoff.failures(), int(c.waits.size()));
    }
}

TEST(ReconnectBackoff, AnAnswerStartsAfresh) {
    ReconnectBackoff backoff([] { return 0.0; });
    backoff.nextWaitSeconds();
    backoff.nextWaitSeconds();
    EXPECT_DOUBLE_EQ(backoff.nextWaitSeconds(), 1.0);
    backoff.reset();
    EXPECT_EQ(backoff.failures(), 0);
    EXPECT_DOUBLE_EQ(backoff.nextWaitSeconds(), 0.25);
}

TEST(ReconnectBackoff, TheSystemsRandomNumbersStayWithinTheJitter) {
    ReconnectBackoff backoff;
    std::vector<double> firstWaits;
    for (int i = 0; i < 200; ++i) {
        for (int n = 0; n < 12; ++n) {
            const double wait = backoff.nextWaitSeconds();
            const double full = std::min(0.25 * double(1 << n), 4.0);
            EXPECT_GT(wait, full * 0.75 - 1e-9);
            EXPECT_LE(wait, full);
        }
        backoff.reset();
        firstWaits.push_back(backoff.nextWaitSeconds());
        backoff.reset();
    }
    // Listeners that fail together do not come back together.
    std::sort(firstWaits.begin(), firstWaits.end());
    EXPECT_GT(firstWaits.back() - firstWaits.front(), 0.03);
}

}  // namespace
