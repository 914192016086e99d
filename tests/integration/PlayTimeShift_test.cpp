// Pause, rewind and fast-forward of a live stream, end to end: the recording
// stops while paused and goes on where it paused; rewind(10) replays audio
// already heard and fastForward(10) brings the play position back; a paused
// stream is stopped when the fill position comes round to the paused play
// position.
#include "PlayTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace playtest;
using testsupport::ToneFormat;

class PlayTimeShift : public ::testing::Test {
protected:
    void SetUp() override {
        tone = testsupport::toneFile({ToneFormat::Mp3Cbr, 440, 30});
        ASSERT_FALSE(tone.empty());
    }
    double recorded() const { return readWav(wav()).seconds(); }
    std::string wav() const { return folder.file("shift.wav"); }
    bool recordedAtLeast(double seconds) const {
        return waitUntil([&] { return recorded() >= seconds; }, seconds + 60);
    }
    // The position in the source, modulo its length, of a run's start.
    static double loopSeconds(const Pcm& reference, double seconds) {
        const double length = reference.seconds() / 4;
        return std::fmod(seconds + 10 * length, length);
    }

    TempFolder folder;
    std::string tone;
};

TEST_F(PlayTimeShift, pauseStopsTheSoundAndResumesWhereItPaused) {
    testsupport::ClubServer server({"--audio", tone, "--burst-seconds", "12"});
    ASSERT_TRUE(server.running());
    Player player(wav());
    player.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60));
    ASSERT_TRUE(recordedAtLeast(3));

    player.engine->pauseStream();
    EXPECT_EQ(player.engine->getStreamStatus(), int(Paused));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what was under way reaches the file
    const double atPause = recorded();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(recorded() - atPause, 0.1) << "the recording went on while paused";

    player.engine->startStream();
    EXPECT_EQ(player.engine->getStreamStatus(), int(Playing));
    ASSERT_TRUE(recordedAtLeast(atPause + 3));
    player.engine->stopStream();

    const Pcm out = readWav(wav());
    const Pcm reference = decodeLooped(tone, 4, folder, out.sampleRate, out.channels);
    const auto runs = runsAgainst(reference, out, 1.0);
    ASSERT_EQ(runs.size(), 1u) << "the audio after the pause does not continue the audio before it";
    EXPECT_EQ(runs[0].outAt + runs[0].frames, out.frames());
}

TEST_F(PlayTimeShift, rewindReplaysAudioAndFastForwardBringsItBack) {
    // A 25 s burst: after a rewind of 10 s more than 15 s lie ahead, so a
    // step of 10 s forward fits.
    testsupport::ClubServer server({"--audio", tone, "--burst-seconds", "25"});
    ASSERT_TRUE(server.running());
    Player player(wav());
    player.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60));
    ASSERT_TRUE(recordedAtLeast(12));

    ASSERT_TRUE(player.engine->isRewindAllowed(10));
    player.engine->rewind(10);
    const double rewoundAt = recorded();
    ASSERT_TRUE(recordedAtLeast(rewoundAt + 3));
    ASSERT_TRUE(player.engine->isFastForwardAllowed(10)) << "time shift " << player.engine->timeShift() << " s";
    player.engine->fastForward(10);
    const double forwardedAt = recorded();
    ASSERT_TRUE(recordedAtLeast(forwardedAt + 3));
    player.engine->stopStream();

    const Pcm out = readWav(wav());
    const Pcm reference = decodeLooped(tone, 4, folder, out.sampleRate, out.channels);
    const auto runs = runsAgainst(reference, out, 1.0);
    ASSERT_EQ(runs.size(), 3u) << "expected three stretches: before the rewind, between, after the fast-forward";
    // Each step moves the source position against the time recorded.
    auto jump = [&](const Stretch& before, const Stretch& after) {
        const double expectedRef = before.refSeconds(out) + (after.outSeconds(out) - before.outSeconds(out));
        return loopSeconds(reference, after.refSeconds(out) - expectedRef + 15) - 15;
    };
    EXPECT_NEAR(jump(runs[0], runs[1]), -10.0, 0.7) << "rewind";
    EXPECT_NEAR(jump(runs[1], runs[2]), 10.0, 0.7) << "fast-forward";
    EXPECT_NEAR(runs[1].outSeconds(out), rewoundAt, 0.7);
    EXPECT_NEAR(runs[2].outSeconds(out), forwardedAt, 0.7);
}

TEST_F(PlayTimeShift, aPausedStreamStopsBeforeItsPlayPositionIsOverwritten) {
    // The server claims ten times the real bit rate and sends that fast, so
    // the ring fills in about 20 s instead of five minutes.
    testsupport::ClubServer server({"--audio", tone, "--icy-br", "1280", "--byte-rate", "160000"});
    ASSERT_TRUE(server.running());
    Player player(wav());
    std::atomic<bool> stop{false};
    std::atomic<unsigned> mostFilled{0};
    player.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60));
    player.engine->pauseStream();

    std::thread watch([&] {
        while (!stop) {
            mostFilled = std::max(mostFilled.load(), player.engine->currBufferUsage());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool stopped = player.recorder->waitFor("stopped", 1, 120);
    stop = true;
    watch.join();
    ASSERT_TRUE(stopped) << "the paused stream was never stopped; ring usage " << mostFilled.load();
    // The last close fills the ring and stops the stream at once, so the
    // full count is seen only for a moment.
    EXPECT_GE(mostFilled.load(), 1190u) << "stopped before the ring was full";
    EXPECT_EQ(player.engine->getStreamStatus(), int(Stopped));
    EXPECT_EQ(player.recorder->count("connecting"), 1) << "a stop, not a reconnect";
}

}  // namespace
