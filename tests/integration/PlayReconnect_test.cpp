// The seamless reconnect, end to end: club-server drops the live connection
// while the ring holds 20 s of audio ahead of the play position; the new
// connection's burst overlaps audio already in the ring. Playback goes on,
// and the recording equals the decoded source sample for sample across the
// drop: no gap, no repeated audio. A stream that runs dry is reported and
// buffers anew.
#include "PlayTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace playtest;
using testsupport::ToneFormat;

void expectToneIn(const std::string& wavPath) {
    const Pcm pcm = readWav(wavPath);
    ASSERT_GE(pcm.seconds(), 2.0);
    EXPECT_NEAR(toneFrequency(pcm, 0.5, pcm.seconds() - 0.2), 440.0, 4.4);
}

TEST(PlayReconnect, aDroppedLiveStreamGoesOnWithoutABreak) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::Mp3Cbr, 440, 30});
    ASSERT_FALSE(tone.empty());
    // 16000 bytes a second: the first connection gets a 15 s burst and 10 s
    // live, then it is dropped; the next one gets the same 15 s burst.
    testsupport::ClubServer server(
        {"--audio", tone, "--burst-seconds", "15", "--drop-after", "400000", "--drop-count", "1"});
    ASSERT_TRUE(server.running());

    Player player(folder.file("reconnect.wav"));
    player.engine->setBufferWaitTime(20);  // playback starts 5 s into the live part
    player.engine->setStreamUrl(server.url("/"), false);

    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60)) << "playback did not start";
    ASSERT_TRUE(player.recorder->waitFor("connecting", 2, 60)) << "the drop was not followed by a reconnect";
    const double reconnectedAt = readWav(folder.file("reconnect.wav")).seconds();
    // The new connection's burst is all audio the ring holds already; what
    // it brings after that plays once the audio buffered at the drop has.
    const unsigned bufferedAtDrop = player.engine->timeShift();
    EXPECT_GE(bufferedAtDrop, 10u) << "too little audio buffered at the drop for this test";
    const double splicePlayedAt = reconnectedAt + double(bufferedAtDrop) + 3.0;
    ASSERT_TRUE(waitUntil([&] { return readWav(folder.file("reconnect.wav")).seconds() >= splicePlayedAt; },
                          double(bufferedAtDrop) + 60.0))
        << "the recording did not reach the spliced audio";
    player.engine->stopStream();

    // The same queue played on: the new connection was spliced, not rebuffered.
    EXPECT_EQ(player.recorder->count("buffering"), 1);
    EXPECT_EQ(player.recorder->count("exhausted"), 0);
    EXPECT_GE(player.recorder->count("started"), 2);

    const Pcm out = readWav(folder.file("reconnect.wav"));
    const Pcm reference = decodeLooped(tone, 4, folder, out.sampleRate, out.channels);
    ASSERT_GT(reference.frames(), 0u) << "ffmpeg could not decode the source";
    const auto runs = runsAgainst(reference, out, 1.0);
    ASSERT_FALSE(runs.empty()) << "the recording matches the source nowhere";
    EXPECT_EQ(runs.size(), 1u) << "the recording breaks at " << runs[0].endSeconds(out) << " s";
    EXPECT_EQ(runs[0].outAt + runs[0].frames, out.frames()) << "a run ends at " << runs[0].endSeconds(out) << " s of "
                                                           << out.seconds() << " s";
    EXPECT_GE(out.seconds(), splicePlayedAt) << "the spliced audio is not in the recording";
}

TEST(PlayReconnect, aLiveStreamThatRunsDryIsReportedAndBuffersAnew) {
    TempFolder folder;
    const std::string tone = testsupport::toneFile({ToneFormat::Mp3Cbr, 440, 30});
    ASSERT_FALSE(tone.empty());
    // Every connection brings 5 s of audio and then falls silent: the queue
    // plays out the ring before the data time-out ends the connection.
    testsupport::ClubServer server({"--audio", tone, "--icy-br", "128", "--silent-after", "80000"});
    ASSERT_TRUE(server.running());

    Player player(folder.file("dry.wav"));
    player.engine->setBufferWaitTime(3);
    player.engine->setStreamUrl(server.url("/"), false);

    ASSERT_TRUE(player.recorder->waitFor("started", 1, 60)) << "playback did not start";
    ASSERT_TRUE(player.recorder->waitFor("exhausted", 1, 60)) << "the dry ring was not reported";
    ASSERT_TRUE(player.recorder->waitFor("buffering", 2, 60)) << "the next connection did not buffer anew";
    ASSERT_TRUE(player.recorder->waitFor("started", 2, 60)) << "playback did not start again";
    EXPECT_GE(player.recorder->count("connecting"), 2);
    expectToneIn(folder.file("dry.wav"));
}

}  // namespace
