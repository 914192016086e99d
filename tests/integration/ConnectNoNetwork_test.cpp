// With the platform saying there is no network, every connection attempt is
// followed by a no-network report once the 2-second grace has run out.
#include "ConnectTestKit.h"
#include "Platform/Net/NetReachabilityProbe.h"

using namespace connecttest;
using enginetest::waitUntil;

namespace {

TEST(ConnectNoNetwork, EveryAttemptIsFollowedByTheReport) {
    std::atomic<int> asked{0};
    platform::setReachabilityProbe([&](const std::string&) -> std::optional<std::uint32_t> {
        ++asked;
        return 0u;  // read, and not reachable
    });
    {
        testsupport::ClubServer server({"--drop-after", "1000"});
        ASSERT_TRUE(server.running());
        EngineUnderTest e;
        e.engine->setStreamUrl(server.url("/"), false);
        ASSERT_TRUE(e.listener->waitFor("audioStreamNoNetworkFound", 1, 20.0));
        const int reports = e.listener->count("audioStreamNoNetworkFound");
        const std::size_t attempts = server.countLog("request: GET");
        ASSERT_TRUE(server.waitForLogCount("request: GET", attempts + 5, std::chrono::seconds(20)));
        EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0) << "the engine itself does not stop for it";
        e.engine->stopStream();
        ASSERT_TRUE(e.listener->waitFor("audioStreamPlayStopped"));
        EXPECT_GE(e.listener->count("audioStreamNoNetworkFound") - reports, 5);
    }
    platform::setReachabilityProbe({});
    EXPECT_GT(asked, 0);
}

}  // namespace
