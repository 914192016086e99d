#pragma once
// The hostile-server suite: the engine against a club-server that misbehaves
// in one way (tools/club-server/README.md, "Faults of the live stream"). Each
// case says what the engine must show before it is stopped; the runner also
// watches that the process keeps its threads and memory bounded meanwhile,
// that a stop is acted on within the promised second, and that no thread
// outlives the engine.

#include "ConnectTestKit.h"
#include "Platform/Audio/FfmpegLibrary.h"
#include "Platform/Net/CurlLibrary.h"
#include "Platform/RunLoop/RunLoop.h"
#include "tests/support/ProcessGauge.h"

#include <functional>
#include <sstream>

namespace hostiletest {

using connecttest::EngineUnderTest;
using enginetest::waitUntil;

// A stop is acted on within this many seconds: the product's promise.
constexpr double kStopPromiseSeconds = 1.0;
// What a playing engine may add to the process: its worker, the queue's
// output thread, an opener and a few announcements under way. The cases use
// at most 5; a thread left behind by each connection breaks it.
constexpr int kExtraThreads = 8;
// The ring's audio buffers (1200 x 5120 bytes), the decoder, the HTTP
// stream's buffer and the threads' stacks: the cases use at most 8 MiB, and
// about twice that under the address sanitizer (shadow memory, freed blocks
// held back) and three times under the thread sanitizer. Twice that is
// allowed; ring buffers made anew for each connection break it.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kExtraResidentKiB = 48 * 1024;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kExtraResidentKiB = 32 * 1024;
#else
constexpr std::size_t kExtraResidentKiB = 16 * 1024;
#endif

// The engine and the server of a running case.
struct Watched {
    EngineUnderTest& e;
    testsupport::ClubServer& server;

    int heard(const char* notification) const { return e.listener->count(notification); }
    int connects() const { return heard("audioStreamConnecting"); }
    std::size_t streamRequests() const { return server.countLog("request: GET / "); }
    // Seconds from the first Connecting to the second: one failed attempt.
    double firstAttemptSeconds() const {
        const auto times = e.listener->timesOf("audioStreamConnecting");
        return times.size() < 2 ? -1 : std::chrono::duration<double>(times[1] - times[0]).count();
    }
};

struct HostileCase {
    const char* name;
    std::vector<std::string> serverArgs;
    std::function<bool(const Watched&)> reached;  // what must come about, polled
    double within;                            // seconds allowed for it
    std::function<void(const Watched&)> check;    // then checked, before the stop
};

inline std::string heardSoFar(const EngineUnderTest& e) {
    std::ostringstream out;
    for (const auto& name : e.listener->names()) out << name << ' ';
    return out.str();
}

// Asks for a stop and measures until the status reads 0 and the listener
// has heard audioStreamPlayStopped.
inline void expectStopsPromptly(EngineUnderTest& e) {
    using Clock = std::chrono::steady_clock;
    const int stopsBefore = e.listener->count("audioStreamPlayStopped");
    const auto asked = Clock::now();
    e.engine->stopStream();
    double statusZero = -1;
    const bool stopped = waitUntil(
        [&] {
            if (statusZero < 0 && e.engine->getStreamStatus() == Stopped)
                statusZero = std::chrono::duration<double>(Clock::now() - asked).count();
            return statusZero >= 0 && e.listener->count("audioStreamPlayStopped") > stopsBefore;
        },
        10.0);
    ASSERT_TRUE(stopped) << "status " << e.engine->getStreamStatus() << ", heard: " << heardSoFar(e);
    const double announced =
        std::chrono::duration<double>(e.listener->timesOf("audioStreamPlayStopped").at(std::size_t(stopsBefore)) - asked)
            .count();
    EXPECT_LT(statusZero, kStopPromiseSeconds) << "status 0 came late";
    EXPECT_LT(announced, kStopPromiseSeconds) << "audioStreamPlayStopped came late";
}

inline void runCase(const HostileCase& c) {
    SCOPED_TRACE(c.name);
    testsupport::ClubServer server(c.serverArgs);
    ASSERT_TRUE(server.running());
    platform::RunLoop::main();  // process-wide: it outlives every engine
    // So are the libraries the first engine opens: loaded before the baseline.
    platform::audio::ffmpegLibrary(nullptr);
    platform::net::curlLibrary(nullptr);
    testsupport::ProcessGauge gauge;
    {
        EngineUnderTest e;
        e.engine->setDataTimeout(1);
        e.engine->setBufferWaitTime(1);
        e.engine->setStreamUrl(server.url("/"), false);
        const Watched watched{e, server};
        EXPECT_TRUE(waitUntil([&] { return c.reached(watched); }, c.within)) << "heard: " << heardSoFar(e);
        if (c.check) c.check(watched);
        expectStopsPromptly(e);
    }
    const testsupport::ProcessSample peak = gauge.peak();
    EXPECT_LE(peak.threads, gauge.baseline().threads + kExtraThreads);
    EXPECT_LE(peak.residentKiB, gauge.baseline().residentKiB + kExtraResidentKiB);
    // The gauge's sampler is the one thread more than at the start.
    EXPECT_TRUE(waitUntil([&] { return testsupport::sampleProcess().threads <= gauge.baseline().threads + 1; }, 5.0))
        << testsupport::sampleProcess().threads << " threads, " << gauge.baseline().threads << " before the engine";
}

}  // namespace hostiletest
