// The worker and the playback commands, with scripted read streams in place
// of the network: connecting on a new address, stop, pause and resume, a new
// address while playing, reconnects, the opener's time limit, no network,
// the end of a file download, the play-time clock and the restart at a time.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/reachability.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

// Nothing has to listen at these addresses: the tests that use them put scripted streams in place
// of the network first. They differ in the path alone, which is enough for a test to tell which
// one an attempt asked for.
const std::string kLive = "http://127.0.0.1:1/live";
const std::string kOther = "http://127.0.0.1:1/other";

// A live stream that keeps sending at a modest pace.
void liveStream(StreamScript& s, int) {
    s.responseHeaders = {{"Icy-Br", "128"}, {"Content-Type", "audio/mpeg"}};
    // Zero bytes hold no MPEG frame header, so no packet comes out of them however long the stream
    // runs. That is why tests built on this script find the engine still in Connecting while bytes
    // arrive.
    s.body = std::string(4096, '\0');
    s.loopBody = true;
    // 16000 bytes a second is the 128 kbit/s that the header states. The 4096 bytes last about a
    // quarter of a second and are then repeated, so this stream does not end by itself during a
    // test.
    s.bytesPerSecond = 16000;
}

// A server that ends every connection before a status line.
void noAnswer(StreamScript& s, int) {
    s.statusCode = std::nullopt;
    s.body.clear();
}

// A full server: the status line at once, with or without its short text.
void busy(StreamScript& s, int) {
    s.statusCode = 503;
    s.body = "503 Service Unavailable\n";
}
// Counterpart of busy(): there the refusal comes with 24 bytes of body, here with none. Both must
// be paced alike, so bytes received with a 503 may not count as a stream that worked.
void busyWithoutABody(StreamScript& s, int) {
    s.statusCode = 503;
    s.body.clear();
}

// A live stream that brings some audio, then ends.
void briefLiveStream(StreamScript& s, int) {
    // Has to come first, since it sets the fields that the next lines replace; what remains of it
    // are the headers. The index is ignored there, so 0 will do.
    liveStream(s, 0);
    s.loopBody = false;
    s.bytesPerSecond = 0;
    s.body = std::string(20000, '\0');
}

// The longest gap that still counts as reconnecting at once: thread starts
// only. The shortest wait of the backoff (0.25 s less a quarter) is longer.
constexpr double kAtOnceSeconds = 0.15;

// Members are destroyed in reverse order, streams before engine, so the worker must have ended by
// then; TearDown sees to that. The worker is not started in SetUp: a test first sets its script,
// backoff or time limits and then calls start(), so that no other thread reads them while they
// change.
struct WorkerTest : ::testing::Test {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    StreamFactory streams;

    void SetUp() override {
        streams.configure = liveStream;
        engine->readStreamFactory = streams.make();
        engine->setDelegate(listener);
    }
    void TearDown() override {
        // A test that breaks off at an ASSERT may leave an opener held by hold(); it is let go
        // first so that the shutdown does not meet it still blocked. The two calls below also run
        // after tests that have stopped or shut down the engine themselves, and after one that
        // never started it, so both must bear being called again or for nothing.
        streams.release();
        engine->stopStream();
        engine->shutdown();
    }
    void start() { engine->beginThread(); }
    // Waits until attempt number index, counted from 0, has delivered its first bytes;
    // streaming(1) therefore means the second connection. The script pointer is tested first
    // because the attempt may not have been made yet.
    bool streaming(int index = 0) {
        return waitUntil([&] {
            auto s = streams.script(index);
            return s && s->bytesServed() > 0;
        });
    }
    // Gives the thread of the first event of that name. Without such an event the result is the id
    // of no thread, which differs from every running thread's id and would let an EXPECT_NE pass
    // for nothing, so callers make sure first that the event has arrived.
    std::thread::id threadOf(const std::string& name) {
        for (const auto& e : listener->events())
            if (e.name == name) return e.thread;
        return {};
    }
};

