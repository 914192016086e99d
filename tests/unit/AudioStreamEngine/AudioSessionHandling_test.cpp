// Audio session handling: the route rules, one registration of the route
// listener per engine, and the interruption sequence with its resume rule.
#include "PlayTestFakes.h"

#include "Platform/RunLoop/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace playtest;

// What a test can tell from the engine's flags after a route change.
enum class Action { Pause, Start, Nothing };

// Each test gets a new engine with a recording delegate. No stream is opened: the tests write the
// engine's state fields directly and call its listeners themselves.
class SessionHandling : public ::testing::Test {
protected:
    void SetUp() override {
        engine->setDelegate(delegate);
        // Set by hand, because the interruption handling depends on the stored status at the
        // moment it is called.
        engine->streamStatus = int(Playing);
    }
    void TearDown() override { engine->shutdown(); }

    // Makes `newRoute` current, as the sound server would, and waits until
    // the main run loop has delivered the change.
    static void routeChanges(std::optional<std::string> oldRoute, std::optional<std::string> newRoute) {
        AudioSession::shared().injectRouteChange(std::move(oldRoute), std::move(newRoute));
        platform::runOnMainAndWait([] {});
    }
    // What the engine did: a pause sets the pause flag; a start asks the
    // worker to connect (or resumes a pause).
    Action actionTaken(bool wasPaused) const {
        // wasPaused is the flag's value before the change. From false, a raised flag is a pause
        // and a raised tryToRestart is a start; from true, a cleared flag is the start, and a
        // further pause would look like Nothing. tryToRestart has to be cleared beforehand, or an
        // older request would be taken for a new one.
        if (!wasPaused && engine->pausePlaying) return Action::Pause;
        if (wasPaused ? !engine->pausePlaying : bool(engine->tryToRestart)) return Action::Start;
        return Action::Nothing;
    }
    // Checks every 5 ms for up to 20 seconds, and once more at the end. More than count events
    // also satisfy it, so a test that wants an exact number has to compare the count itself.
    bool waitFor(const std::string& event, int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (delegate->count(event) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return delegate->count(event) >= count;
    }

    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// Each row makes the new route current and then calls the listener directly. The report is given
// just the old route, so the new one must already be in the session.
TEST_F(SessionHandling, routeChangesFollowTheFirstRuleThatMatches) {
    struct Case {
        const char* what;
        std::optional<std::string> oldRoute, newRoute;
        bool pausedBefore;
        Action expected;
    };
    using S = std::optional<std::string>;
    // The order of the rules shows where two could apply: Speaker to LineOut starts, but Headphone
    // to LineOut pauses, because leaving the headphones is decided before the new route is looked
    // at.
    const Case cases[] = {
        {"headphones unplugged", S("Headphone"), S("Speaker"), false, Action::Pause},
        {"headphones unplugged, whatever the new route", S("Headphone"), S("LineOut"), false, Action::Pause},
        {"headphones plugged in", S("Speaker"), S("Headphone"), false, Action::Start},
        {"headphones plugged in while paused by the user", S("Speaker"), S("Headphone"), true, Action::Start},
        {"to the speaker from line out", S("LineOut"), S("Speaker"), false, Action::Pause},
        {"to line out", S("Speaker"), S("LineOut"), false, Action::Start},
        {"from line out to another route", S("LineOut"), S("HDMI"), false, Action::Pause},
        {"a headset is not headphones", S("HeadsetInOut"), S("ReceiverAndMicrophone"), false, Action::Nothing},
        {"names compare exactly", S("headphone"), S("headphones"), false, Action::Nothing},
        {"no old route: the new one decides", std::nullopt, S("Headphone"), false, Action::Start},
        {"no routes at all", std::nullopt, std::nullopt, false, Action::Nothing},
    };
    for (const auto& c : cases) {
        // The rows share one engine, so both flags are set anew; otherwise a start from one row
        // would be read as the result of the next.
        engine->pausePlaying = c.pausedBefore;
        engine->tryToRestart = false;
        routeChanges(c.oldRoute, c.newRoute);
        engine->audioSessionPropListener(RouteChangeReport{c.oldRoute});
        EXPECT_EQ(actionTaken(c.pausedBefore), c.expected) << c.what;
    }
}

// Both changes would act on a playing stream: Headphone to Speaker would pause it and Speaker to
// Headphone would start it. The first is held back by the interruption flag, the second by the
// stop.
TEST_F(SessionHandling, routeChangesAreIgnoredWhileInterruptedOrStopped) {
    engine->wasInterrupted = true;
    routeChanges(std::string("Headphone"), std::string("Speaker"));
    engine->audioSessionPropListener(RouteChangeReport{std::string("Headphone")});
    EXPECT_EQ(actionTaken(false), Action::Nothing);

    engine->wasInterrupted = false;
    engine->stopStream();  // a stop makes the session inactive too
    // Cleared after the stop, so that the last check sees just what the route listener did.
    engine->tryToRestart = false;
    routeChanges(std::string("Speaker"), std::string("Headphone"));
    engine->audioSessionPropListener(RouteChangeReport{std::string("Speaker")});
    EXPECT_FALSE(engine->tryToRestart);
}

TEST_F(SessionHandling, oneRouteChangeActsOnceHoweverManyQueuesWereMade) {
    auto log = std::make_shared<QueueLog>();
    // Gives the engine fake queues in place of real audio output.
    engine->newOutputQueue = [log](const AudioStreamBasicDescription&, AudioQueueListener& listener,
                                   AudioStatus*) -> std::unique_ptr<AudioQueue> {
        return std::make_unique<FakeQueue>(listener, log);
    };
    FakeParser parser;
    // The format changes from MP3 to AAC and back, and the engine is told each time that packets
    // can be produced, as when one engine plays several streams in turn.
    for (std::uint32_t id : {kAudioFormatMPEGLayer3, kAudioFormatMPEG4AAC, kAudioFormatMPEGLayer3}) {
        AudioStreamBasicDescription format;
        format.mFormatID = id;
        format.mSampleRate = 44100;
        format.mFramesPerPacket = 1152;
        format.mChannelsPerFrame = 2;
        parser.format = format;
        engine->propertyChanged(parser, AudioFileStreamProperty::ReadyToProducePackets);
    }
    // Being ready to produce packets leaves the engine buffering, so the status is then put to
    // Playing by hand for the route change to pause.
    ASSERT_EQ(engine->streamStatus, int(Buffering));
    engine->streamStatus = int(Playing);

    // Unlike the tests above, this one does not call the listener: the pause has to come through
    // the engine's own registration with the session.
    routeChanges(std::string("Headphone"), std::string("Speaker"));
    ASSERT_TRUE(waitFor("paused", 1));
    // The wait above ends at the first pause. One more pass through the main run loop gives a
    // second delivery the chance to show up before the exact count is checked.
    platform::runOnMainAndWait([] {});
    EXPECT_EQ(delegate->count("paused"), 1);
    EXPECT_TRUE(engine->pausePlaying);
}

// The whole event list is compared, so the order counts: the warning comes before the pause and
// "suspended" after it, then "started" before "resumed".
TEST_F(SessionHandling, anInterruptionPausesAPlayingStreamAndItsEndResumesIt) {
    AudioSession& session = AudioSession::shared();
    // Made active first, so that finding it inactive afterwards is the interruption's doing.
    session.setActive(true);
    engine->inInterruptionListener(kAudioSessionBeginInterruption);
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"will be suspended", "paused", "suspended"}));
    EXPECT_FALSE(session.isActive());
    EXPECT_TRUE(engine->wasInterrupted);
    EXPECT_TRUE(engine->wasInterruptedWhilePlaying);
    EXPECT_EQ(engine->getStreamStatus(), int(Paused));

    // Moved away from MediaPlayback, so that the category check below proves that the end of the
    // interruption sets it again.
    session.setCategory(AudioSessionCategory::AmbientSound);
    engine->inInterruptionListener(kAudioSessionEndInterruption);
    EXPECT_EQ(delegate->events(), (std::vector<std::string>{"will be suspended", "paused", "suspended", "started",
                                                            "resumed"}));
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.category(), AudioSessionCategory::MediaPlayback);
    EXPECT_FALSE(engine->wasInterrupted);  // cleared by the resume
    EXPECT_EQ(engine->getStreamStatus(), int(Playing));
}

