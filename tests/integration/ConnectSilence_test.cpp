// A server that goes quiet: the connection fails after twice the data
// time-out before the first data, and after the time-out once data came.
#include "ConnectTestKit.h"

using namespace connecttest;

namespace {

struct SilenceCase {
    const char* name;
    const char* bytesBeforeSilence;
    double atLeast, below;
};

TEST(ConnectSilence, SilentServerFailsTheConnectionAfterTheDataTimeout) {
    const SilenceCase cases[] = {
        {"no data at all", "0", 2.0, 6.0},
        {"silent after some data", "2000", 1.0, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ClubServer server({"--silent-after", c.bytesBeforeSilence});
        ASSERT_TRUE(server.running());
        EngineUnderTest e;
        e.engine->setDataTimeout(1);
        e.engine->setStreamUrl(server.url("/"), false);
        ASSERT_TRUE(e.listener->waitFor("audioStreamConnecting", 4, 30.0));
        // Connecting is announced as each attempt begins; the time between
        // two is one silent connection (its set-up takes a small part).
        for (double seconds : intervals(e.listener->timesOf("audioStreamConnecting"))) {
            EXPECT_GE(seconds, c.atLeast);
            EXPECT_LT(seconds, c.below);
        }
        EXPECT_EQ(e.listener->count("audioStreamPlayStopped"), 0);
    }
}

}  // namespace
