// A live stream whose connection ends without a stop is connected again at
// once, also after the server itself was gone for a while.
#include "ConnectTestKit.h"

using namespace connecttest;
using enginetest::waitUntil;

namespace {

TEST(ConnectReconnect, DroppedLiveStreamReconnectsAtOnce) {
    testsupport::ClubServer server({"--drop-after", "20000", "--drop-count", "2"});
    ASSERT_TRUE(server.running());
    TimedStreams streams;
    EngineUnderTest e([&](AudioStreamEngine& engine) { engine.readStreamFactory = streams.make(); });
    e.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(server.waitForLogCount("request: GET / HTTP/1.1", 3, std::chrono::seconds(20)));
    EXPECT_TRUE(e.listener->waitFor("audioStreamConnecting", 3));
    EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
    EXPECT_FALSE(e.engine->stop_playing);
    // From the end of a dropped connection to the next attempt: thread starts
    // only, no wait (the backoff's shortest, for attempts without an answer,
    // is 0.19 s).
    for (int drop = 0; drop < 2; ++drop) {
        const double gap = streams.secondsBetweenAttempts(drop);
        EXPECT_GE(gap, 0.0) << "drop " << drop + 1;
        EXPECT_LT(gap, 0.15) << "drop " << drop + 1 << ": the reconnect waited";
    }
    // The third connection plays on.
    const auto connects = e.listener->count("audioStreamConnecting");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(e.listener->count("audioStreamConnecting"), connects);
    EXPECT_EQ(streams.made(), 3);
}

TEST(ConnectReconnect, ServerBackAfterAnOutage) {
    testsupport::ClubServer server;
    ASSERT_TRUE(server.running());
    EngineUnderTest e;
    e.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(server.waitForLog("request: GET / HTTP/1.1"));
    server.stop();
    ASSERT_TRUE(e.listener->waitFor("audioStreamConnecting", 3));  // refused, and again
    server.restart();
    ASSERT_TRUE(server.running());
    EXPECT_TRUE(server.waitForLogCount("request: GET / HTTP/1.1", 2, std::chrono::seconds(20)));
    EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
}

}  // namespace