// The end of an interruption restarts playback if wasInterruptedWhilePlaying was set at its
// beginning; these rows are the states that leave it false.
TEST_F(SessionHandling, onlyAnInterruptionThatCaughtTheStreamPlayingResumesIt) {
    struct Case {
        const char* what;
        int stored;
        bool pausedByUser;
        bool pauseSent;
    };
    // The "paused" event does not follow the resume rule: it is sent for a stream that the user
    // had paused and for one still connecting, but not for a stopped one.
    const Case cases[] = {
        {"paused by the user", int(Playing), true, true},
        {"still connecting", int(Connecting), false, true},
        {"stopped", int(Stopped), false, false},
    };
    for (const auto& c : cases) {
        // The interruption flags outlast a row, so each row gets a new engine. The old one is shut
        // down here because TearDown() reaches just the last, and SetUp() is called by hand to
        // attach the new delegate.
        engine->shutdown();
        engine = AudioStreamEngine::create();
        delegate = std::make_shared<RecordingDelegate>();
        SetUp();
        // Replaces the Playing that SetUp() has just stored.
        engine->streamStatus = c.stored;
        engine->pausePlaying = c.pausedByUser;
        engine->inInterruptionListener(kAudioSessionBeginInterruption);
        EXPECT_FALSE(engine->wasInterruptedWhilePlaying) << c.what;
        EXPECT_EQ(delegate->count("paused"), c.pauseSent ? 1 : 0) << c.what;
        engine->tryToRestart = false;
        engine->inInterruptionListener(kAudioSessionEndInterruption);
        EXPECT_EQ(delegate->count("started"), 0) << c.what;
        EXPECT_FALSE(engine->tryToRestart) << c.what;
        EXPECT_TRUE(engine->wasInterrupted) << c.what << ": stays set until the next start";
        EXPECT_TRUE(AudioSession::shared().isActive()) << c.what;
        // The session becomes active and "resumed" is reported even though no playback starts.
        EXPECT_EQ(delegate->events().back(), "resumed") << c.what;
    }
}

// A stop raises the same wasInterrupted flag as an interruption, which is what makes later route
// changes go unheeded, but it leaves the pause flag alone and sends no "paused".
TEST_F(SessionHandling, aStopInterruptsWithoutPausing) {
    engine->stopStream();
    EXPECT_TRUE(engine->wasInterrupted);
    EXPECT_TRUE(engine->wasInterruptedWhilePlaying);  // the stored status was 3
    EXPECT_FALSE(engine->pausePlaying);
    EXPECT_EQ(delegate->count("paused"), 0);
    EXPECT_FALSE(AudioSession::shared().isActive());
}

// A state that is neither the beginning nor the end must leave both the events and the flag
// untouched.
TEST_F(SessionHandling, otherInterruptionStatesDoNothing) {
    engine->inInterruptionListener(7);
    EXPECT_TRUE(delegate->events().empty());
    EXPECT_FALSE(engine->wasInterrupted);
}

}  // namespace
