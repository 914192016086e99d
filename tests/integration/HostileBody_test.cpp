// Servers whose body is not what the head promised: random bytes in place of
// the audio, a Content-Length far beyond the data, and a plain HTTP stream
// whose head names no ICY fields at all.
#include "HostileTestKit.h"

using namespace hostiletest;

namespace {

TEST(HostileBody, TheEngineRetriesOrPlaysAsTheHeadSays) {
    const HostileCase cases[] = {
        // Random bytes hold chance frame headers, so either the search for
        // the first frame (150000 bytes at most) or the parser, which finds
        // no frame followed by another, fails the connection; a live stream
        // connects again. Ten times the usual rate keeps it short.
        {"binary garbage instead of audio",
         {"--hostile", "garbage", "--byte-rate", "160000"},
         [](const Watched& r) { return r.connects() >= 3 && r.streamRequests() >= 3; },
         20.0,
         [](const Watched& r) {
             EXPECT_EQ(r.heard("audioStreamPlayStarted"), 0);
             EXPECT_EQ(r.heard("audioStreamPlayStopped"), 0);
         }},
        // A head with Content-Length is a file download: the data ends early,
        // so the engine asks again for the range of its play time.
        {"Content-Length far beyond the data",
         {"--hostile", "long-content-length", "--burst-seconds", "8"},
         [](const Watched& r) { return r.connects() >= 2 && r.server.countLog("header: Range: bytes=") >= 2; },
         20.0,
         [](const Watched& r) {
             EXPECT_TRUE(r.e.engine->isFileDownload);
             EXPECT_EQ(r.e.engine->audioAttributes.contentLength, 1000000000);
             EXPECT_EQ(r.heard("audioStreamFileComplete"), 0);
             EXPECT_EQ(r.heard("audioStreamPlayStopped"), 0);
         }},
        // Dropped again and again, each time after a quarter of a second of
        // audio: every connection ends cleanly, so whatever one leaves
        // behind (a thread, a buffer) piles up past the kit's bounds.
        {"dropped after every few kilobytes",
         {"--drop-after", "4000", "--drop-count", "12"},
         [](const Watched& r) { return r.connects() >= 13 && r.streamRequests() >= 13; },
         30.0,
         [](const Watched& r) {
             EXPECT_EQ(r.heard("audioStreamPlayStopped"), 0);
             EXPECT_FALSE(r.e.engine->stop_playing);
         }},
        // Dropped while buffering, before the queue starts: the next
        // connection brings the same format, and the ring starts afresh.
        {"dropped while buffering",
         {"--drop-after", "8000", "--drop-count", "1", "--metaint", "8192"},
         [](const Watched& r) { return r.heard("audioStreamPlayStarted") >= 1; },
         15.0, [](const Watched& r) { EXPECT_EQ(r.connects(), 2) << "the second connection plays on"; }},
        // A burst far ahead of the listener: reading is held back to the
        // stream's rate, and a stop still cuts into the wait.
        {"a burst far ahead of the listener",
         {"--burst-seconds", "60"},
         [](const Watched& r) { return r.heard("audioStreamPlayStarted") >= 1 && r.e.engine->timeShift() > 20; },
         20.0, nullptr},
        // Nothing but Content-Type in the head, the body at real-time pace in
        // small pieces: the search for header lines in the body gives up
        // after 2000 bytes of them, and the audio plays.
        {"plain HTTP stream without ICY fields",
         {"--status", "http10"},
         [](const Watched& r) { return r.heard("audioStreamPlayStarted") >= 1; },
         15.0,
         [](const Watched& r) {
             EXPECT_EQ(r.e.engine->audioAttributes.icyMetaint, 0);
             EXPECT_EQ(r.connects(), 1) << "one connection plays on";
         }},
    };
    for (const auto& c : cases) runCase(c);
}

}  // namespace
