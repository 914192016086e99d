// The opener's request and the read loop, with scripted read streams: the
// request headers, addresses without "http", refused requests, silence, and
// the throttle of a download running ahead of playback.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

namespace {

// Runs the real worker and opener threads against scripted streams. The checks therefore wait for
// a condition instead of expecting a result straight after a call.
struct ReadLoopTest : ::testing::Test {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    StreamFactory streams;

    void SetUp() override {
        // An endless live stream unless a test replaces the script: the body repeats, and 128
        // kbit/s in the header matches the 16000 bytes per second at which it arrives. A
        // replacement has to be set before setStreamUrl, which starts the connection.
        streams.configure = [](StreamScript& s, int) {
            s.responseHeaders = {{"Icy-Br", "128"}};
            s.body = std::string(4096, '\0');
            s.loopBody = true;
            s.bytesPerSecond = 16000;
        };
        engine->readStreamFactory = streams.make();
        engine->setDelegate(listener);
    }
    // The engine's threads use the factory and the listener, so they have to be finished before
    // the members go away.
    void TearDown() override {
        engine->stopStream();
        engine->shutdown();
    }
    std::shared_ptr<StreamScript> first() {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(waitUntil([&] { return streams.made() >= 1 && streams.script(0)->isOpened(); }));
        return streams.script(0);
    }
    // Gives the thread of the first event with this name. Without such an event the result is the
    // empty id, which belongs to no running thread.
    std::thread::id threadOf(const std::string& name) {
        for (const auto& e : listener->events())
            if (e.name == name) return e.thread;
        return {};
    }
};

struct RequestCase {
    const char* name;
    bool isFile;
    std::optional<std::string> userAgent;
    // Compared as a whole list, so a surplus header or another order fails as well.
    Headers expected;
};

TEST(ReadLoopRequest, CarriesTheIcyHeadersAndOnlyTheRightOthers) {
    // Range goes out for files alone, and an empty User-Agent is treated like none at all.
    const RequestCase cases[] = {
        {"live stream", false, std::nullopt, {{"icy-metadata", "1"}, {"x-audiocast-udpport", "60000"}}},
        {"live stream, empty User-Agent", false, "", {{"icy-metadata", "1"}, {"x-audiocast-udpport", "60000"}}},
        {"live stream with a User-Agent", false, "Radio/1.0",
         {{"icy-metadata", "1"}, {"x-audiocast-udpport", "60000"}, {"User-Agent", "Radio/1.0"}}},
        {"file from its start", true, std::nullopt,
         {{"icy-metadata", "1"}, {"x-audiocast-udpport", "60000"}, {"Range", "bytes=0-"}}},
        {"file with a User-Agent", true, "Radio/1.0",
         {{"icy-metadata", "1"}, {"x-audiocast-udpport", "60000"}, {"Range", "bytes=0-"}, {"User-Agent", "Radio/1.0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = AudioStreamEngine::create();
        StreamFactory streams;
        engine->readStreamFactory = streams.make();
        engine->setUserAgent(c.userAgent);
        engine->isFileDownload = c.isFile;
        auto attempt = std::make_shared<OpenAttempt>();
        // The opener keeps its stream only if its attempt is still the current one, so the attempt
        // has to be registered before the call.
        engine->currentAttempt = attempt;
        // Called directly, without a worker, so the opener runs on the test's thread and its
        // results are there when it returns.
        engine->init_read_stream("http://127.0.0.1:1/stream", attempt);
        ASSERT_TRUE(engine->initStreamDone);
        ASSERT_TRUE(engine->readStream);
        EXPECT_EQ(streams.script(0)->requestHeaders, c.expected);
        EXPECT_FALSE(engine->audioAttributes.hasMoreStreams);
        // The opener gives the flag back when it is done; if it stayed set, the next opener would
        // return at once.
        EXPECT_FALSE(engine->openerAlreadyRunning);
    }
}

TEST(ReadLoopRequest, ALateOpenerClosesItsStreamAndLeavesTheAttemptAlone) {
    auto engine = AudioStreamEngine::create();
    StreamFactory streams;
    engine->readStreamFactory = streams.make();
    auto abandoned = std::make_shared<OpenAttempt>();
    // Makes the two attempts differ, which is how an opener that took too long finds out that
    // nobody waits for its stream.
    engine->currentAttempt = std::make_shared<OpenAttempt>();  // the worker moved on
    engine->init_read_stream("http://127.0.0.1:1/stream", abandoned);
    EXPECT_FALSE(engine->initStreamDone);
    EXPECT_FALSE(engine->readStream);
    ASSERT_EQ(streams.made(), 1);
    // The stream was made before the opener noticed, so the opener has to close it itself; the
    // engine holds no reference through which it could be closed later.
    EXPECT_TRUE(streams.script(0)->isClosed());
    EXPECT_FALSE(engine->openerAlreadyRunning);

    // While one opener runs, a second returns at once and touches nothing.
    engine->openerAlreadyRunning = true;
    // This address would stop the engine if the opener looked at it, so stop_playing still being
    // false shows that it returned before that.
    engine->init_read_stream("ftp://nowhere", engine->currentAttempt);
    EXPECT_FALSE(engine->stop_playing);
    EXPECT_FALSE(engine->initStreamDone);
}

TEST_F(ReadLoopTest, AddressWithoutHttpIsBadContentThenUrlNotFound) {
    engine->setStreamUrl("ftp://127.0.0.1/song.mp3", false);
    ASSERT_TRUE(listener->waitFor("audioStreamPlayStopped"));
    const auto names = listener->names();
    const auto bad = std::find(names.begin(), names.end(), "audioStreamBadContent");
    const auto notFound = std::find(names.begin(), names.end(), "audioStreamURLNotFound");
    ASSERT_NE(bad, names.end());
    ASSERT_NE(notFound, names.end());
    EXPECT_LT(bad, notFound);
    EXPECT_TRUE(engine->stop_playing);
    // The address is rejected before a stream is made.
    EXPECT_EQ(streams.made(), 0);
    EXPECT_EQ(threadOf("audioStreamBadContent"), threadOf("audioStreamURLNotFound"));
    EXPECT_NE(threadOf("audioStreamBadContent"), engine->worker.get_id());  // the opener's thread
    // Time for a wrong second attempt to show up; a count taken right after the stop could miss
    // it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(listener->count("audioStreamConnecting"), 1);  // idle after the stop
}

TEST_F(ReadLoopTest, SchemeInCapitalsIsAccepted) {
    engine->setStreamUrl("HTTP://127.0.0.1:1/LIVE", false);
    // The scheme is compared without regard to case, but the address goes to the stream as it was
    // given.
    EXPECT_EQ(first()->url, "HTTP://127.0.0.1:1/LIVE");
    EXPECT_EQ(listener->count("audioStreamBadContent"), 0);
}

// A refusal of the very first connection is final: it is reported once, its code is kept, and the
// engine does not try again. The report comes from the worker's thread, unlike that of an address
// without "http", which the opener reports.
TEST_F(ReadLoopTest, RefusedRequestStopsWithItsCode) {
    streams.configure = [](StreamScript& s, int) {
        s.statusCode = 404;
        s.body = "not here";
    };
    engine->setStreamUrl("http://127.0.0.1:1/missing", false);
    ASSERT_TRUE(listener->waitFor("audioStreamPlayStopped"));
    EXPECT_EQ(listener->count("audioStreamMissingContent"), 1);
    EXPECT_EQ(threadOf("audioStreamMissingContent"), engine->worker.get_id());
    EXPECT_EQ(engine->lastErrorCode, 404);
    EXPECT_TRUE(engine->stop_playing);
    EXPECT_FALSE(engine->isFileSeekAllowed);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(streams.made(), 1);
}

TEST_F(ReadLoopTest, ServiceUnavailableOnlyEndsTheConnection) {
    streams.configure = [](StreamScript& s, int index) {
        // The first two connections get 503, the third is accepted. The engine reaches the third
        // by itself because a 503 is treated as a lost connection and not as a refusal.
        s.statusCode = index < 2 ? 503 : 200;
        s.body = std::string(4096, '\0');
        s.loopBody = index >= 2;
        s.bytesPerSecond = 16000;
    };
    engine->setStreamUrl("http://127.0.0.1:1/busy", false);
    // Bytes served by the third stream prove that playback data flows again; the counts below then
    // cover both refusals.
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 3 && streams.script(2)->bytesServed() > 0; }));
    EXPECT_EQ(listener->count("audioStreamMissingContent"), 0);
    EXPECT_EQ(listener->count("audioStreamPlayStopped"), 0);
    EXPECT_FALSE(engine->stop_playing);
    EXPECT_EQ(engine->lastErrorCode, 0);
}

// A stream server that restarts answers "not found" for a mount until its
// source is back: a live stream that answered before plays on after that.
TEST_F(ReadLoopTest, RefusalsOfALostLiveStreamAreRetriedWithinTheGrace) {
    streams.configure = [](StreamScript& s, int index) {
        s.responseHeaders = {{"Icy-Br", "128"}};
        // Connection 0 works and ends after 8000 bytes, half a second at 16000 bytes per second.
        // Connections 1 and 2 are refused, and connection 3 runs on without an end.
        s.statusCode = (index == 1 || index == 2) ? 404 : 200;
        s.body = std::string(index == 0 ? 8000 : 4096, '\0');  // the first ends: the stream is lost
        s.loopBody = index >= 3;
        s.bytesPerSecond = 16000;
    };
    engine->setStreamUrl("http://127.0.0.1:1/restarting", false);
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 4 && streams.script(3)->bytesServed() > 0; }));
    EXPECT_EQ(listener->count("audioStreamMissingContent"), 0);
    EXPECT_EQ(listener->count("audioStreamPlayStopped"), 0);
    EXPECT_FALSE(engine->stop_playing);
    EXPECT_EQ(engine->lastErrorCode, 0);
}

