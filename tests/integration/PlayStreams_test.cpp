// End to end, headless: the engine plays tools/club-server's live MP3 and ADTS
// streams and an M4A file download into the wav sink. The stored status runs
// 1, 2, 3; each title is announced when the slot that carried it goes to the
// audio queue; the recording holds the tone.
#include "PlayTestSupport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using namespace playtest;
using testsupport::ToneFormat;

constexpr double kToneHz = 440.0;

// Checks the recording: the tone within 1 %, at a level well above silence.
void expectTone(const std::string& wavPath, double minimumSeconds) {
    const Pcm pcm = readWav(wavPath);
    ASSERT_GE(pcm.seconds(), minimumSeconds) << wavPath;
    EXPECT_NEAR(toneFrequency(pcm, 0.5, pcm.seconds() - 0.2), kToneHz, kToneHz * 0.01);
    EXPECT_GT(rms(pcm, 0.5, pcm.seconds() - 0.2), 1000.0);
}

// In a title's announcement, on the thread that hands the slot to the
// queue: the slot being handed over is the one that carries the title.
void checkAnnouncementsAtHandOver(Recorder& recorder, std::atomic<int>& announced, std::atomic<int>& atHandOver) {
    recorder.onMeta = [&](AudioStreamEngine& engine) {
        ++announced;
        const RingSlot& slot = engine.audioAttributes.slots[engine.audioAttributes.playIndex];
        const auto title = engine.currTitleValue();
        if (slot.enqueued && slot.tag && slot.tag->title == title) ++atHandOver;
    };
}

// True when the title waits in the ring (pending or on a slot).
bool ringHolds(AudioStreamEngine& engine, const std::string& title) {
    std::lock_guard<std::mutex> lock(engine.audioAttributes.mutex);
    if (engine.audioAttributes.pendingTag && engine.audioAttributes.pendingTag->title == title) return true;
    for (const auto& slot : engine.audioAttributes.slots)
        if (slot.tag && slot.tag->title == title) return true;
    return false;
}

TEST(PlayStreams, liveMp3WithTitles) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::Mp3Cbr, int(kToneHz), 30});
    ASSERT_FALSE(tone.empty());
    testsupport::ClubServer server({"--audio", tone, "--metaint", "16000", "--title", "First"});
    ASSERT_TRUE(server.running());

    Player player(folder.file("live.wav"));
    std::atomic<int> announced{0}, atHandOver{0};
    checkAnnouncementsAtHandOver(*player.recorder, announced, atHandOver);
    EngineStatusSampler sampler(*player.engine);
    player.engine->setBufferWaitTime(3);
    player.engine->setStreamUrl(server.url("/"), false);

    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60)) << "playback did not start";
    EXPECT_GE(player.recorder->titleAt("First"), 0.0);
    ASSERT_TRUE(controlRequest(server, "/control/title?text=Second"));
    ASSERT_TRUE(waitUntil([&] { return player.recorder->titleAt("Second") >= 0; }, 60)) << "no second title";
    EXPECT_EQ(player.engine->currTitleValue(), "Second");
    EXPECT_EQ(announced.load(), atHandOver.load());
    EXPECT_GE(announced.load(), 2);

    EXPECT_EQ(connectionStatuses(sampler), (std::vector<int>{Connecting, Buffering, Playing}));
    EXPECT_GE(player.recorder->count("connecting"), 1);
    EXPECT_GE(player.recorder->count("buffering"), 1);
    EXPECT_STREQ(player.engine->streamFormat(), ".mp3");
    EXPECT_EQ(player.engine->bitRate(), 128);
    ASSERT_TRUE(waitUntil([&] { return readWav(folder.file("live.wav")).seconds() >= 4.0; }, 60));
    expectTone(folder.file("live.wav"), 4.0);
}

TEST(PlayStreams, aTitleWaitsInTheRingUntilItsSlotReachesTheQueue) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::Mp3Cbr, int(kToneHz), 30});
    ASSERT_FALSE(tone.empty());
    // A burst fills the ring beyond what the queue is handed at the start,
    // so a title reaches the ring well before its slot reaches the queue.
    testsupport::ClubServer server({"--audio", tone, "--metaint", "16000", "--title", "First", "--burst-seconds", "25"});
    ASSERT_TRUE(server.running());

    Player player(folder.file("burst.wav"));
    std::atomic<int> announced{0}, atHandOver{0};
    checkAnnouncementsAtHandOver(*player.recorder, announced, atHandOver);
    player.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60)) << "playback did not start";

    ASSERT_TRUE(controlRequest(server, "/control/title?text=Second"));
    double arrived = -1;
    const auto start = Clock::now();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (arrived < 0 && ringHolds(*player.engine, "Second")) arrived = secondsSince(start);
            return player.recorder->titleAt("Second") >= 0;
        },
        90))
        << "the second title was never announced";
    const double announcedAfter = secondsSince(start);
    ASSERT_GE(arrived, 0.0);
    EXPECT_GE(announcedAfter - arrived, 3.0) << "announced when it arrived, not when its slot was handed over";
    EXPECT_EQ(announced.load(), atHandOver.load());
}

