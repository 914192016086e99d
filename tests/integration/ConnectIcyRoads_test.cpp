// The three ways a server tells its ICY facts (header fields after an HTTP
// status line, header fields after an ICY status line, lines at the start of
// the body) give the engine the same facts, and its titles come through.
#include "ConnectTestKit.h"

using namespace connecttest;
using enginetest::waitUntil;

namespace {

struct Road {
    const char* name;
    std::vector<std::string> switches;
};

TEST(ConnectIcyRoads, EveryRoadGivesTheSameFacts) {
    const Road roads[] = {
        {"header fields", {"--status", "http10"}},
        {"ICY status line", {"--status", "icy"}},
        {"lines in the body", {"--headers-in-body"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        std::vector<std::string> args = {"--metaint", "8192", "--icy-br", "128", "--icy-genre", "Pop",
                                         "--title", "Artist - Song"};
        args.insert(args.end(), road.switches.begin(), road.switches.end());
        testsupport::ClubServer server(args);
        ASSERT_TRUE(server.running());
        EngineUnderTest e;
        e.engine->setStreamUrl(server.url("/"), false);
        ASSERT_TRUE(waitUntil([&] { return e.engine->audioAttributes.icyMetaint == 8192; }));
        EXPECT_TRUE(waitUntil([&] { return e.engine->genre.get() == std::optional<std::string>("Pop"); }));
        EXPECT_EQ(e.engine->audioAttributes.bitRate, 128);
        // The title of the first block reaches the listener once its audio
        // goes to the queue.
        EXPECT_TRUE(e.listener->waitFor("audioStreamMetaChanged", 1, 30.0));
        EXPECT_EQ(e.engine->currTitleValue(), "Artist - Song");
        EXPECT_EQ(e.listener->count("audioStreamConnecting"), 1) << "one connection played on";
    }
}

}  // namespace