TEST_F(ReadLoopTest, RefusalsBeyondTheGraceCountAsSpecified) {
    // Short enough for the test to outlast it, yet long enough for at least one retry inside it.
    engine->refusalGraceSeconds = 1.5;
    streams.configure = [](StreamScript& s, int index) {
        s.responseHeaders = {{"Icy-Br", "128"}};
        s.statusCode = index == 0 ? 200 : 404;
        s.body = std::string(8000, '\0');
    };
    engine->setStreamUrl("http://127.0.0.1:1/gone", false);
    ASSERT_TRUE(listener->waitFor("audioStreamPlayStopped"));
    EXPECT_EQ(listener->count("audioStreamMissingContent"), 1);
    EXPECT_EQ(engine->lastErrorCode, 404);
    // One accepted connection and at least two refusals: one that was retried and the last one,
    // which counts.
    EXPECT_GE(streams.made(), 3) << "refused at least once within the grace, then for good";

    // After the stop the next start of the same address counts a refusal at once.
    const int before = streams.made();
    // The stop ended the grace, so although this address answered earlier, its first refusal now
    // leads to the second report with just one more connection.
    engine->startStream();
    ASSERT_TRUE(waitUntil([&] { return listener->count("audioStreamMissingContent") == 2; }));
    EXPECT_EQ(streams.made(), before + 1);
}

