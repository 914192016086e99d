// The UDP title channel end to end: the engine plays a tools/club-server
// stream whose header lines in the body offer the channel; titles come over
// UDP, are acknowledged, and reach the listener as the stream's title.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "Platform/Net/HttpFetch.h"
#include "tests/support/ClubServer.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;
using testsupport::ClubServer;
using testsupport::waitUntil;

namespace {

struct Engine : ::testing::Test {
    std::shared_ptr<AudioStreamEngine> engine;

    void SetUp() override {
        ::setenv("VANTUNE_AUDIO_SINK", "null", 0);
        engine = AudioStreamEngine::create();
        engine->setBufferWaitTime(1);
    }
    void TearDown() override {
        engine->stopStream();
        engine->shutdown();
    }
    bool titleIs(const std::string& title) { return engine->currTitleValue() == title; }
};

void setTitle(const ClubServer& server, const std::string& text) {
    platform::FetchRequest request;
    request.url = server.url("/control/title?text=" + text);
    request.timeoutSeconds = 10;
    ASSERT_EQ(platform::fetchUrl(request).statusCode, 200);
}

}  // namespace

TEST_F(Engine, TitlesComeOverUdpAreAcknowledgedAndAnnounced) {
    ClubServer server({"--headers-in-body", "--udp-port", "0", "--title", "First", "--burst-seconds", "3"});
    ASSERT_TRUE(server.running());
    engine->beginThread();
    engine->setStreamUrl(server.url("/"), false);

    // The announcement carries the socket's own port: the server answers to
    // it, and the acknowledgement shows the title arrived.
    ASSERT_TRUE(server.waitForLog("udp: x-audiocast-udpport: ", 60s));
    ASSERT_TRUE(server.waitForLog("udp: x-audiocast-ack: 1\\r\\n", 60s));
    EXPECT_TRUE(waitUntil([&] { return titleIs("First"); }, 60)) << engine->currTitleValue().value_or("none");

    setTitle(server, "Second");
    ASSERT_TRUE(server.waitForLog("udp: x-audiocast-ack: 2\\r\\n", 60s));
    EXPECT_TRUE(waitUntil([&] { return titleIs("Second"); }, 60)) << engine->currTitleValue().value_or("none");
}

TEST_F(Engine, AReceiveTimeOutAnnouncesAgainAndANewAddressClosesTheChannel) {
    engine->audiocastReceiveTimeout = 1.0;
    ClubServer titled({"--headers-in-body", "--udp-port", "0", "--title", "Old server", "--burst-seconds", "3"});
    ClubServer plain({"--burst-seconds", "3"});
    ASSERT_TRUE(titled.running() && plain.running());
    engine->beginThread();
    engine->setStreamUrl(titled.url("/"), false);

    // No datagram within the time-out: the announcement goes out again (the
    // server then sends the current title again, with its next number).
    ASSERT_TRUE(titled.waitForLogCount("udp: x-audiocast-udpport: ", 3, 60s));
    EXPECT_TRUE(titled.waitForLog("udp: x-audiocast-ack: 2\\r\\n", 60s));

    engine->setStreamUrl(plain.url("/"), false);
    ASSERT_TRUE(plain.waitForLog("request: GET /", 60s));
    ASSERT_TRUE(waitUntil([&] { return engine->getStreamStatus() == Playing; }, 60));
    // The old channel is closed: with a 1 s time-out an open one would
    // announce again several times over the next seconds.
    const std::size_t announced = titled.countLog("udp: x-audiocast-udpport: ");
    std::this_thread::sleep_for(3s);
    EXPECT_LE(titled.countLog("udp: x-audiocast-udpport: "), announced + 1)
        << "at most one announcement was already on its way";
    // The server still sends the old listener its next title; nobody takes it.
    const std::size_t acks = titled.countLog("udp: x-audiocast-ack: ");
    const std::size_t sends = titled.countLog("udp-send: ");
    setTitle(titled, "Again");
    ASSERT_TRUE(titled.waitForLogCount("udp-send: ", sends + 1, 60s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(titled.countLog("udp: x-audiocast-ack: "), acks) << "no title reached a closed channel";
    EXPECT_NE(engine->currTitleValue(), std::optional<std::string>("Again"));
}
