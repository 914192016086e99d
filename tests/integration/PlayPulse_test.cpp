// The real sound server: a private PulseAudio with a null sink; the engine
// plays club-server's live stream through the pulse sink, the sink's monitor
// is recorded with parec, and the recording holds the tone.
#include "PlayTestSupport.h"

#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

namespace {

using namespace playtest;

TEST(PlayPulse, aLiveStreamIsHeardOnTheSoundServer) {
    testsupport::PulseServer pulse;
    if (!pulse.installed()) GTEST_SKIP() << pulse.why();
    ASSERT_TRUE(pulse.started()) << "the PulseAudio server did not come up: " << pulse.why();
    TempFolder folder;
    const std::string tone = testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 30});
    ASSERT_FALSE(tone.empty());
    testsupport::ClubServer server({"--audio", tone, "--metaint", "16000", "--title", "Pulse", "--burst-seconds", "5"});
    ASSERT_TRUE(server.running());

    const std::string recording = pulse.folder() + "/heard.wav";
    const pid_t recorder = pulse.spawn({"parec", "-d", "vsink.monitor", "--file-format=wav", recording});
    ASSERT_GT(recorder, 0);
    {
        Player player("", "pulse");
        player.engine->setBufferWaitTime(3);
        player.engine->setStreamUrl(server.url("/"), false);
        ASSERT_TRUE(player.recorder->waitFor("started", 1, 60)) << "playback did not start";
        EXPECT_GE(player.recorder->titleAt("Pulse"), 0.0);
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    testsupport::PulseServer::stop(recorder);

    const Pcm heard = readWav(recording);
    ASSERT_GT(heard.sampleRate, 0) << "parec wrote no WAV file";
    // The recording begins with silence, until the stream reached the sink.
    std::size_t onset = 0;
    while (onset < heard.frames() && std::abs(heard.samples[onset * std::size_t(heard.channels)]) < 500) ++onset;
    const double from = double(onset) / heard.sampleRate + 0.2;
    ASSERT_GT(heard.seconds(), from + 2.0) << "less than two seconds of the tone were heard";
    EXPECT_NEAR(toneFrequency(heard, from, from + 2.0), 440.0, 4.4);
    EXPECT_GT(rms(heard, from, from + 2.0), 1000.0);
}

}  // namespace
