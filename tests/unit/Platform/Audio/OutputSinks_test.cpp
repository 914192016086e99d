// The sinks on their own: pacing, the WAV file as it grows, and the
// fallbacks when the named sink cannot play.
#include "Platform/Audio/SinkRegistry.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace {

using namespace audiotest;

// No sound server answers in this test program.
const bool kNoServer = (::setenv("PULSE_SERVER", "unix:/nonexistent/vantune/native", 1), true);

// Counts up by one per sample, not per frame, and wraps at 30000 to stay within 16 bits. Passing
// the number of samples already written as start continues an earlier ramp.
std::vector<std::int16_t> ramp(std::size_t frames, int channels, int start) {
    std::vector<std::int16_t> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t((start + int(i)) % 30000);
    return samples;
}

TEST(OutputSinks, NullSinkTakesAudioAtItsOwnPace) {
    auto sink = openOutputSink("null", PcmFormat{44100, 2});
    const auto chunk = ramp(1152, 2, 0);
    const auto began = Clock::now();
    // Runs 77 times, for 88704 frames or about 2.01 s of audio. The bound of 1.5 s leaves the sink
    // room to accept some audio ahead, and a slow machine can only make the wait longer.
    for (std::size_t written = 0; written < 2 * 44100; written += 1152) sink->write(chunk.data(), 1152);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(1500)) << "2 s of audio took less than 1.5 s";
}

TEST(OutputSinks, WavFileIsValidWhileItGrowsAndAfterItCloses) {
    // The process id keeps test programs running at the same time from writing to one file.
    const std::string path = ::testing::TempDir() + "vantune-sink-growing-" + std::to_string(::getpid()) + ".wav";
    auto sink = openOutputSink("wav:" + path, PcmFormat{22050, 1});
    std::size_t written = 0;
    for (int i = 0; i < 4; ++i) {
        const auto chunk = ramp(1000, 1, int(written));
        sink->write(chunk.data(), 1000);
        written += 1000;
        // The file is read while the sink is still open, so each write must leave both the samples
        // and the sizes in the header up to date on disk before it returns.
        const WavAudio wav = readWav(testsupport::readFileBytes(path));
        ASSERT_TRUE(wav.valid) << "after chunk " << i;
        EXPECT_EQ(wav.sampleRate, 22050);
        EXPECT_EQ(wav.channels, 1);
        // One channel of 16-bit samples makes two bytes per frame.
        EXPECT_EQ(wav.declaredDataBytes, written * 2) << "the header counts what has been written";
        ASSERT_EQ(wav.frames(), written);
        EXPECT_EQ(wav.samples.back(), chunk.back());
    }
    // Destroying the sink closes the file, which must leave it as valid as before.
    sink.reset();
    const WavAudio wav = readWav(testsupport::readFileBytes(path));
    ASSERT_TRUE(wav.valid);
    // Every chunk started at the count written so far, so together they equal one ramp of 4000
    // samples.
    EXPECT_EQ(wav.samples, [&] { return ramp(written, 1, 0); }());
}

TEST(OutputSinks, SinksThatCannotPlayFallBackToTheNullSinkWithAWarning) {
    struct Case {
        const char* spec;
        const char* warning;  // a part of what must be said
    };
    // The first case fails because PULSE_SERVER names a socket that does not exist, the second
    // because the directory is missing, the third because no path follows the colon.
    const Case cases[] = {
        {"pulse", "the pulse sink cannot play"},
        {"wav:/nonexistent/vantune/out.wav", "cannot write the WAV file /nonexistent/vantune/out.wav"},
        {"wav:", "needs a file: wav:PATH"},
    };
    const auto chunk = ramp(64, 2, 0);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        auto sink = openOutputSink(c.spec, PcmFormat{44100, 2});
        // Ends the capture before the assertions, so their own messages reach the terminal.
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sink) << c.spec;
        sink->write(chunk.data(), 64);  // still takes audio
        EXPECT_NE(said.find(c.warning), std::string::npos) << c.spec << " said: " << said;
    }
}

TEST(OutputSinks, AutoWarnsOnceWhenNoSoundServerAnswers) {
    ::testing::internal::CaptureStderr();
    // Each sink is gone before the next is opened, so whatever remembers the warning must outlive
    // them. An earlier test in this program that opened "auto" could already have used the warning
    // up.
    for (const char* spec : {"auto", "", "speakers"}) EXPECT_TRUE(openOutputSink(spec, PcmFormat{44100, 2})) << spec;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("unknown VANTUNE_AUDIO_SINK \"speakers\""), std::string::npos) << said;
    const std::string warning = "no sound server answered";
    const auto first = said.find(warning);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(warning, first + 1), std::string::npos) << "warned more than once: " << said;
    EXPECT_NE(said.find("VANTUNE_AUDIO_SINK"), std::string::npos) << "says what to do: " << said;
}

}  // namespace