TEST_F(WorkerTest, IdleWorkerSendsNothing) {
    start();
    std::this_thread::sleep_for(500ms);  // an idle worker makes a pass every 0.1 s
    EXPECT_TRUE(listener->events().empty());
    EXPECT_EQ(streams.made(), 0);
    EXPECT_EQ(engine->getStreamStatus(), Stopped);
}

TEST_F(WorkerTest, NewAddressWhileIdleConnectsByItself) {
    start();
    const auto before = std::chrono::steady_clock::now();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(listener->waitFor("audioStreamConnecting"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_LT(seconds, 2.0) << "about 0.1 s on an idle machine";
    EXPECT_NE(threadOf("audioStreamConnecting"), std::this_thread::get_id());
    // The announcement comes neither on the caller's thread nor on the worker's, but on one of its
    // own. The worker is still running here, which the comparison needs: a joined std::thread
    // reports the id of no thread.
    EXPECT_NE(threadOf("audioStreamConnecting"), engine->worker.get_id());
    ASSERT_TRUE(streaming());
    EXPECT_EQ(streams.script(0)->url, kLive);
    EXPECT_EQ(engine->curr_stream.get(), kLive);
    EXPECT_EQ(engine->getStreamStatus(), Connecting);  // no audio yet
}

TEST_F(WorkerTest, StopEndsTheStreamAndTheWorkerStaysIdle) {
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(streaming());
    engine->stopStream();
    ASSERT_TRUE(listener->waitFor("audioStreamPlayStopped"));
    // Waited for rather than checked at once, because the announcement and the closing of the
    // stream happen on different threads and their order is not relied on.
    EXPECT_TRUE(waitUntil([&] { return streams.script(0)->isClosed(); }));
    EXPECT_EQ(engine->getStreamStatus(), Stopped);
    EXPECT_EQ(listener->count("audioStreamFileComplete"), 0);  // a live stream's stop
    // Time for about five idle passes. The address is still set, so a worker that looked only at
    // the address would connect again here; the counts below must stay at one.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(streams.made(), 1);
    EXPECT_EQ(listener->count("audioStreamConnecting"), 1);

    // startStream connects again.
    engine->startStream();
    // The number is the total since the listener was made, not since this call: the first
    // connection gave one, so the second event shows the new one.
    EXPECT_TRUE(listener->waitFor("audioStreamConnecting", 2));
    EXPECT_TRUE(streaming(1));
}

TEST_F(WorkerTest, PauseAndResumeAnnounceOnTheCallersThreadBeforeReturning) {
    // Holding the opener freezes the status at Connecting. Pause and resume then meet a known
    // state, and no arriving data can change it between the checks.
    streams.hold();  // the worker stays in "connecting", waiting for its opener
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(waitUntil([&] { return streams.openersWaiting() == 1; }));
    ASSERT_EQ(engine->streamStatus, Connecting);

    engine->pauseStream();
    // Checked without waiting: pauseStream() has to call the listener before it returns. A wait
    // here would also accept an announcement from another thread a moment later.
    ASSERT_EQ(listener->count("audioStreamPlayPaused"), 1);
    EXPECT_EQ(threadOf("audioStreamPlayPaused"), std::this_thread::get_id());
    EXPECT_EQ(engine->getStreamStatus(), Paused);
    // The pause lies over the worker's own status without replacing it: getStreamStatus() answers
    // Paused while streamStatus keeps Connecting. This is how the resume below gets back to
    // Connecting with nothing to restore.
    EXPECT_EQ(engine->streamStatus, Connecting);
    EXPECT_NE(engine->pauseStartTime, 0);

    // On a paused stream this resumes the connection in progress instead of making another. It
    // announces "started" even though no audio has come yet, and sets pauseStartTime back to 0,
    // the value for no pause.
    engine->startStream();
    ASSERT_EQ(listener->count("audioStreamPlayStarted"), 1);
    EXPECT_EQ(threadOf("audioStreamPlayStarted"), std::this_thread::get_id());
    EXPECT_EQ(engine->getStreamStatus(), Connecting);
    EXPECT_EQ(engine->pauseStartTime, 0);
}

TEST_F(WorkerTest, PauseWhileStoppedDoesNothing) {
    engine->pauseStream();
    EXPECT_FALSE(engine->pausePlaying);
    EXPECT_EQ(engine->getStreamStatus(), Stopped);
    EXPECT_TRUE(listener->events().empty());
}

TEST_F(WorkerTest, NewAddressWhilePlayingRestartsOnIt) {
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(streaming());
    engine->signalMetaChange("Old title", "http://old");
    engine->audioAttributes.bitRate = 128;

    engine->setStreamUrl(kOther, false);
    // Title and address of the old stream must be gone when setStreamUrl() returns, not only once
    // the new connection is up; hence no wait before these three checks.
    EXPECT_FALSE(engine->currTitleValue());
    EXPECT_FALSE(engine->currUrlValue());
    EXPECT_EQ(engine->curr_stream.get(), kOther);
    ASSERT_TRUE(streaming(1));
    EXPECT_EQ(streams.script(1)->url, kOther);
    // Needs no wait: the second stream has already delivered bytes, and the worker must have
    // closed the first before it went on to the second.
    EXPECT_TRUE(streams.script(0)->isClosed());
    EXPECT_TRUE(listener->waitFor("audioStreamConnecting", 2));
}

TEST_F(WorkerTest, SameAddressWhilePlayingChangesNothing) {
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(streaming());
    // The announcement comes from a thread of its own and may arrive after the first bytes. If the
    // events were counted before it was in, it would later look like an effect of setting the same
    // address again.
    ASSERT_TRUE(listener->waitFor("audioStreamConnecting"));
    const auto eventsBefore = listener->events().size();
    engine->setStreamUrl(kLive, false);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(streams.made(), 1);
    EXPECT_FALSE(streams.script(0)->isClosed());
    EXPECT_EQ(listener->events().size(), eventsBefore);
}

TEST_F(WorkerTest, NoAddressLetsTheConnectionRunOutThenIdles) {
    streams.configure = [](StreamScript& s, int) {
        liveStream(s, 0);
        s.loopBody = false;
        s.body = std::string(16000, '\0');  // about a second, then the end
    };
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(streaming());
    engine->setStreamUrl(std::nullopt, false);
    // Holds because about a second of stream is left at this point: 16000 bytes at 16000 bytes a
    // second. The next wait then sees the stream closed by its own end.
    EXPECT_FALSE(streams.script(0)->isClosed());  // not stopped by it
    ASSERT_TRUE(waitUntil([&] { return streams.script(0)->isClosed(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(streams.made(), 1);
    EXPECT_EQ(listener->count("audioStreamPlayStopped"), 0);
    EXPECT_EQ(engine->getStreamStatus(), Connecting);  // the status stays as it was
}

TEST_F(WorkerTest, DroppedLiveStreamReconnectsAtOnce) {
    streams.configure = briefLiveStream;
    start();
    engine->setStreamUrl(kLive, false);
    // Four attempts give the three gaps examined below; gap i lies between attempt i and attempt i
    // + 1.
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 4; }));
    EXPECT_TRUE(listener->waitFor("audioStreamConnecting", 4));
    EXPECT_EQ(listener->count("audioStreamPlayStopped"), 0);
    EXPECT_TRUE(streams.script(0)->isClosed());
    EXPECT_EQ(streams.script(1)->url, kLive);
    for (int i = 0; i < 3; ++i) {
        const double gap = streams.secondsBetweenAttempts(i);
        EXPECT_GE(gap, 0.0) << "reconnect " << i + 1;
        EXPECT_LT(gap, kAtOnceSeconds) << "reconnect " << i + 1 << " waited after a connection that brought audio";
    }
}

// Attempts that end without bringing audio and are paced: no answer at all,
// or a full server's answer (503, busy), which every listener would
// otherwise repeat at once, all in the same moment.
struct FailureCase {
    const char* name;
    void (*failure)(StreamScript&, int index);
};

// GoogleTest finds this function by the argument's type and prints the name with a failed row;
// otherwise it would print the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

struct WorkerPacingTest : WorkerTest, ::testing::WithParamInterface<FailureCase> {};

// The names become part of the test names, so they must be unique and made of letters and digits.
// In the last row even attempts are refused with 503 and odd ones get no answer: a change in the
// kind of failure must not start the waits afresh.
INSTANTIATE_TEST_SUITE_P(
    Failures, WorkerPacingTest,
    ::testing::Values(FailureCase{"NoAnswer", noAnswer}, FailureCase{"Busy", busy},
                      FailureCase{"BusyWithoutABody", busyWithoutABody},
                      FailureCase{"BusyAndNoAnswerInTurn",
                                  [](StreamScript& s, int index) { index % 2 ? noAnswer(s, index) : busy(s, index); }}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

TEST_P(WorkerPacingTest, FailedAttemptsWaitLongerEachTime) {
    // With a random number of 0 nothing is cut off, and the waits are exactly 0.25, 0.5 and 1 s.
    // Replaced before start(), while no worker is using it.
    engine->reconnectBackoff = ReconnectBackoff([] { return 0.0; });  // no jitter
    streams.configure = GetParam().failure;
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 4; }));
    // The lower bounds prove the doubling; the extra half second above only allows for a slow
    // machine. The second gap, for example, must lie from 0.5 s up to 1.0 s.
    for (const auto& [i, wait] : {std::pair{0, 0.25}, std::pair{1, 0.5}, std::pair{2, 1.0}}) {
        const double gap = streams.secondsBetweenAttempts(i);
        EXPECT_GE(gap, wait) << "after attempt " << i + 1;
        EXPECT_LT(gap, wait + 0.5) << "after attempt " << i + 1;
    }
    // Each attempt is announced as before, and the stream is not stopped.
    EXPECT_TRUE(listener->waitFor("audioStreamConnecting", 4));
    EXPECT_EQ(listener->count("audioStreamPlayStopped"), 0);
    EXPECT_EQ(listener->count("audioStreamMissingContent"), 0);
    EXPECT_EQ(engine->getStreamStatus(), Connecting);
    EXPECT_FALSE(engine->stop_playing);
}

TEST_P(WorkerPacingTest, AudioStartsTheWaitsAfresh) {
    engine->reconnectBackoff = ReconnectBackoff([] { return 0.0; });
    streams.configure = [failure = GetParam().failure](StreamScript& s, int index) {
        // Attempts 0 to 2 fail and are followed by waits of 0.25, 0.5 and 1 s. Attempt 3 brings
        // audio, so attempt 4 follows at once. That one fails again, and the wait after it must be
        // 0.25 s; had the count gone on, it would be 2 s. Six attempts are needed because the last
        // gap ends with attempt 5.
        index == 3 ? briefLiveStream(s, index) : failure(s, index);
    };
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 6; }));
    EXPECT_GE(streams.secondsBetweenAttempts(2), 1.0);  // the third wait
    EXPECT_LT(streams.secondsBetweenAttempts(3), kAtOnceSeconds) << "the reconnect after audio waited";
    const double fresh = streams.secondsBetweenAttempts(4);
    EXPECT_GE(fresh, 0.25);
    EXPECT_LT(fresh, 0.5) << "the first failure after audio waits the first wait again";
}