TEST_F(ReadLoopTest, PartialContentAllowsSeekingUntilAPlainAnswer) {
    streams.configure = [](StreamScript& s, int index) {
        // 206 tells that the server honours ranges, which permits seeking; the 200 of the
        // reconnect withdraws that permission.
        s.statusCode = index == 0 ? 206 : 200;
        s.responseHeaders = {{"Icy-Br", "128"}};
        s.body = std::string(20000, '\0');  // ends: the live stream reconnects
    };
    engine->setStreamUrl("http://127.0.0.1:1/ranged", false);
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 1 && streams.script(0)->bytesServed() > 0; }));
    // The second condition covers a flag that went up and down again between two polls; without it
    // the wait could run into its time limit.
    ASSERT_TRUE(waitUntil([&] { return engine->isFileSeekAllowed.load() || streams.made() >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 2 && streams.script(1)->bytesServed() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !engine->isFileSeekAllowed; }));
}

// The time from opening to closing has to lie in the range from atLeastSeconds up to, but not
// including, below.
struct SilenceCase {
    const char* name;
    std::size_t bytesBeforeSilence;
    double atLeastSeconds, below;
};

// With a timeout of 1 s, a stream that has sent nothing is given 2 s, and one that has sent data 1
// s. The upper bound of 1.9 s in the second case proves that the doubled wait no longer applies
// there.
TEST(ReadLoopSilence, FailsAfterTwiceTheTimeoutBeforeDataAndOnceAfter) {
    const SilenceCase cases[] = {
        {"nothing ever arrives", 0, 2.0, 10.0},
        {"silence after the first bytes", 1000, 1.0, 1.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = AudioStreamEngine::create();
        StreamFactory streams;
        streams.configure = [&](StreamScript& s, int) {
            s.responseHeaders = {{"Icy-Br", "128"}};
            s.body = std::string(4096, '\0');
            s.loopBody = true;
            // The stream stays open but serves no byte beyond this count, so the engine's own
            // timeout has to end it.
            s.silentAfter = c.bytesBeforeSilence;
        };
        engine->readStreamFactory = streams.make();
        engine->setDataTimeout(1);
        engine->setStreamUrl("http://127.0.0.1:1/quiet", false);
        ASSERT_TRUE(waitUntil([&] { return streams.made() >= 1 && streams.script(0)->isClosed(); }));
        auto s = streams.script(0);
        // Taken from the times the script recorded itself, so the polling of the test does not add
        // to the result.
        const double seconds = std::chrono::duration<double>(s->closedAt - s->openedAt).count();
        EXPECT_GE(seconds, c.atLeastSeconds);
        EXPECT_LT(seconds, c.below);
        EXPECT_EQ(s->bytesServed(), c.bytesBeforeSilence);
        EXPECT_TRUE(waitUntil([&] { return streams.made() >= 2; }));  // a live stream reconnects
        engine->stopStream();
        engine->shutdown();
    }
}

// A clock of whole seconds that moves only by the throttle's sleeps.
struct SleepClock {
    std::mutex mutex;
    double seconds = 1'700'000'000.0;
    std::vector<double> sleeps;
    std::int64_t now() {
        std::lock_guard<std::mutex> lock(mutex);
        // Rounded down, so the engine sees a wait of 0.4 s only once the sum of the waits reaches
        // the next whole second.
        return std::int64_t(std::floor(seconds));
    }
    void sleep(double s) {
        std::lock_guard<std::mutex> lock(mutex);
        sleeps.push_back(s);
        seconds += s;
    }
};

TEST(ReadLoopThrottle, DownloadAheadOfPlaybackIsHeldToTheExpectedRate) {
    auto engine = AudioStreamEngine::create();
    StreamFactory streams;
    constexpr std::size_t kFileBytes = 400000;  // 32 s at the default 12500 bytes per second
    streams.configure = [](StreamScript& s, int) {
        s.responseHeaders = {{"Content-Length", std::to_string(kFileBytes)}};
        s.body = std::string(kFileBytes, '\0');  // arrives as fast as it is read
    };
    SleepClock clock;
    engine->secondsClock = [&] { return clock.now(); };
    // Returns at once and just moves the clock, so the waits of the engine are the sole thing that
    // makes time pass in this test.
    engine->throttleSleeper = [&](double s) { clock.sleep(s); };
    engine->readStreamFactory = streams.make();
    // Holding a download back makes sense only while something is being played, so the flag is set
    // before the start.
    engine->audioAttributes.isRunning = true;  // playback runs
    const std::int64_t start = clock.now();
    engine->setStreamUrl("http://127.0.0.1:1/files/song.mp3", true);
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 1 && streams.script(0)->isClosed(); }));
    engine->stopStream();
    engine->shutdown();

    std::lock_guard<std::mutex> lock(clock.mutex);
    ASSERT_FALSE(clock.sleeps.empty());
    for (double s : clock.sleeps) {
        EXPECT_GT(s, 0.0);
        // The longest single wait is 3 s, even when the download is further ahead than that.
        EXPECT_LE(s, 3.0);
    }
    const double elapsed = clock.seconds - double(start);
    // The added second makes up for the clock's rounding and also keeps the divisor above zero.
    const double rate = double(streams.script(0)->bytesServed()) / (elapsed + 1.0);
    // The whole file at 15625 bytes per second takes 25.6 s and at 6250 bytes per second 64 s, so
    // the simulated time has to lie between about 25 and 63 s, around the 32 s of the expected
    // rate.
    EXPECT_LE(rate, 12500.0 * 1.25) << "bytes per second of simulated time";
    EXPECT_GE(rate, 12500.0 * 0.5);
}

