// The engine against a real stream server: icecast2 on 127.0.0.1 with an MP3
// and an AAC mount, each fed by ffmpeg at real-time pace with a tone of its
// own. Each mount is played through the facade into the wav sink: the
// statuses run 1, 2, 3; a title set through icecast's admin interface waits
// in the ring behind the audio buffered before it and is announced when its
// slot goes to the audio queue, not when icecast sends it; the recording
// holds the mount's tone; and when icecast is stopped and started again on
// the same port the engine reconnects by itself and plays on.
#include "PlayTestSupport.h"

#include "Vantune/Vantune.h"
#include "tests/support/Icecast.h"
#include "tests/support/VantuneRecorder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using playtest::connectionStatuses;
using playtest::readWav;
using playtest::TempFolder;
using testsupport::VantuneRecorder;
using testsupport::waitUntil;

// A burst of 8 s of 128 kbit/s audio at connection: more than the buffer
// wait, so the ring holds audio beyond what the queue was handed.
constexpr int kBurstBytes = 128000;
constexpr unsigned kBufferWaitSeconds = 2;
// How long the restarted server has no source for its mounts.
constexpr double kSourcelessSeconds = 3.0;

struct Mount {
    const char* name;      // test name suffix
    const char* path;      // icecast mount
    bool aac;
    int toneHz;            // different per mount: the recording tells which one played
    const char* formatId;  // the facade's streamFormat()
};

const Mount kMounts[] = {
    {"Mp3", "/live.mp3", false, 440, ".mp3"},
    {"Aac", "/live.aac", true, 660, "aac "},
};

// Checks that the recording holds tone within 1 % between two times.
void expectToneBetween(const std::string& wavPath, double fromSeconds, double toSeconds, int toneHz) {
    const playtest::Pcm pcm = readWav(wavPath);
    ASSERT_GE(pcm.seconds(), toSeconds) << wavPath;
    EXPECT_NEAR(playtest::toneFrequency(pcm, fromSeconds, toSeconds), toneHz, toneHz * 0.01)
        << "between " << fromSeconds << " s and " << toSeconds << " s";
    EXPECT_GT(playtest::rms(pcm, fromSeconds, toSeconds), 1000.0) << "the recording is silent there";
}

double wavSeconds(const std::string& wavPath) { return readWav(wavPath).seconds(); }

// Both mounts on one server for the whole suite; each test plays one of them.
class IcecastPlayback : public ::testing::TestWithParam<Mount> {
protected:
    static void SetUpTestSuite() {
        icecast_ = std::make_unique<testsupport::Icecast>(kBurstBytes);
        if (!icecast_->available()) return;
        for (const Mount& m : kMounts)
            mountsUp_ = (m.aac ? icecast_->addAacMount(m.path, m.toneHz) : icecast_->addMp3Mount(m.path, m.toneHz)) &&
                        mountsUp_;
        mountsUpAt_ = std::chrono::steady_clock::now();
    }
    static void TearDownTestSuite() { icecast_.reset(); }

    void SetUp() override {
        if (!icecast_->installed()) GTEST_SKIP() << icecast_->whyNot();
        ASSERT_TRUE(icecast_->available()) << icecast_->whyNot();
        ASSERT_TRUE(mountsUp_) << "a mount of icecast2 did not come up";
        waitForAFullBurst();
    }

    static testsupport::Icecast& icecast() { return *icecast_; }

    // Stops icecast and starts it again, its mounts missing for a while
    // before their sources are back; true when they play.
    static bool restartIcecast() {
        const bool playing = icecast_->restart(kSourcelessSeconds);
        mountsUpAt_ = std::chrono::steady_clock::now();
        return playing;
    }

    // The feeders send in real time: a full burst is there once they have
    // sent its length of audio since their mounts came up.
    static void waitForAFullBurst() {
        std::this_thread::sleep_until(mountsUpAt_ + std::chrono::milliseconds(kBurstBytes / 16 + 1500));
    }

private:
    static inline std::unique_ptr<testsupport::Icecast> icecast_;
    static inline bool mountsUp_ = true;
    static inline std::chrono::steady_clock::time_point mountsUpAt_;
};

// Sets title through the admin interface and checks when the listener hears
// of it. icecast sends it within a metadata interval (1 s); the engine keeps
// it on the ring slot of the audio that follows, behind the audio that the
// ring holds beyond the queue, and announces it when that slot goes to the
// queue. The queue itself holds about the buffer wait time of audio.
// Right after a server restart the ring holds little audio beyond the queue
// (the restarted server's burst is short): then only the upper bound is
// checked (ringAudioNeeded false).
void expectAnnouncedBehindTheRingsAudio(testsupport::Icecast& icecast, Vantune& radio,
                                        const VantuneRecorder& recorder, const Mount& mount,
                                        const std::string& title, bool ringAudioNeeded = true) {
    const double ahead = radio.timeShift();  // whole seconds ahead of the play position, queue included
    const double inRing = ahead - kBufferWaitSeconds;
    if (ringAudioNeeded) {
        ASSERT_GE(inRing, 3.0) << "too little audio in the ring to tell an announcement on arrival from a later one";
    }
    const double sentAt = recorder.now();
    ASSERT_TRUE(icecast.setTitle(mount.path, title));
    ASSERT_TRUE(waitUntil([&] { return recorder.titleAt(title) >= 0; }, ahead + 30.0))
        << "\"" << title << "\" was never announced; events: " << recorder.describe(sentAt);
    const double delay = recorder.titleAt(title) - sentAt;
    if (inRing >= 3.0) {
        EXPECT_GE(delay, inRing - 1.0) << "\"" << title << "\" was announced on arrival, not behind the " << inRing
                                   << " s of audio in the ring";
    }
    EXPECT_LE(delay, ahead + 2.0) << "\"" << title << "\" came after its audio (" << ahead << " s buffered)";
    EXPECT_EQ(radio.currTitle(), title);
}

