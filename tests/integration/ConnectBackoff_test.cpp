// A server that is down: attempts that get no answer wait 0.25 s, doubling
// to 4 s, each shortened at random by up to a quarter; a stop ends the wait
// at once, and a server that comes back is reached within the longest wait.
// A full server (503, busy) is paced the same way.
#include "ConnectTestKit.h"
#include "PlayTestSupport.h"

using namespace connecttest;
using enginetest::waitUntil;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(ConnectBackoff, AClosedPortIsAskedAtMostTwelveTimesInTenSeconds) {
    TimedStreams streams;
    EngineUnderTest e([&](AudioStreamEngine& engine) { engine.readStreamFactory = streams.make(); });
    const auto start = Clock::now();
    e.engine->setStreamUrl("http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/", false);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    int attempts = 0;
    for (const auto& t : streams.attemptTimes())
        if (t - start <= std::chrono::seconds(10)) ++attempts;
    EXPECT_LE(attempts, 12);
    EXPECT_GE(attempts, 4) << "it must go on trying";
    // Every attempt is announced as before; the engine does not stop itself.
    EXPECT_TRUE(e.listener->waitFor("audioStreamConnecting", attempts));
    EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
    EXPECT_EQ(e.engine->getStreamStatus(), Connecting);
    RecordProperty("attemptsInTenSeconds", attempts);
    std::printf("[ figures  ] %d attempts in the first 10 s against a closed port\n", attempts);

    // A stop during a wait is acted on at once.
    const int before = streams.made();
    ASSERT_TRUE(waitUntil([&] { return streams.made() > before; }, 6.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the attempt is refused within milliseconds
    const auto stopped = Clock::now();
    e.engine->stopStream();
    ASSERT_TRUE(waitUntil([&] { return e.engine->getStreamStatus() == Stopped; }, 3.0));
    const double stopSeconds = secondsSince(stopped);
    EXPECT_LT(stopSeconds, 0.2);
    std::printf("[ figures  ] a stop during the wait took %.3f s\n", stopSeconds);
    EXPECT_TRUE(e.listener->waitFor("audioStreamPlayStopped"));
}

TEST(ConnectBackoff, AServerThatComesBackIsReachedWithinTheLongestWait) {
    testsupport::ClubServer server;
    ASSERT_TRUE(server.running());
    EngineUnderTest e;
    e.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(server.waitForLog("request: GET / HTTP/1.1"));
    ASSERT_TRUE(waitUntil([&] { return e.engine->audioAttributes.bytesRead > 0; }));

    server.stop();
    // Down long enough for the waits to reach their longest (0.25 + 0.5 + 1 +
    // 2 s and the attempts themselves).
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const std::size_t requests = server.countLog("request: GET / HTTP/1.1");
    server.restart();
    ASSERT_TRUE(server.running());
    const auto back = Clock::now();
    ASSERT_TRUE(server.waitForLogCount("request: GET / HTTP/1.1", requests + 1, std::chrono::seconds(20)));
    const double reachedSeconds = secondsSince(back);
    EXPECT_LT(reachedSeconds, 4.5);
    std::printf("[ figures  ] the server that came back was asked after %.3f s\n", reachedSeconds);
    const int bytesBefore = e.engine->audioAttributes.bytesRead;
    EXPECT_TRUE(waitUntil([&] { return e.engine->audioAttributes.bytesRead > bytesBefore; }))
        << "audio comes again once the server is back";
    EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
}

// Every listener of a full server would otherwise ask again at once, about
// seven times a second each, all in the same moment.
TEST(ConnectBackoff, AFullServerIsAskedAsSeldomAsADownOneAndPlaysSoonAfterItHasRoom) {
    testsupport::ClubServer server({"--respond", "503", "--burst-seconds", "3"});
    ASSERT_TRUE(server.running());
    TimedStreams streams;
    EngineUnderTest e([&](AudioStreamEngine& engine) {
        engine.readStreamFactory = streams.make();
        engine.setBufferWaitTime(1);  // the burst fills it: playing follows the connection at once
    });
    const auto start = Clock::now();
    e.engine->setStreamUrl(server.url("/"), false);
    std::this_thread::sleep_for(std::chrono::seconds(6));

    const auto hasRoom = Clock::now();  // the server may play from here on
    ASSERT_TRUE(playtest::controlRequest(server, "/control/respond?code=off"));
    int attempts = 0;
    for (const auto& t : streams.attemptTimes())
        if (t < hasRoom) ++attempts;
    EXPECT_LE(attempts, 8);
    EXPECT_GE(attempts, 4) << "it must go on trying";
    // Every attempt is announced as before; a busy server stops nothing.
    EXPECT_TRUE(e.listener->waitFor("audioStreamConnecting", attempts));
    EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
    EXPECT_EQ(e.listener->count("audioStreamMissingContent"), 0);
    EXPECT_EQ(e.listener->count("audioStreamPlayStarted"), 0);
    RecordProperty("attemptsInSixSeconds", attempts);
    std::printf("[ figures  ] %d attempts in %.2f s against a full server\n", attempts,
                std::chrono::duration<double>(hasRoom - start).count());

    ASSERT_TRUE(waitUntil([&] { return e.engine->getStreamStatus() == Playing; }, 20.0))
        << "no play after the server had room";
    const double playingAfter = secondsSince(hasRoom);
    EXPECT_LT(playingAfter, 5.5);
    EXPECT_TRUE(e.listener->waitFor("audioStreamPlayStarted"));
    EXPECT_EQ(e.engine->lastErrorCode, 0);
    std::printf("[ figures  ] playing %.3f s after the server had room\n", playingAfter);
}

}  // namespace
