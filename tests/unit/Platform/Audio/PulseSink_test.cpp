// The pulse sink against a private PulseAudio server with a null sink: the
// tone must reach the server, the server's cork requests must reach the
// audio session as interruptions, and a server that dies must not hold the
// queue.
#include "Platform/Audio/AudioQueue.h"
#include "Platform/Audio/AudioSession.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

namespace {

using namespace audiotest;
using namespace std::chrono_literals;
using testsupport::PulseServer;
using testsupport::ToneFormat;

const PacketizedAudio& mp3Tone() {
    static const PacketizedAudio audio =
        packetize(testsupport::readFileBytes(testsupport::toneFile({ToneFormat::Mp3Cbr, 660, 10})));
    return audio;
}

std::size_t packetsFor(double seconds) { return std::size_t(seconds * 44100 / 1152) + 1; }

class PulseSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<PulseServer>();
        if (!server_->installed()) GTEST_SKIP() << server_->why();
        ASSERT_TRUE(server_->started()) << "the PulseAudio server did not come up: " << server_->why();
    }

    std::unique_ptr<AudioQueue> play(double seconds) {
        AudioStatus status = -1;
        auto queue = AudioQueue::newOutput(mp3Tone().format, listener_, &status);
        EXPECT_EQ(status, kNoErr);
        buffers_ = enqueueAll(*queue, packIntoBuffers(mp3Tone(), 0, packetsFor(seconds)));
        EXPECT_EQ(queue->start(), kNoErr);
        return queue;
    }

    std::string sinkInputs() const {
        std::string text;
        server_->run({"pactl", "list", "sink-inputs"}, &text);
        return text;
    }
    bool ourStreamIsPlaying() const {
        const std::string text = sinkInputs();
        return text.find("application.name = \"Velmora Oriso\"") != std::string::npos &&
               text.find("media.role = \"music\"") != std::string::npos;
    }

    std::unique_ptr<PulseServer> server_;
    RecordingListener listener_;
    std::vector<AudioQueueBuffer*> buffers_;
};

TEST_F(PulseSinkTest, ToneReachesTheServersSink) {
    ::setenv("VANTUNE_AUDIO_SINK", "pulse", 1);
    const std::string recording = server_->folder() + "/rec.wav";
    const pid_t recorder = server_->spawn({"parec", "-d", "vsink.monitor", "--file-format=wav", recording});
    ASSERT_GT(recorder, 0);
    auto queue = play(2.0);
    EXPECT_TRUE(eventually([&] { return ourStreamIsPlaying(); })) << sinkInputs();
    ASSERT_TRUE(eventually([&] { return listener_.returnedCount() == buffers_.size(); }));
    EXPECT_EQ(listener_.playedCount(), buffers_.size());
    queue->stop(false);
    ASSERT_TRUE(eventually([&] { return listener_.runningReports().size() == 2; })) << "drained and stopped";
    PulseServer::stop(recorder);

    const WavAudio heard = readWav(testsupport::readFileBytes(recording));
    ASSERT_TRUE(heard.valid) << "parec wrote no WAV file";
    ASSERT_EQ(heard.sampleRate, 44100);
    std::size_t onset = 0;  // the recording starts with silence
    while (onset < heard.frames() && std::abs(heard.samples[onset * std::size_t(heard.channels)]) < 500) ++onset;
    ASSERT_GT(heard.frames(), onset + 44100) << "less than a second of the tone was heard";
    const std::size_t from = onset + 4410, to = onset + 4410 + 22050;
    EXPECT_NEAR(toneFrequency(heard, from, to), 660, 660 * 0.03);
    EXPECT_GT(rmsLevel(heard, from, to), 0.03);
}

TEST_F(PulseSinkTest, AutoChoosesTheServerWhenOneAnswers) {
    ::unsetenv("VANTUNE_AUDIO_SINK");
    auto queue = play(3.0);
    EXPECT_TRUE(eventually([&] { return ourStreamIsPlaying(); })) << sinkInputs();
    queue->dispose(true);
    EXPECT_TRUE(eventually([&] { return !ourStreamIsPlaying(); })) << "the stream goes with the queue";
}

TEST_F(PulseSinkTest, CorkRequestsOfThePhoneRoleInterruptTheSession) {
    ::setenv("VANTUNE_AUDIO_SINK", "pulse", 1);
    auto loop = std::make_shared<PostOnlyRunLoop>();
    platform::RunLoop::installMain(loop);
    std::mutex mutex;
    std::vector<std::uint32_t> states;
    bool onLoop = true;
    std::unique_ptr<AudioQueue> queue;
    struct ClearListener {
        ~ClearListener() { AudioSession::shared().clearInterruptionListener(); }
    } clearListener;  // also when an assertion ends the test early
    // As the engine does: hold the stream for the call (the server asks us
    // to go on only once we did), go on after it.
    AudioSession::shared().initialize([&](std::uint32_t state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            states.push_back(state);
            onLoop = onLoop && loop->isLoopThread();
        }
        if (state == kAudioSessionBeginInterruption) queue->pause();
        if (state == kAudioSessionEndInterruption) queue->start();
    });
    auto seen = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    };

    ASSERT_EQ(server_->run({"pactl", "load-module", "module-role-cork", "trigger_roles=phone", "cork_roles=music"}), 0);
    queue = play(8.0);
    ASSERT_TRUE(eventually([&] { return ourStreamIsPlaying(); })) << sinkInputs();

    const std::string ring = server_->folder() + "/ring.wav";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=880:duration=1.5 '" +
                           ring + "'").c_str()),
              0);
    const pid_t call = server_->spawn({"paplay", "-d", "vsink", "--property=media.role=phone", ring});
    ASSERT_GT(call, 0);
    EXPECT_TRUE(eventually([&] { return !seen().empty(); })) << "no interruption while a phone stream played";
    int status = 0;
    ASSERT_EQ(::waitpid(call, &status, 0), call);
    EXPECT_TRUE(eventually([&] { return seen().size() >= 2; })) << "the interruption did not end with the call";
    EXPECT_EQ(seen(), (std::vector<std::uint32_t>{kAudioSessionBeginInterruption, kAudioSessionEndInterruption}));
    EXPECT_TRUE(onLoop) << "delivered on the main run loop";

    EXPECT_TRUE(queue->isRunning());
    AudioSession::shared().clearInterruptionListener();
    platform::RunLoop::installMain(nullptr);
    loop.reset();  // runs what is left of the session's deliveries
    queue->dispose(true);
}

TEST_F(PulseSinkTest, AServerThatDiesDoesNotHoldTheQueue) {
    ::setenv("VANTUNE_AUDIO_SINK", "pulse", 1);
    auto queue = play(2.0);
    ASSERT_TRUE(eventually([&] { return listener_.playedCount() >= 1; }));
    ::testing::internal::CaptureStderr();
    server_->kill();
    const bool allBack = eventually([&] { return listener_.returnedCount() == buffers_.size(); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(allBack) << "the queue stalled once the server was gone";
    EXPECT_EQ(listener_.playedCount(), buffers_.size()) << "the rest is paced and taken as played";
    EXPECT_NE(said.find("[pulse] the sound server went away"), std::string::npos) << said;
    EXPECT_EQ(queue->stop(true), kNoErr);
}

}  // namespace