TEST_P(IcecastPlayback, playsWithTitlesAndPlaysOnAfterTheServerRestarts) {
    const Mount& mount = GetParam();
    const std::string opening = std::string("Opening ") + mount.name;
    const std::string second = std::string("Second ") + mount.name;
    const std::string third = std::string("After restart ") + mount.name;
    TempFolder folder;
    const std::string wav = folder.file("icecast.wav");
    ::setenv("VANTUNE_AUDIO_SINK", ("wav:" + wav).c_str(), 1);
    ASSERT_TRUE(icecast().setTitle(mount.path, opening));

    Vantune radio;
    auto recorder = std::make_shared<VantuneRecorder>(radio);
    radio.setDelegate(recorder);
    testsupport::FacadeStatusSampler statuses(radio);
    radio.setBufferWaitTime(kBufferWaitSeconds);
    radio.setStreamUrl(icecast().url(mount.path), false);

    ASSERT_TRUE(recorder->waitFor("started", 1, 30)) << "playback did not start; events: " << recorder->describe();
    EXPECT_STREQ(radio.streamFormat(), mount.formatId);
    ASSERT_TRUE(waitUntil([&] { return recorder->titleAt(opening) >= 0; }, 30))
        << "the title current at connection was never announced; events: " << recorder->describe();
    expectAnnouncedBehindTheRingsAudio(icecast(), radio, *recorder, mount, second);
    ASSERT_TRUE(waitUntil([&] { return wavSeconds(wav) >= 3.0; }, 30));
    expectToneBetween(wav, 0.5, wavSeconds(wav) - 0.1, mount.toneHz);
    // The burst fills the wait at once, so buffering may pass unseen by the
    // sampler; its announcement shows it was there.
    const std::vector<int> stored = connectionStatuses(statuses);
    EXPECT_TRUE(stored == (std::vector<int>{1, 2, 3}) || stored == (std::vector<int>{1, 3}))
        << "stored statuses: " << ::testing::PrintToString(stored);
    EXPECT_EQ(recorder->count("connecting"), 1);
    EXPECT_EQ(recorder->count("buffering"), 1);
    EXPECT_EQ(recorder->count("started"), 1);

    // icecast goes away and comes back on the same port with its mounts.
    // Meanwhile the engine's connections are refused, then answered "not
    // found" until each mount's source is back: it keeps trying and plays on.
    const std::size_t statusesBeforeRestart = statuses.seen().size();
    const double restartAt = recorder->now();
    ASSERT_TRUE(restartIcecast());
    ASSERT_TRUE(waitUntil(
        [&] { return statuses.seen().size() > statusesBeforeRestart && radio.getStreamStatus() == Playing; }, 60))
        << "the engine did not play again after the restart; statuses since: "
        << ::testing::PrintToString(statuses.seenFrom(statusesBeforeRestart))
        << "; events: " << recorder->describe(restartAt);
    const double playingAgainAt = wavSeconds(wav);
    ASSERT_TRUE(waitUntil([&] { return wavSeconds(wav) >= playingAgainAt + 4.0; }, 60))
        << "the recording did not grow after the restart";
    expectToneBetween(wav, playingAgainAt, wavSeconds(wav) - 0.1, mount.toneHz);
    EXPECT_GE(recorder->count("connecting"), 2);
    EXPECT_LE(recorder->count("exhausted"), 1) << "the buffered audio runs out at most once, during the outage";
    EXPECT_EQ(recorder->count("stopped"), 0) << "the engine stopped on the way: " << recorder->describe(restartAt);
    EXPECT_EQ(recorder->count("missing content"), 0) << "a restarting server's refusals are not final";
    expectAnnouncedBehindTheRingsAudio(icecast(), radio, *recorder, mount, third, false);

    // Each title once, in the order it was set.
    EXPECT_EQ(recorder->titles(), (std::vector<std::string>{opening, second, third}));
    radio.stopStream();
    EXPECT_TRUE(recorder->waitFor("stopped", 1, 5)) << "the stop was not reported";
}

INSTANTIATE_TEST_SUITE_P(Mounts, IcecastPlayback, ::testing::ValuesIn(kMounts),
                         [](const ::testing::TestParamInfo<Mount>& param) { return std::string(param.param.name); });

}  // namespace