TEST_F(WorkerTest, StopOrANewAddressCutsTheWaitShort) {
    engine->reconnectBackoff = ReconnectBackoff([] { return 0.0; });
    streams.configure = noAnswer;
    start();
    engine->setStreamUrl(kLive, false);
    // After the fourth attempt the worker waits 2 s.
    ASSERT_TRUE(waitUntil([&] { return streams.made() == 4 && streams.script(3)->isClosed(); }));
    // The closed stream shows that the attempt is over, not that the wait has begun; the pause
    // gives the worker time to enter it. About 1.9 of the 2 s are then left, so an attempt within
    // 0.2 s can only come from the wait being cut.
    std::this_thread::sleep_for(100ms);
    const auto changed = std::chrono::steady_clock::now();
    engine->setStreamURlWithOutRestart(kOther);
    ASSERT_TRUE(waitUntil([&] { return streams.made() == 5; }, 3.0));
    EXPECT_EQ(streams.script(4)->url, kOther);
    EXPECT_LT(std::chrono::duration<double>(streams.script(4)->madeAt - changed).count(), 0.2);

    // Another server: its first failure waits the first wait, then 0.5 s, 1 s.
    ASSERT_TRUE(waitUntil([&] { return streams.made() == 7 && streams.script(6)->isClosed(); }));
    EXPECT_LT(streams.secondsBetweenAttempts(4), 0.5);
    std::this_thread::sleep_for(100ms);
    const auto stopped = std::chrono::steady_clock::now();
    engine->stopStream();
    ASSERT_TRUE(waitUntil([&] { return engine->streamStatus == Stopped; }, 3.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 0.2);
    EXPECT_TRUE(listener->waitFor("audioStreamPlayStopped"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(streams.made(), 7);
}

TEST_F(WorkerTest, ShutdownCutsTheWaitShort) {
    engine->reconnectBackoff = ReconnectBackoff([] { return 0.0; });
    streams.configure = noAnswer;
    start();
    engine->setStreamUrl(kLive, false);
    // Two waits, 0.25 and 0.5 s, lie behind the third attempt. The shutdown below therefore meets
    // a wait with about 0.9 s to go, and returning within 0.5 s shows that it did not sit it out.
    ASSERT_TRUE(waitUntil([&] { return streams.made() == 3 && streams.script(2)->isClosed(); }));
    std::this_thread::sleep_for(100ms);  // in the wait of 1 s
    const auto before = std::chrono::steady_clock::now();
    engine->shutdown();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 0.5);
}

TEST_F(WorkerTest, StopWhileWaitingForTheOpenerEndsTheWait) {
    streams.hold();
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(waitUntil([&] { return streams.openersWaiting() == 1; }));
    engine->stopStream();
    ASSERT_TRUE(listener->waitFor("audioStreamPlayStopped", 1, 3.0));
    // Only now, after the stop has been announced, may the opener go on. Released earlier, the
    // test could not tell a wait that was ended from one that finished normally.
    streams.release();
    // The opener finished late for an attempt given up: its stream is closed unread.
    ASSERT_TRUE(waitUntil([&] { return streams.made() == 1 && streams.script(0)->isClosed(); }));
    EXPECT_FALSE(streams.script(0)->isOpened());
    // The late stream must not have been stored in the engine, where the next connection would
    // find it.
    EXPECT_FALSE(engine->readStream);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(listener->count("audioStreamConnecting"), 1);
}

TEST_F(WorkerTest, AbandonedOpenerNeverHandsItsStreamToALaterAttempt) {
    engine->openerWaitSeconds = 0.3;
    streams.hold();
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(waitUntil([&] { return streams.openersWaiting() == 1; }));
    // The worker gives up and tries again; the late opener still blocks the
    // next opener, which returns at once.
    ASSERT_TRUE(listener->waitFor("audioStreamConnecting", 3));
    EXPECT_EQ(streams.openersWaiting(), 1);
    streams.release();

    // Script 0 is the stream of the abandoned opener, finished after the release; script 1 belongs
    // to a later attempt. Only the second may be read, and closing the first must leave it open.
    ASSERT_TRUE(waitUntil([&] { return streams.made() >= 2 && streams.script(1)->bytesServed() > 0; }));
    auto late = streams.script(0);
    EXPECT_TRUE(late->isClosed());
    EXPECT_FALSE(late->isOpened());
    EXPECT_FALSE(streams.script(1)->isClosed());
}

TEST_F(WorkerTest, NoNetworkIsReportedAfterEveryAttempt) {
    // Atomic because the engine reads this clock from its own threads. Each reading moves it on by
    // 3 s, more than the 2-second grace, so the grace has run out by the next attempt without the
    // test having to wait for it. The flags of 0 mean that the host cannot be reached.
    std::atomic<std::int64_t> seconds{1'700'000'000};
    engine->reachability = std::make_shared<NetReachability>(
        [&] { return seconds += 3; },  // every answer comes 3 s after the last
        [](const std::string&) { return std::optional<std::uint32_t>(0); });
    streams.configure = [](StreamScript& s, int) { s.body.clear(); };  // ends at once
    start();
    engine->setStreamUrl(kLive, false);
    ASSERT_TRUE(listener->waitFor("audioStreamNoNetworkFound", 4));
    // The stream is stopped before the counts are compared; otherwise an attempt could be counted
    // whose report had not come in yet.
    engine->stopStream();
    ASSERT_TRUE(listener->waitFor("audioStreamPlayStopped"));
    // Every attempt but the first, which opened the 2-second grace.
    EXPECT_GE(listener->count("audioStreamNoNetworkFound"), streams.made() - 1);
    for (const auto& e : listener->events()) {
        if (e.name == "audioStreamNoNetworkFound") {
            // Unlike "connecting", this report is made on the worker's thread itself. The
            // comparison works only before shutdown().
            EXPECT_EQ(e.thread, engine->worker.get_id());
        }
    }
}

// One row for checkFileEnd(): the engine's state before the call and tryToRestart before and after
// it. Where the call must change the flag, restartBefore is the opposite of restartAfter, so doing
// nothing fails the row.
struct FileEndCase {
    const char* name;
    bool isFile;
    // bytesRead counts from rangeStart, so the position in the file is their sum. In the row with
    // a range it is 500000 + 495000 = 995000, exactly 5000 short of the length, and that still
    // counts as the end.
    int contentLength, bytesRead, rangeStart;
    int playTime;
    unsigned fileSeconds;
    bool seekPending;
    bool restartBefore;
    bool restartAfter;
};

TEST(WorkerFileEnd, DecidesBetweenAnotherRangeAndCompletion) {
    const FileEndCase cases[] = {
        {"9-second file read whole: complete however little was played", true, 100000, 96000, 0, 2, 9, false, true, false},
        {"60-second file read whole at 3 s: connect again", true, 1000000, 996000, 0, 3, 60, false, false, true},
        {"60-second file read whole at 52 s: complete", true, 1000000, 996000, 0, 52, 60, false, true, false},
        {"within the 5000-byte margin through a range", true, 1000000, 495000, 500000, 55, 60, false, true, false},
        {"not read to the end: unchanged", true, 1000000, 900000, 0, 55, 60, false, true, true},
        {"a restart at a play time is pending: unchanged", true, 1000000, 996000, 0, 55, 60, true, true, true},
        {"played 5 s of a long file: not yet complete", true, 1000000, 996000, 0, 5, 12, false, true, true},
        {"a live stream: unchanged", false, 0, 996000, 0, 55, 60, false, true, true},
        {"no length known: unchanged", true, 0, 996000, 0, 55, 60, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = AudioStreamEngine::create();
        engine->isFileDownload = c.isFile;
        engine->audioAttributes.contentLength = c.contentLength;
        engine->audioAttributes.bytesRead = c.bytesRead;
        engine->audioAttributes.rangeStart = c.rangeStart;
        engine->audioAttributes.playTime = c.playTime;
        engine->throttledFileLengthInSeconds = c.fileSeconds;
        engine->seekPending = c.seekPending;
        engine->tryToRestart = c.restartBefore;
        engine->checkFileEnd();
        EXPECT_EQ(engine->tryToRestart, c.restartAfter);
    }
}

TEST(WorkerPlayTime, CountsOnlyWhilePlayingAndNotPaused) {
    FakeClock clock;
    auto engine = AudioStreamEngine::create();
    engine->secondsClock = clock.function();
    auto& a = engine->audioAttributes;

    engine->calculatePlayTime();  // the first call only notes the time
    EXPECT_EQ(a.playTime, 0);
    EXPECT_EQ(a.lastPlayTimeUpdate, std::int32_t(clock.now));

    // This call adds nothing but still has to move lastPlayTimeUpdate on. If it did not, the next
    // one would count 4 + 3 = 7 s instead of 3.
    clock.now += 4;
    engine->calculatePlayTime();  // the queue does not run
    EXPECT_EQ(a.playTime, 0);

    a.isRunning = true;
    clock.now += 3;
    engine->calculatePlayTime();
    EXPECT_EQ(a.playTime, 3);

    // The same holds for a pause: the call made during it uses up the 600 s, so that the one after
    // it adds only its own 2 s to the 3 already counted.
    engine->pausePlaying = true;
    clock.now += 600;
    engine->calculatePlayTime();
    engine->pausePlaying = false;
    clock.now += 2;
    engine->calculatePlayTime();
    EXPECT_EQ(a.playTime, 5);  // the pause is not counted
}

TEST(WorkerPlayFileAt, RestartsAtThePlayTimeWithTheHeaderRule) {
    struct Case {
        int seconds;
        bool mp4WithHeader;
        int playTime;
        bool keepsHeader;
    };
    // A negative time is taken as 0. The header information is kept for a start later than 0, and
    // at 0 only if an MP4 header has been read.
    const Case cases[] = {{-5, false, 0, false}, {0, false, 0, false}, {0, true, 0, true}, {30, false, 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto engine = AudioStreamEngine::create();
        auto& a = engine->audioAttributes;
        engine->isMP4File = c.mp4WithHeader;
        engine->hasMP4Header = c.mp4WithHeader;
        engine->stop_playing = true;
        engine->started = true;
        // A ring as in the middle of playing. Slot 5 stands for the rest: after the restart no
        // slot may keep old audio, since filling and playing begin again at slot 0.
        a.fillIndex = 17;
        a.playIndex = 12;
        a.filledCount = 40;
        a.enqueuedCount = 3;
        a.slots[5].filled = true;
        a.slots[5].bytesFilled = 5000;
        a.slots[5].packetsFilled = 12;

        engine->playFileAt(c.seconds);

        EXPECT_EQ(a.playTime, c.playTime);
        EXPECT_EQ(engine->dontClearHeaderInfo, c.keepsHeader);
        EXPECT_TRUE(engine->seekPending);
        EXPECT_TRUE(engine->tryToRestart);
        EXPECT_FALSE(engine->stop_playing);  // started again
        EXPECT_FALSE(engine->started);
        EXPECT_EQ(a.fillIndex, 0);
        EXPECT_EQ(a.playIndex, 0);
        EXPECT_EQ(a.filledCount, 0);
        EXPECT_EQ(a.enqueuedCount, 0);
        EXPECT_FALSE(a.slots[5].filled);
        EXPECT_EQ(a.slots[5].bytesFilled, 0);
        EXPECT_EQ(a.slots[5].packetsFilled, 0);
    }
}

TEST(WorkerPlayFileAt, ASecondCallWaitsForTheFirstWithoutBlockingIt) {
    auto engine = AudioStreamEngine::create();
    // Set by hand with no worker running, so the first call stays in its wait until the test
    // itself reports the stop.
    engine->streamStatus = Playing;  // the first call waits for the stop
    std::thread first([&] { engine->playFileAt(30); });
    ASSERT_TRUE(waitUntil([&] {
        // Getting this lock at all while the first call waits shows that it waits without holding
        // the mutex. A call that kept it would also keep the worker from ever reporting the stop.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        return engine->alreadyHere;
    }));
    std::thread second([&] { engine->playFileAt(40); });
    std::this_thread::sleep_for(100ms);
    {
        // What the worker does when the stream has stopped.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        engine->streamStatus = Stopped;
        // The status is changed under the mutex, so a waiting call cannot miss it between its
        // check and its sleep. All waiters are woken because the second call may be waiting as
        // well, and waking that one alone could leave the first asleep.
        engine->audioAttributes.cond.notify_all();
    }
    first.join();
    second.join();
    // 40 shows that the second call was neither dropped nor run before the first, whose 30 it has
    // replaced.
    EXPECT_EQ(engine->audioAttributes.playTime, 40);
    EXPECT_FALSE(engine->alreadyHere);
}

TEST(WorkerResets, StopSilentlyAndKeepTheParserOnlyForAnMp4Header) {
    for (bool mp4WithHeader : {false, true}) {
        for (bool soft : {false, true}) {
            SCOPED_TRACE(std::string(soft ? "softReset" : "Reset") + (mp4WithHeader ? ", MP4 header read" : ""));
            auto engine = AudioStreamEngine::create();
            auto listener = std::make_shared<RecordingListener>();
            engine->setDelegate(listener);
            engine->audioAttributes.parser = std::make_unique<RecordingParser>();
            engine->isMP4File = mp4WithHeader;
            engine->hasMP4Header = mp4WithHeader;
            // No worker runs to answer a stop request, so both resets must set Stopped themselves;
            // one that waited for the worker would hang here.
            engine->streamStatus = Playing;
            engine->started = true;
            engine->audioAttributes.filledCount = 50;
            engine->audioAttributes.isRunning = true;
            engine->audioAttributes.fillIndex = 9;

            soft ? engine->softReset() : engine->Reset();

            EXPECT_EQ(engine->streamStatus, Stopped);
            EXPECT_TRUE(engine->stop_playing);
            EXPECT_FALSE(engine->started);
            EXPECT_EQ(engine->audioAttributes.filledCount, 0);
            EXPECT_EQ(engine->audioAttributes.fillIndex, 9);  // the ring stays
            EXPECT_EQ(engine->audioAttributes.isRunning, soft);  // only Reset clears it
            EXPECT_EQ(bool(engine->audioAttributes.parser), mp4WithHeader);
            EXPECT_EQ(engine->dontClearHeaderInfo, mp4WithHeader);
            engine->shutdown();
            // Looked at after the shutdown, so that a notification sent late by either reset would
            // be caught too.
            EXPECT_TRUE(listener->events().empty());
        }
    }
}

TEST(WorkerLifetime, EnginesMadeAndEndedWhileStreaming) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Made outside the inner block, so the scripts outlive the engine that reads from them.
        StreamFactory streams;
        streams.configure = liveStream;
        auto listener = std::make_shared<RecordingListener>();
        std::weak_ptr<AudioStreamEngine> weak;
        {
            auto engine = AudioStreamEngine::create();
            weak = engine;
            engine->readStreamFactory = streams.make();
            engine->setDelegate(listener);
            // beginThread() is not called in this test: setting the address has to be enough to
            // get the worker going.
            engine->setStreamUrl(kLive, false);
            ASSERT_TRUE(waitUntil([&] { return streams.made() == 1 && streams.script(0)->bytesServed() > 0; }));
            if (round % 2) engine->stopStream();  // the facade stops first; a bare shutdown must do too
            engine->shutdown();
            EXPECT_TRUE(streams.script(0)->isClosed());
        }
        // The test's own reference ended with the block. If a worker, opener or announcement
        // thread still held one, the engine would live on after its shutdown and this would fail.
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
