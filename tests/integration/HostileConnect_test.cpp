// Servers that never bring a body: header lines without end, no answer at
// all, an answer at one byte a second, a redirect loop and a redirect to a
// file: address. A live stream fails each such connection (on silence after
// twice the data time-out, or at once on the refused redirect) and connects
// again, after the short wait of an attempt that got no answer, without ever
// buffering, until it is stopped.
#include "HostileTestKit.h"

using namespace hostiletest;

namespace {

// Fails on silence: twice the data time-out of 1 s, before any data came.
void failsOnSilence(const Watched& r) {
    EXPECT_GE(r.firstAttemptSeconds(), 2.0);
    EXPECT_LT(r.firstAttemptSeconds(), 6.0);
}

void neverBuffersAndGoesOn(const Watched& r) {
    EXPECT_EQ(r.heard("audioStreamIsBuffering"), 0);
    EXPECT_EQ(r.heard("audioStreamPlayStopped"), 0);
    EXPECT_FALSE(r.e.engine->stop_playing);
    EXPECT_EQ(r.e.engine->audioAttributes.bytesRead, 0) << "no body byte ever came";
}

TEST(HostileConnect, EveryAttemptFailsAndTheNextFollows) {
    const HostileCase cases[] = {
        {"header lines without end",
         {"--hostile", "endless-headers"},
         [](const Watched& r) { return r.connects() >= 2 && r.streamRequests() >= 2; },
         15.0,
         [](const Watched& r) {
             failsOnSilence(r);
             neverBuffersAndGoesOn(r);
         }},
        {"accepts and never answers",
         {"--hostile", "never-answer"},
         [](const Watched& r) { return r.connects() >= 2 && r.streamRequests() >= 2; },
         15.0,
         [](const Watched& r) {
             failsOnSilence(r);
             neverBuffersAndGoesOn(r);
         }},
        {"drips a byte a second",
         {"--hostile", "drip"},
         [](const Watched& r) { return r.connects() >= 2 && r.streamRequests() >= 2; },
         15.0,
         [](const Watched& r) {
             failsOnSilence(r);
             neverBuffersAndGoesOn(r);
         }},
        // Redirects are followed up to ten times: an attempt makes eleven
        // requests before it fails.
        {"redirect loop",
         {"--hostile", "redirect-loop"},
         [](const Watched& r) { return r.connects() >= 3 && r.streamRequests() >= 22; },
         15.0, neverBuffersAndGoesOn},
        {"redirect to a file: address",
         {"--hostile", "redirect-file"},
         [](const Watched& r) { return r.connects() >= 3 && r.streamRequests() >= 2; },
         15.0, neverBuffersAndGoesOn},
    };
    for (const auto& c : cases) runCase(c);
}

}  // namespace
