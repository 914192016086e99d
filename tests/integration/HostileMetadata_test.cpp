// Servers whose metadata blocks misbehave: a length byte of 255 in every
// block, text that is no UTF-8, and a connection reset in the middle of a
// block. Audio plays on where it can, only whole decodable titles are
// announced, and a torn block never becomes a title.
#include "HostileTestKit.h"

using namespace hostiletest;

namespace {

const std::string kTitle = "Artist - Song";

TEST(HostileMetadata, BlocksAreTakenOutOfTheAudio) {
    const HostileCase cases[] = {
        {"length byte 255 in every block",
         {"--hostile", "meta-255", "--title", kTitle, "--burst-seconds", "3"},
         [](const Watched& r) { return r.heard("audioStreamPlayStarted") >= 1 && r.heard("audioStreamMetaChanged") >= 1; },
         20.0,
         [](const Watched& r) {
             EXPECT_EQ(r.e.engine->currTitleValue(), kTitle);  // the text ends at its first zero byte
             EXPECT_EQ(r.connects(), 1) << "one connection plays on";
         }},
        {"text that is not UTF-8",
         {"--hostile", "meta-not-utf8", "--burst-seconds", "3"},
         [](const Watched& r) { return r.heard("audioStreamPlayStarted") >= 1; },
         20.0,
         [](const Watched& r) {
             EXPECT_EQ(r.e.engine->audioAttributes.icyMetaint, 8192);
             EXPECT_EQ(r.heard("audioStreamMetaChanged"), 0);
             EXPECT_EQ(r.e.engine->currTitleValue(), std::nullopt);
             EXPECT_EQ(r.connects(), 1) << "one connection plays on";
         }},
        // Each connection is reset halfway through its first block with text.
        {"reset in the middle of a block",
         {"--hostile", "reset-in-meta", "--title", kTitle},
         [](const Watched& r) { return r.connects() >= 3 && r.streamRequests() >= 3; },
         20.0,
         [](const Watched& r) {
             EXPECT_EQ(r.heard("audioStreamMetaChanged"), 0);
             EXPECT_EQ(r.e.engine->currTitleValue(), std::nullopt);
             EXPECT_EQ(r.heard("audioStreamPlayStopped"), 0);
         }},
    };
    for (const auto& c : cases) runCase(c);
}

}  // namespace
