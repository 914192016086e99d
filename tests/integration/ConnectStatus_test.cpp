// Refused requests, a busy server and addresses that are no HTTP address.
#include "ConnectTestKit.h"

using namespace connecttest;
using enginetest::waitUntil;

namespace {

// A 404 is final: the engine reports missing content, keeps the code and stops itself.
TEST(ConnectStatus, NotFoundStopsWithItsCode) {
    testsupport::ClubServer server({"--respond", "404"});
    ASSERT_TRUE(server.running());
    EngineUnderTest e;
    e.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(e.listener->waitFor("audioStreamMissingContent"));
    ASSERT_TRUE(e.listener->waitFor("audioStreamPlayStopped"));
    EXPECT_EQ(e.engine->lastErrorCode, 404);
    EXPECT_TRUE(e.engine->stop_playing);
    EXPECT_EQ(e.engine->getStreamStatus(), Stopped);
    // A retry would come at once or after a first wait of at most 0.25 s, so half a second is
    // enough for a second GET to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.countLog("request: GET"), 1u) << "no reconnect after a refusal";
}

TEST(ConnectStatus, ServiceUnavailableReconnects) {
    testsupport::ClubServer server({"--respond", "503"});
    ASSERT_TRUE(server.running());
    EngineUnderTest e;
    e.engine->setStreamUrl(server.url("/"), false);
    // Three requests mean two reconnects, each after a 503 answer.
    ASSERT_TRUE(server.waitForLogCount("request: GET", 3));
    EXPECT_TRUE(e.listener->waitFor("audioStreamConnecting", 3));
    EXPECT_EQ(e.listener->count("audioStreamMissingContent"), 0);
    EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
    // Unlike the 404, a busy answer leaves no error code behind.
    EXPECT_EQ(e.engine->lastErrorCode, 0);
}

// No server is needed, as the address itself is refused.
TEST(ConnectStatus, FtpAddressIsBadContentThenUrlNotFound) {
    EngineUnderTest e;
    e.engine->setStreamUrl("ftp://127.0.0.1/song.mp3", false);
    ASSERT_TRUE(e.listener->waitFor("audioStreamPlayStopped"));
    const auto names = e.listener->names();
    const auto bad = std::find(names.begin(), names.end(), "audioStreamBadContent");
    const auto missing = std::find(names.begin(), names.end(), "audioStreamURLNotFound");
    // Both must be found before their order is compared: a missing second report would give end(),
    // which lies after the first and would pass.
    ASSERT_NE(bad, names.end());
    ASSERT_NE(missing, names.end());
    EXPECT_LT(bad, missing);
    EXPECT_FALSE(e.engine->readStream);
}

}  // namespace