// At an expected rate of 100 bytes a second every read of the download
// earns the longest wait, 3 s; a stop asked for during it ends the
// connection at once.
TEST(ReadLoopThrottle, StopCutsTheWaitShort) {
    auto engine = AudioStreamEngine::create();
    StreamFactory streams;
    streams.configure = [](StreamScript& s, int) {
        s.responseHeaders = {{"Content-Length", "400000"}};
        s.body = std::string(400000, '\0');
    };
    engine->readStreamFactory = streams.make();
    engine->audioAttributes.isRunning = true;  // playback runs
    // Replaces the default of 12500. No throttleSleeper is set here, so the waits are real ones
    // that the stop has to interrupt.
    engine->audioAttributes.bytesPerSecond = 100.0f;
    engine->setStreamUrl("http://127.0.0.1:1/files/song.mp3", true);
    // Once bytes have been read the throttle applies, so the stop arrives while the engine is
    // holding the download back.
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 1 && streams.script(0)->bytesServed() > 0; }));
    const auto stopAt = std::chrono::steady_clock::now();
    engine->stopStream();
    ASSERT_TRUE(waitUntil([&] { return streams.script(0)->isClosed(); }));
    const auto closedAt = streams.script(0)->closedAt;
    engine->shutdown();
    // Well below the 3 s of a full wait, so a stop that had to sit the wait out would fail here.
    EXPECT_LT(std::chrono::duration<double>(closedAt - stopAt).count(), 1.0);
    EXPECT_LT(streams.script(0)->bytesServed(), 400000u) << "the download was held back";
}

TEST(ReadLoopThrottle, LiveStreamWithLittleAheadIsNeverThrottled) {
    auto engine = AudioStreamEngine::create();
    StreamFactory streams;
    streams.configure = [](StreamScript& s, int) {
        s.responseHeaders = {{"Icy-Br", "128"}};
        s.body = std::string(500000, '\0');  // far faster than 12500 bytes per second
    };
    std::atomic<int> sleeps{0};
    // Counts the calls without sleeping, so a single use of the throttle is enough to fail the
    // check at the end.
    engine->throttleSleeper = [&](double) { ++sleeps; };
    engine->readStreamFactory = streams.make();
    engine->audioAttributes.isRunning = true;
    engine->setStreamUrl("http://127.0.0.1:1/live", false);
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 1 && streams.script(0)->isClosed(); }));
    engine->stopStream();
    engine->shutdown();
    // Confirms the condition the test rests on, that little is buffered ahead; the speed of the
    // download alone must not bring the throttle in.
    EXPECT_LE(engine->timeShift(), 20u);
    EXPECT_GT(streams.script(0)->bytesServed(), 100000u);  // in well under a second
    EXPECT_EQ(sleeps, 0);
}

}  // namespace
