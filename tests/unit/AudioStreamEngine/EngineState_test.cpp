// The engine's state after making it, the stored and reported status, and
// the announcements that go to the listener on threads of their own.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <set>

using enginetest::RecordingListener;

namespace {

// Each test gets a new engine with a recording listener already attached. TearDown joins the
// announcement threads, so none of them runs on into the next test; a test may shut the engine
// down earlier itself, since a second call does no harm.
struct EngineStateTest : ::testing::Test {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    void SetUp() override { engine->setDelegate(listener); }
    void TearDown() override { engine->shutdown(); }
};

TEST_F(EngineStateTest, StartsIdleWithItsDefaults) {
    EXPECT_EQ(engine->metaEncoding, 4u);
    EXPECT_EQ(engine->dataTimeout, 5u);
    EXPECT_EQ(engine->getStreamStatus(), Stopped);
    EXPECT_FALSE(engine->stop_playing);
    EXPECT_FALSE(engine->curr_stream.get());
    EXPECT_EQ(engine->bufferWaitTime(), 10u);
    engine->shutdown();  // joins anything that might have been announced
    EXPECT_TRUE(listener->events().empty());
}

// The stored status and the announcement are separate columns because they can differ: 4 announces
// a pause but stores 3, and 7 is stored with no announcement.
struct StatusCase {
    unsigned set;
    int stored;
    const char* announced;  // nullptr: nothing
};

// Storing happens within the call, so it can be checked at once. The announcement runs on another
// thread and can be checked only after the join.
TEST_F(EngineStateTest, SetStreamStatusStoresAndAnnouncesByTheTable) {
    const StatusCase cases[] = {
        {0, 0, "audioStreamPlayStopped"}, {1, 1, "audioStreamConnecting"}, {2, 2, "audioStreamIsBuffering"},
        {3, 3, "audioStreamPlayStarted"}, {4, 3, "audioStreamPlayPaused"}, {7, 7, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        // Clearing the record for each case lets the names be compared as a whole list, which also
        // catches an announcement that was made twice.
        listener->clear();
        engine->setStreamStatus(c.set);
        EXPECT_EQ(engine->streamStatus, c.stored);
        EXPECT_EQ(engine->getStreamStatus(), c.stored);  // not paused: the stored one
        engine->backgroundThreads.joinAll();
        if (c.announced) {
            EXPECT_EQ(listener->names(), std::vector<std::string>{c.announced});
        } else {
            EXPECT_TRUE(listener->events().empty());
        }
    }
}

// Each callback waits until all four are inside at once: that can only
// happen when each announcement has a thread of its own.
struct MeetingListener : AudioStreamEngineDelegate {
    // Guards the three members below, which the callbacks change from several threads.
    std::mutex mutex;
    std::condition_variable all;
    int inside = 0;
    bool met = false;
    // Thread ids are unique only among running threads and may be reused after one ends. Holding
    // the callbacks inside together makes the size of this set a true count.
    std::set<std::thread::id> threads;
    void meet() {
        std::unique_lock<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        if (++inside == 4) met = true;
        all.notify_all();
        // The wait releases the mutex, which lets the other callbacks in. The fourth finds met
        // already true and passes straight through after waking the others. The time limit keeps a
        // missing callback from hanging the test.
        all.wait_for(lock, std::chrono::seconds(20), [&] { return met; });
    }
    void audioStreamConnecting() override { meet(); }
    void audioStreamIsBuffering() override { meet(); }
    void audioStreamPlayStarted() override { meet(); }
    void audioStreamPlayStopped() override { meet(); }
};

TEST_F(EngineStateTest, AnnouncementsArriveOnThreadsOfTheirOwn) {
    auto meeting = std::make_shared<MeetingListener>();
    engine->setDelegate(meeting);
    // These are the four statuses whose callbacks meet. If a call waited for its listener, the
    // loop would be held up at the first one.
    for (unsigned s : {1u, 2u, 3u, 0u}) engine->setStreamStatus(s);  // returns without waiting
    engine->backgroundThreads.joinAll();
    std::lock_guard<std::mutex> lock(meeting->mutex);
    EXPECT_TRUE(meeting->met);
    EXPECT_EQ(meeting->threads.size(), 4u);
    // The caller's own thread must not be among them, so an announcement is never delivered from
    // inside setStreamStatus.
    EXPECT_EQ(meeting->threads.count(std::this_thread::get_id()), 0u);
}

// Paused is worked out from pausePlaying when the status is asked for and does not replace the
// stored value. The stored status can therefore go from Connecting to Buffering during the pause,
// and clearing the flag reveals the newer one.
TEST_F(EngineStateTest, PauseIsReportedWhateverIsStored) {
    engine->setStreamStatus(Connecting);
    engine->pausePlaying = true;
    EXPECT_EQ(engine->getStreamStatus(), Paused);
    // The data format arrives meanwhile: announced, the report stays 4.
    engine->setStreamStatus(Buffering);
    // Waits for the announcement because it arrives on another thread; the stored value needs no
    // wait.
    EXPECT_TRUE(listener->waitFor("audioStreamIsBuffering"));
    EXPECT_EQ(engine->getStreamStatus(), Paused);
    EXPECT_EQ(engine->streamStatus, Buffering);
    engine->pausePlaying = false;
    EXPECT_EQ(engine->getStreamStatus(), Buffering);
}

// A listener that provides one notification only.
struct OnlyStarted : AudioStreamEngineDelegate {
    // Atomic because the callback runs on an announcement thread while the test reads it from its
    // own.
    std::atomic<int> started{0};
    void audioStreamPlayStarted() override { ++started; }
};

// The notifications this listener does not override must fall back to the base class and do
// nothing. The unknown name and the null pointer at the end of the list must be ignored as well,
// leaving a count of exactly 1.
TEST_F(EngineStateTest, ListenerProvidingOneNotificationGetsOnlyThatOne) {
    auto only = std::make_shared<OnlyStarted>();
    engine->setDelegate(only);
    // The list type is spelled out because the element type cannot be deduced from a mix of string
    // literals and nullptr.
    for (const char* name : std::initializer_list<const char*>{"audioStreamConnecting", "audioStreamIsBuffering", "audioStreamPlayStarted",
                             "audioStreamPlayStopped", "audioStreamPlayPaused", "audioStreamMetaChanged",
                             "audioStreamNoNetworkFound", "audioStreamFileComplete", "audioStreamQueueExhausted",
                             "audioStreamMissingContent", "audioStreamBadContent", "audioStreamURLNotFound",
                             "audioStreamAudioWillBeSuspended", "audioStreamAudioSuspended",
                             "audioStreamAudioResumed", "noSuchOperation", nullptr})
        engine->notifyDelegate(name);
    engine->backgroundThreads.joinAll();
    EXPECT_EQ(only->started, 1);
}

// Names are matched to callbacks by string, so a wrong pairing would still compile. Checking one
// name at a time, with a join in between, ties what was recorded to the call that caused it.
TEST_F(EngineStateTest, EveryNameReachesItsOwnNotification) {
    const std::vector<std::string> all = {
        "audioStreamConnecting", "audioStreamIsBuffering", "audioStreamPlayStarted", "audioStreamPlayStopped",
        "audioStreamPlayPaused", "audioStreamMetaChanged", "audioStreamNoNetworkFound", "audioStreamFileComplete",
        "audioStreamQueueExhausted", "audioStreamMissingContent", "audioStreamBadContent",
        "audioStreamURLNotFound", "audioStreamAudioWillBeSuspended", "audioStreamAudioSuspended",
        "audioStreamAudioResumed"};
    for (const auto& name : all) {
        listener->clear();
        engine->notifyDelegate(name.c_str());
        engine->backgroundThreads.joinAll();
        EXPECT_EQ(listener->names(), std::vector<std::string>{name});
    }
}

// Covers both ways to reach the listener, by status and by member pointer, with none set. The
// status must still be stored, as it does not depend on anyone listening.
TEST_F(EngineStateTest, WithoutListenerNothingHappens) {
    engine->setDelegate(nullptr);
    engine->setStreamStatus(Connecting);
    engine->callDelegate(&AudioStreamEngineDelegate::audioStreamBadContent);
    engine->backgroundThreads.joinAll();
    EXPECT_EQ(engine->getStreamStatus(), Connecting);
}

// A listener that is slow to return: the engine's end waits for it, and the
// engine outlives every announcement even when its owner lets go first.
struct SlowListener : AudioStreamEngineDelegate {
    // The two flags mark the start and end of the callback. The pause between them gives a test
    // time to act while the callback is still running.
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    void audioStreamConnecting() override {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    }
};

TEST(EngineLifetime, AnnouncementInFlightKeepsTheEngineUntilItEnds) {
    auto slow = std::make_shared<SlowListener>();
    // Watches the engine without keeping it alive, so it expires when the last shared owner lets
    // go.
    std::weak_ptr<AudioStreamEngine> weak;
    {
        auto engine = AudioStreamEngine::create();
        weak = engine;
        engine->setDelegate(slow);
        engine->setStreamStatus(Connecting);
        // Without this wait the owner might let go before the callback had begun, and the test
        // would not cover a release in the middle of one.
        ASSERT_TRUE(enginetest::waitUntil([&] { return slow->inside.load(); }));
    }
    // The announcement thread still holds the engine; when it ends, so does the engine.
    EXPECT_TRUE(enginetest::waitUntil([&] { return weak.expired(); }));
    // The flag is set before the callback returns. Finding it true after the engine has gone shows
    // that the engine was not destroyed while the listener was still inside.
    EXPECT_TRUE(slow->finished);
}

TEST(EngineLifetime, ShutdownWaitsForAnnouncementsAndIsRepeatable) {
    auto slow = std::make_shared<SlowListener>();
    auto engine = AudioStreamEngine::create();
    engine->setDelegate(slow);
    engine->setStreamStatus(Connecting);
    // Called without waiting for the callback to begin, so shutdown must also cover a thread that
    // has been started but has not yet reached the listener.
    engine->shutdown();
    EXPECT_TRUE(slow->finished);
    // With no threads left to join, the second call has to return normally.
    engine->shutdown();
}

}  // namespace
