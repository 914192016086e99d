// The audio session: interruptions and route changes reach their listeners
// on the main run loop, from the injector and from the sound server's
// reports alike; listeners removed before their turn are not called.
#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/AudioSessionEvents.h"
#include "Platform/Audio/PulseSessionWatcher.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

namespace {

using namespace audiotest;

// No sound server answers in this test program: only the test speaks.
const bool kNoServer = (::setenv("PULSE_SERVER", "unix:/nonexistent/vantune/native", 1), true);

class AudioSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        loop_ = std::make_shared<PostOnlyRunLoop>();
        platform::RunLoop::installMain(loop_);
    }
    static void TearDownTestSuite() {
        platform::RunLoop::installMain(nullptr);
        loop_.reset();
    }
    // Returns once everything posted so far has run.
    static void settle() {
        std::promise<void> done;
        loop_->post([&] { done.set_value(); });
        done.get_future().wait();
    }
    static std::shared_ptr<PostOnlyRunLoop> loop_;
    AudioSession& session_ = AudioSession::shared();
};
std::shared_ptr<PostOnlyRunLoop> AudioSessionTest::loop_;

struct Seen {
    std::mutex mutex;
    std::vector<std::uint32_t> states;
    std::vector<std::optional<std::string>> oldRoutes;
    std::vector<std::optional<std::string>> routesAtDelivery;
    bool allOnLoop = true;
};

TEST_F(AudioSessionTest, InterruptionsArriveOnTheMainRunLoopUntilTheListenerIsCleared) {
    Seen seen;
    session_.initialize([&](std::uint32_t state) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.states.push_back(state);
        seen.allOnLoop = seen.allOnLoop && loop_->isLoopThread();
    });
    session_.injectInterruption(kAudioSessionBeginInterruption);
    reportServerInterruption(kAudioSessionEndInterruption);  // as the pulse sink reports a cork request
    session_.injectInterruption(7);                          // passed on; the engine ignores it
    settle();
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.states, (std::vector<std::uint32_t>{1, 0, 7}));
        EXPECT_TRUE(seen.allOnLoop);
    }

    // Posted before the clear, run after it: not delivered. The loop is held
    // until the clear is done, so the delivery cannot slip in before it.
    std::promise<void> cleared;
    loop_->post([released = cleared.get_future().share()] { released.wait(); });
    session_.injectInterruption(kAudioSessionBeginInterruption);
    session_.clearInterruptionListener();
    cleared.set_value();
    settle();
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.states.size(), 3u);
}

TEST_F(AudioSessionTest, RouteChangesReachEveryListenerWithTheNewRouteCurrent) {
    Seen first, second;
    auto recorder = [&](Seen& seen) {
        return [&](const RouteChangeReport& report) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.oldRoutes.push_back(report.oldRoute);
            seen.routesAtDelivery.push_back(session_.currentRoute());
            seen.allOnLoop = seen.allOnLoop && loop_->isLoopThread();
        };
    };
    const auto firstId = session_.addRouteChangeListener(recorder(first));
    const auto secondId = session_.addRouteChangeListener(recorder(second));
    EXPECT_NE(firstId, 0u);
    EXPECT_NE(secondId, 0u);
    EXPECT_NE(firstId, secondId);

    session_.injectRouteChange("Headphone", "Speaker");
    settle();
    session_.removeRouteChangeListener(firstId);
    session_.injectRouteChange(std::nullopt, "LineOut");
    settle();
    EXPECT_EQ(session_.currentRoute(), "LineOut");

    using Routes = std::vector<std::optional<std::string>>;
    EXPECT_EQ(first.oldRoutes, (Routes{"Headphone"}));
    EXPECT_EQ(first.routesAtDelivery, (Routes{"Speaker"}));
    EXPECT_EQ(second.oldRoutes, (Routes{"Headphone", std::nullopt}));
    EXPECT_EQ(second.routesAtDelivery, (Routes{"Speaker", "LineOut"}));
    EXPECT_TRUE(first.allOnLoop && second.allOnLoop);
    session_.removeRouteChangeListener(secondId);
}

TEST_F(AudioSessionTest, ServerRoutesAreChangesOnlyWhenTheyDiffer) {
    Seen seen;
    const auto id = session_.addRouteChangeListener([&](const RouteChangeReport& report) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.oldRoutes.push_back(report.oldRoute);
        seen.routesAtDelivery.push_back(session_.currentRoute());
    });
    reportServerRoute("Speaker", /*initial=*/true);  // a new connection's first word: no change
    settle();
    EXPECT_EQ(session_.currentRoute(), "Speaker");
    reportServerRoute("Headphone", false);  // headphones plugged in
    reportServerRoute("Headphone", false);  // another event of the same sink
    settle();
    reportServerRoute(std::nullopt, false);  // a default sink without ports
    settle();
    using Routes = std::vector<std::optional<std::string>>;
    EXPECT_EQ(seen.oldRoutes, (Routes{"Speaker", "Headphone"}));
    EXPECT_EQ(seen.routesAtDelivery, (Routes{"Headphone", std::nullopt}));
    session_.removeRouteChangeListener(id);
}

TEST(AudioSessionRoutes, PortNamesMapToTheEnginesRouteNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"analog-output-headphones", "Headphone"},
        {"[Out] Headphones", "Headphone"},
        {"analog-output-speaker", "Speaker"},
        {"[Out] Speaker", "Speaker"},
        {"analog-output-lineout", "LineOut"},
        {"line-out", "LineOut"},
        {"LineOut", "LineOut"},
        {"analog-output-headset", "analog-output-headset"},  // a headset is not headphones
        {"hdmi-output-0", "hdmi-output-0"},
        {"", ""},
    };
    for (const auto& [port, route] : cases) EXPECT_EQ(routeNameForPort(port), route) << '"' << port << '"';
}

}  // namespace
