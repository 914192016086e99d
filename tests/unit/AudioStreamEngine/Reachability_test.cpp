// The smoothing of the platform's reachability answer: a positive answer is
// reused for 2 seconds, a missing network gets 2 seconds of grace.
#include "AudioStreamEngine/reachability.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t kWifi = platform::kReachabilityFlagsReachable;
// Reachable with the WWAN bit is answered with 2, reachable without it with 1.
constexpr std::uint32_t kCellular = platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsIsWWAN;
// The reachable bit alone is not enough: with a connection still to be set up, this counts like no
// network.
constexpr std::uint32_t kNeedsConnection =
    platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsConnectionRequired;
constexpr std::uint32_t kNone = 0;
const std::optional<std::uint32_t> kUnreadable = std::nullopt;

constexpr std::int64_t T = 1'700'000'000;  // some second

// One call at a given second. The steps of a scenario share one object, so an expected answer
// depends on the steps before it.
struct Step {
    std::int64_t now;
    std::optional<std::uint32_t> platformSays;  // what the probe would answer if asked
    // 1 is Wi-Fi and 0 no network. 2 is both the cellular answer and the answer during the grace,
    // so the probe's flags tell which one a step means.
    int expected;
    // False where a stored positive answer is reused without a call of the probe.
    bool asked;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

TEST(Reachability, AnswersByTheSmoothingRules) {
    // In the recovery scenario, Wi-Fi at T + 6 ends the missing state. At T + 8 the answer is 2
    // seconds old, so the probe is asked and a new grace begins; it answers 2 until T + 9 and 0
    // from T + 10.
    const Scenario scenarios[] = {
        {"wifi, reused in its second and the next, asked again after",
         {{T, kWifi, 1, true}, {T, kNone, 1, false}, {T + 1, kNone, 1, false}, {T + 2, kCellular, 2, true}}},
        {"cellular answer",
         {{T, kCellular, 2, true}, {T + 1, kWifi, 2, false}}},
        {"a loss right after a positive answer goes unnoticed for 2 seconds, then gets its grace",
         {{T, kWifi, 1, true}, {T + 1, kNone, 1, false}, {T + 2, kNone, 2, true}, {T + 3, kNone, 2, true},
          {T + 4, kNone, 0, true}, {T + 9, kNone, 0, true}}},
        {"no network from the start: 2 in the first two seconds, then 0",
         {{T, kNone, 2, true}, {T, kNone, 2, true}, {T + 1, kNone, 2, true}, {T + 2, kNone, 0, true}}},
        {"recovery ends the missing state at once; a later loss gets a new grace",
         {{T, kNone, 2, true}, {T + 5, kNone, 0, true}, {T + 6, kWifi, 1, true}, {T + 8, kNone, 2, true},
          {T + 9, kNone, 2, true}, {T + 10, kNone, 0, true}}},
        {"unreadable flags and a connection still to be set up count as missing",
         {{T, kUnreadable, 2, true}, {T + 1, kNeedsConnection, 2, true}, {T + 2, kUnreadable, 0, true}}},
        {"a clock set back reuses a stored positive answer",
         {{T, kWifi, 1, true}, {T - 100, kNone, 1, false}, {T + 1, kNone, 1, false}, {T + 2, kNone, 2, true}}},
        {"a clock set back keeps a running grace answering 2",
         {{T, kNone, 2, true}, {T - 50, kNone, 2, true}, {T + 1, kNone, 2, true}, {T + 2, kNone, 0, true}}},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::int64_t now = 0;
        std::optional<std::uint32_t> platformSays;
        int asked = 0;
        std::string hostAsked;
        // Clock and probe read the locals by reference, so each step sets the time and the
        // platform's answer just by assigning them.
        NetReachability reachability([&] { return now; },
                                     [&](const std::string& host) {
                                         ++asked;
                                         hostAsked = host;
                                         return platformSays;
                                     });
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            now = step.now;
            platformSays = step.platformSays;
            // Compared after the call to see whether the probe ran for this step.
            const int before = asked;
            EXPECT_EQ(reachability.isNetReachable("0.0.0.0"), step.expected);
            EXPECT_EQ(asked > before, step.asked);
        }
        // The first step of each scenario asks the probe, so the host has been recorded by now.
        EXPECT_EQ(hostAsked, "0.0.0.0");
    }
}

TEST(Reachability, UsesTheInstalledPlatformProbeByDefault) {
    int asked = 0;
    platform::setReachabilityProbe([&](const std::string&) -> std::optional<std::uint32_t> {
        ++asked;
        return kWifi;
    });
    std::int64_t now = T;
    NetReachability reachability([&] { return now; });
    const int answer = reachability.isNetReachable("0.0.0.0");
    // The probe is global and refers to a local counter, so it has to be removed before the test
    // returns.
    platform::setReachabilityProbe({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answer, 1);
}

}  // namespace