TEST(PlayStreams, liveAdtsWithTitles) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::AacAdts, int(kToneHz), 30});
    ASSERT_FALSE(tone.empty());
    testsupport::ClubServer server({"--audio", tone, "--content-type", "audio/aac", "--byte-rate", "12000",
                                    "--metaint", "8192", "--title", "Adts Title"});
    ASSERT_TRUE(server.running());

    Player player(folder.file("adts.wav"));
    std::atomic<int> announced{0}, atHandOver{0};
    checkAnnouncementsAtHandOver(*player.recorder, announced, atHandOver);
    EngineStatusSampler sampler(*player.engine);
    player.engine->setBufferWaitTime(3);
    player.engine->setStreamUrl(server.url("/"), false);

    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60)) << "playback did not start";
    ASSERT_TRUE(waitUntil([&] { return readWav(folder.file("adts.wav")).seconds() >= 4.0; }, 60));
    EXPECT_TRUE(player.engine->bUseAAC);
    EXPECT_STREQ(player.engine->streamFormat(), "aac ");
    EXPECT_GE(player.recorder->titleAt("Adts Title"), 0.0);
    EXPECT_GE(announced.load(), 1);
    EXPECT_EQ(announced.load(), atHandOver.load());
    EXPECT_EQ(connectionStatuses(sampler), (std::vector<int>{Connecting, Buffering, Playing}));
    expectTone(folder.file("adts.wav"), 4.0);
}

TEST(PlayStreams, m4aFileDownloadPlaysToItsEnd) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::M4aFaststart, int(kToneHz), 8});
    ASSERT_FALSE(tone.empty());
    ASSERT_TRUE(copyFile(tone, folder.file("tone.m4a")));
    // Slow enough that the 3 s of buffering can be seen.
    testsupport::ClubServer server({"--files", folder.path(), "--file-rate", "20000"});
    ASSERT_TRUE(server.running());

    Player player(folder.file("file.wav"));
    EngineStatusSampler sampler(*player.engine);
    player.engine->setStreamUrl(server.url("/files/tone.m4a"), true);

    ASSERT_TRUE(player.recorder->waitFor("started", 1, 30)) << "playback did not start";
    EXPECT_EQ(player.engine->throttledFileLengthInSeconds, 8u);
    EXPECT_TRUE(player.engine->hasMP4Header);
    EXPECT_STREQ(player.engine->streamFormat(), "aac ");
    ASSERT_TRUE(player.recorder->waitFor("file complete", 1, 60)) << "the file did not finish";
    EXPECT_TRUE(player.recorder->waitFor("stopped", 1, 10));
    // The sampler looks at the status now and then: on a busy machine its
    // next look may come after the notification.
    testsupport::waitUntil([&] { return !sampler.seen().empty() && sampler.seen().back() == Stopped; }, 5);
    EXPECT_EQ(player.recorder->count("stopped"), 1);
    EXPECT_EQ(connectionStatuses(sampler), (std::vector<int>{Connecting, Buffering, Playing, Stopped}));

    const Pcm pcm = readWav(folder.file("file.wav"));
    EXPECT_NEAR(pcm.seconds(), 8.0, 0.5);
    expectTone(folder.file("file.wav"), 7.0);
}

TEST(PlayStreams, aXingFileKnowsItsLengthOnceItPlays) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::Mp3Vbr, int(kToneHz), 30});
    ASSERT_FALSE(tone.empty());
    ASSERT_TRUE(copyFile(tone, folder.file("vbr.mp3")));
    testsupport::ClubServer server({"--files", folder.path()});
    ASSERT_TRUE(server.running());

    Player player(folder.file("vbr.wav"));
    player.engine->setStreamUrl(server.url("/files/vbr.mp3"), true);
    ASSERT_TRUE(player.recorder->waitFor("started", 1, 30)) << "playback did not start";
    EXPECT_TRUE(player.engine->isID3);
    EXPECT_TRUE(player.engine->hasXingHeader);
    EXPECT_NEAR(double(player.engine->throttledFileLengthInSeconds), 30.0, 1.0);
    EXPECT_GT(player.engine->audioAttributes.bytesPerSecond.load(), 1000.0f);
    ASSERT_TRUE(waitUntil([&] { return readWav(folder.file("vbr.wav")).seconds() >= 3.0; }, 30));
    expectTone(folder.file("vbr.wav"), 3.0);
}

}  // namespace
