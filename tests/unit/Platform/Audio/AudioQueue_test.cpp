// The output queue against real decoders and the wav sink: tones made by
// ffmpeg go in as packets, the WAV file that comes out must hold the tone;
// buffers must come back exactly once, whatever stops the queue.
#include "Platform/Audio/AudioQueue.h"
#include "Platform/Audio/PacketDecoder.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>

namespace {

using namespace audiotest;
using namespace std::chrono_literals;
using testsupport::ToneFormat;

constexpr int kToneHz = 660;
// The RMS of a sine is its amplitude divided by the square root of two, here about 0.088.
constexpr double kToneRms = 0.125 / 1.4142;  // ffmpeg's sine source has amplitude 1/8

// Each format is encoded and split into packets on first use and then kept for the whole run. The
// returned reference stays valid when other formats are added, because std::map does not move its
// elements. Tests that want to change the audio must copy it.
const PacketizedAudio& tone(ToneFormat format) {
    static std::map<ToneFormat, PacketizedAudio> made;
    auto found = made.find(format);
    if (found == made.end()) {
        found = made.emplace(format, packetize(testsupport::readFileBytes(testsupport::toneFile({format, kToneHz, 10}))))
                    .first;
    }
    return found->second;
}

// Packets making up about `seconds` of audio.
std::size_t packetsFor(const PacketizedAudio& audio, double seconds) {
    // The added packet covers the fraction cut off by the conversion. One second of 44100 Hz MP3
    // is 38.28 packets, so 39 are used, a little over the time asked for.
    return std::size_t(seconds * audio.format.mSampleRate / audio.format.mFramesPerPacket) + 1;
}

// Gives each test a WAV path of its own and points the sink at it through the environment, which
// has to happen before a queue is made. Queues are locals of the test bodies, so they are gone
// before the listener they report to.
class AudioQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Names of parameterized tests contain slashes, which would turn the file name into a path
        // through directories that do not exist.
        for (char& c : name) {
            if (c == '/') c = '-';
        }
        wavPath_ = ::testing::TempDir() + "vantune-" + name + "-" + std::to_string(::getpid()) + ".wav";
        // A file left by an earlier process with the same id would otherwise be read as this
        // test's output.
        std::remove(wavPath_.c_str());
        ::setenv("VANTUNE_AUDIO_SINK", ("wav:" + wavPath_).c_str(), 1);
    }

    // Can return null when the format is refused, so callers that may see that must check. The
    // checks in here are EXPECT because GoogleTest's ASSERT macros need a function returning void.
    std::unique_ptr<AudioQueue> makeQueue(const PacketizedAudio& audio, bool withCookie = true) {
        AudioStatus status = -1;
        auto queue = AudioQueue::newOutput(audio.format, listener_, &status);
        EXPECT_EQ(status, kNoErr);
        if (queue && withCookie && !audio.cookie.empty()) {
            EXPECT_EQ(queue->setMagicCookie(audio.cookie), kNoErr);
        }
        return queue;
    }

    // Reads the file again on each call, so tests can poll it and watch the audio grow while the
    // queue is playing.
    WavAudio wav() const { return readWav(testsupport::readFileBytes(wavPath_)); }
    std::size_t wavFrames() const { return wav().frames(); }

    std::string wavPath_;
    RecordingListener listener_;
};

// Every buffer came back exactly once.
void expectEachBackOnce(const RecordingListener& listener, const std::vector<AudioQueueBuffer*>& buffers) {
    std::map<AudioQueueBuffer*, int> seen;
    for (const auto& r : listener.returned()) ++seen[r.buffer];
    // This comes before the loop because seen[b] adds an entry with count 0 for a buffer that
    // never came back. The size check finds missing and unknown buffers, the loop finds those
    // returned twice.
    EXPECT_EQ(seen.size(), buffers.size());
    for (AudioQueueBuffer* b : buffers) EXPECT_EQ(seen[b], 1) << "buffer " << b;
}

// One playback case: which file supplies the packets, how the queue is told about them, and what
// the WAV header must then say.
struct ToneCase {
    const char* name;
    ToneFormat file;
    bool withCookie;
    std::optional<AudioStreamBasicDescription> format;  // instead of the parser's
    int expectedRate;
    int expectedChannels;
};

AudioStreamBasicDescription heAacFormat() {
    // HE-AAC announced by the format alone: the decoder configuration must
    // be made from it (core at 44100 Hz, output at 88200 Hz).
    AudioStreamBasicDescription f;
    f.mSampleRate = 88200;
    f.mFormatID = kAudioFormatMPEG4AAC_HE;
    // Twice the 1024 samples of a core AAC packet, in step with the doubled rate, so a packet
    // lasts as long as before: 2048 / 88200 equals 1024 / 44100.
    f.mFramesPerPacket = 2048;
    f.mChannelsPerFrame = 2;
    return f;
}

class TonePlayback : public AudioQueueTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(TonePlayback, WavHoldsTheToneAndEveryBufferComesBackPlayed) {
    const ToneCase& c = GetParam();
    // A copy, because the next line may replace the format and the cached tone is shared with the
    // other tests.
    PacketizedAudio audio = tone(c.file);
    if (c.format) audio.format = *c.format;
    const auto contents = packIntoBuffers(audio, 0, packetsFor(tone(c.file), 1.0));
    auto queue = makeQueue(audio, c.withCookie);
    ASSERT_TRUE(queue);
    // Everything is enqueued before the start, so the queue cannot run dry in the middle of the
    // tone.
    const auto buffers = enqueueAll(*queue, contents);
    ASSERT_EQ(queue->start(), kNoErr);
    ASSERT_TRUE(eventually([&] { return listener_.returnedCount() == buffers.size(); }));

    expectEachBackOnce(listener_, buffers);
    for (const auto& r : listener_.returned()) {
        EXPECT_TRUE(r.played);
        EXPECT_NE(r.thread, std::this_thread::get_id()) << "callbacks run on the queue's thread";
    }
    // Polled on its own, as the running report need not have arrived by the time the last buffer
    // is back.
    ASSERT_TRUE(eventually([&] { return !listener_.runningReports().empty(); }));
    EXPECT_TRUE(listener_.runningReports().front());
    EXPECT_TRUE(queue->isRunning()) << "a queue that played out keeps running until stopped";

    const WavAudio out = wav();
    ASSERT_TRUE(out.valid);
    EXPECT_EQ(out.sampleRate, c.expectedRate);
    EXPECT_EQ(out.channels, c.expectedChannels);
    // Two bytes for each 16-bit sample. The queue is still open at this point, so the size in the
    // header has to be kept current while writing, not just filled in at the end.
    EXPECT_EQ(out.declaredDataBytes, out.samples.size() * 2);
    ASSERT_GT(out.frames(), std::size_t(0.9 * c.expectedRate));
    // Measures only the middle of the second, at 44100 Hz frames 8820 to 35280, away from the
    // encoder's fade-in and the end of the audio.
    const std::size_t from = std::size_t(0.2 * c.expectedRate), to = std::size_t(0.8 * c.expectedRate);
    for (int channel = 0; channel < out.channels; ++channel) {
        // Two percent is about 13 Hz. Audio written at double or half the right rate would miss it
        // by far.
        EXPECT_NEAR(toneFrequency(out, from, to, channel), kToneHz, kToneHz * 0.02) << "channel " << channel;
        const double rms = rmsLevel(out, from, to, channel);
        // The lower bound rules out a silent channel; the range is wide around the expected 0.088
        // because the level differs somewhat between codecs and channel layouts.
        EXPECT_TRUE(rms > 0.03 && rms < 0.2) << "channel " << channel << ": RMS " << rms;
    }
}

// The AAC file appears three times: with its cookie, with the parser's format alone, and announced
// as HE-AAC. The last argument makes the case name part of the test name, and so of the WAV path.
INSTANTIATE_TEST_SUITE_P(
    Formats, TonePlayback,
    ::testing::Values(ToneCase{"Mp3", ToneFormat::Mp3Cbr, true, std::nullopt, 44100, 2},
                      ToneCase{"Mp3Mpeg2Mono", ToneFormat::Mp3Mpeg2, true, std::nullopt, 22050, 1},
                      ToneCase{"AdtsAac", ToneFormat::AacAdts, true, std::nullopt, 44100, 2},
                      ToneCase{"AdtsAacWithoutCookie", ToneFormat::AacAdts, false, std::nullopt, 44100, 2},
                      ToneCase{"M4a", ToneFormat::M4aFaststart, true, std::nullopt, 44100, 2},
                      ToneCase{"HeAacFromFormat", ToneFormat::AacAdts, false, heAacFormat(), 88200, 2}),
    [](const ::testing::TestParamInfo<ToneCase>& param) { return std::string(param.param.name); });

TEST_F(AudioQueueTest, ImmediateStopHandsEveryBufferBackUnplayedBeforeReturning) {
    const auto& audio = tone(ToneFormat::Mp3Cbr);
    auto queue = makeQueue(audio);
    const auto buffers = enqueueAll(*queue, packIntoBuffers(audio, 0, 240));  // about 6 s
    ASSERT_GE(buffers.size(), 15u);
    ASSERT_EQ(queue->start(), kNoErr);
    // Waiting for one played buffer makes sure the stop finds the queue in mid-playback, with both
    // played and unplayed buffers to hand back.
    ASSERT_TRUE(eventually([&] { return listener_.playedCount() >= 1; }));

    ASSERT_EQ(queue->stop(true), kNoErr);
    // Read once and not polled: an immediate stop has to return the buffers itself, not leave them
    // to arrive later.
    EXPECT_EQ(listener_.returnedCount(), buffers.size()) << "all back before stop returned";
    expectEachBackOnce(listener_, buffers);
    const auto returned = listener_.returned();
    const std::size_t played = listener_.playedCount();
    // Shows that the stop cut playback short, as about six seconds were enqueued.
    EXPECT_LT(played, buffers.size() / 2);
    for (std::size_t i = 0; i < returned.size(); ++i) {
        EXPECT_EQ(returned[i].buffer, buffers[i]) << "in enqueue order";
        // With two played buffers, for instance, entries 0 and 1 must say played and all from 2 on
        // unplayed.
        EXPECT_EQ(returned[i].played, i < played) << "played ones first, then the unplayed";
    }
    EXPECT_FALSE(queue->isRunning());
    // Unlike the buffers, the report of having stopped may arrive after stop has returned, so it
    // is waited for.
    ASSERT_TRUE(eventually([&] { return listener_.runningReports().size() == 2; }));
    EXPECT_EQ(listener_.runningReports(), (std::vector<bool>{true, false}));

    // Nothing plays on after the stop.
    const std::size_t framesAtStop = wavFrames();
    // That nothing happens cannot be polled for, so the test gives stray audio a fixed time to
    // show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(wavFrames(), framesAtStop);
    // The queue is stopped, so this buffer just lies in it until the second stop returns it; hence
    // the one extra callback two lines down.
    EXPECT_EQ(queue->enqueueBuffer(buffers[0], 0, nullptr), kNoErr) << "a buffer handed back may go in again";
    ASSERT_EQ(queue->stop(true), kNoErr);
    ASSERT_EQ(listener_.returnedCount(), buffers.size() + 1);

    // The same buffers serve again after a restart.
    const auto again = packIntoBuffers(audio, 0, 20);
    // After its return the buffer belongs to the caller again, so its bytes and size may be
    // rewritten before it is enqueued.
    std::memcpy(buffers[0]->mAudioData, again[0].bytes.data(), again[0].bytes.size());
    buffers[0]->mAudioDataByteSize = std::uint32_t(again[0].bytes.size());
    ASSERT_EQ(queue->enqueueBuffer(buffers[0], std::uint32_t(again[0].packets.size()), again[0].packets.data()), kNoErr);
    ASSERT_EQ(queue->start(), kNoErr);
    // The first round, the buffer returned by the second stop, and this one: the original count
    // plus two.
    ASSERT_TRUE(eventually([&] { return listener_.returnedCount() == buffers.size() + 2; }));
    EXPECT_TRUE(listener_.returned().back().played);
    EXPECT_GT(wavFrames(), framesAtStop);
}

// stop(false) returns at once and only marks the end: the queue goes on running until the last
// buffer has played, and then reports that it stopped.
TEST_F(AudioQueueTest, StopAfterWhatItHoldsPlaysEverythingThenReportsStopped) {
    const auto& audio = tone(ToneFormat::AacAdts);
    auto queue = makeQueue(audio);
    const auto buffers = enqueueAll(*queue, packIntoBuffers(audio, 0, packetsFor(audio, 0.8)));
    ASSERT_EQ(queue->start(), kNoErr);
    ASSERT_EQ(queue->stop(false), kNoErr);
    EXPECT_TRUE(queue->isRunning()) << "still playing what it holds";
    ASSERT_TRUE(eventually([&] { return listener_.runningReports().size() == 2; }));
    EXPECT_EQ(listener_.runningReports(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(queue->isRunning());
    // Not polled, since the stopped report was already seen: every buffer must have come back
    // before that report.
    EXPECT_EQ(listener_.playedCount(), buffers.size());
    expectEachBackOnce(listener_, buffers);
    EXPECT_GT(wavFrames(), std::size_t(0.7 * 44100));
}

TEST_F(AudioQueueTest, ImmediateDisposeAndDestructionLeaveNoCallbackBehind) {
    const auto& audio = tone(ToneFormat::Mp3Cbr);
    struct Case {
        const char* what;
        bool start;
        bool destroy;  // instead of dispose(true)
    };
    for (const Case& c : {Case{"dispose while playing", true, false}, Case{"dispose, never started", false, false},
                          Case{"destroy while playing", true, true}}) {
        SCOPED_TRACE(c.what);
        // A fresh listener for each case keeps the counts apart. It is declared before the queue
        // and so outlives it, even when an assertion leaves the test early.
        RecordingListener listener;
        AudioStatus status = -1;
        auto queue = AudioQueue::newOutput(audio.format, listener, &status);
        ASSERT_TRUE(queue);
        const auto buffers = enqueueAll(*queue, packIntoBuffers(audio, 0, 120));
        if (c.start) {
            ASSERT_EQ(queue->start(), kNoErr);
            ASSERT_TRUE(eventually([&] { return listener.playedCount() >= 1; }));
        }
        if (c.destroy) {
            queue.reset();
            // The 120 packets last about three seconds and only the first buffer or so has played,
            // so some must still be in the queue when it is destroyed.
            EXPECT_LT(listener.returnedCount(), buffers.size()) << "destruction hands nothing back";
        } else {
            queue->dispose(true);
            EXPECT_EQ(listener.returnedCount(), buffers.size()) << "all back before dispose returned";
            expectEachBackOnce(listener, buffers);
            EXPECT_EQ(queue->enqueueBuffer(buffers[0], 0, nullptr), kAudioQueueErr_DisposalPending);
        }
        // The counts are taken once the queue is disposed of or destroyed; they must be the same
        // after the wait, or a callback ran too late.
        const std::size_t returned = listener.returnedCount();
        const std::size_t reports = listener.runningReports().size();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(listener.returnedCount(), returned);
        EXPECT_EQ(listener.runningReports().size(), reports);
    }
}

// Callbacks run on the queue's own thread, so an immediate stop or dispose made there cannot wait
// for that thread to finish. The queue has to do the rest after the callback returns.
TEST_F(AudioQueueTest, StopAndDisposeFromInsideACallbackDoNotDeadlock) {
    const auto& audio = tone(ToneFormat::Mp3Cbr);
    std::atomic<int> calls{0};
    listener_.onBufferDone = [&](AudioQueue& queue, AudioQueueBuffer*, bool played) {
        // Only the first callback acts. The stop makes the remaining buffers come back through
        // this same callback, and those calls must not stop the queue again.
        if (calls++ == 0) {
            EXPECT_TRUE(played);
            EXPECT_EQ(queue.stop(true), kNoErr);
            AudioQueueBuffer* any = nullptr;
            // Allocating from a callback must not block either. This buffer is never enqueued, so
            // it does not count among the returned ones.
            EXPECT_EQ(queue.allocateBuffer(5120, &any), kNoErr);
        }
    };
    auto queue = makeQueue(audio);
    const auto buffers = enqueueAll(*queue, packIntoBuffers(audio, 0, 60));
    ASSERT_EQ(queue->start(), kNoErr);
    ASSERT_TRUE(eventually([&] { return listener_.returnedCount() == buffers.size(); }));
    expectEachBackOnce(listener_, buffers);
    EXPECT_EQ(listener_.playedCount(), 1u) << "the rest came back unplayed once the stopping callback returned";
    ASSERT_TRUE(eventually([&] { return listener_.runningReports().size() == 2; }));
    EXPECT_FALSE(queue->isRunning());

    // Disposing from a callback: nothing more is delivered, not even the
    // buffers still enqueued.
    RecordingListener second;
    // In contrast to stop(true), an immediate dispose from inside a callback drops the remaining
    // buffers instead of returning them, so this runs once.
    second.onBufferDone = [&](AudioQueue& q, AudioQueueBuffer*, bool) { q.dispose(true); };
    AudioStatus status = -1;
    auto other = AudioQueue::newOutput(audio.format, second, &status);
    enqueueAll(*other, packIntoBuffers(audio, 0, 60));
    ASSERT_EQ(other->start(), kNoErr);
    ASSERT_TRUE(eventually([&] { return second.returnedCount() >= 1; }));
    std::this_thread::sleep_for(300ms);
    // Exactly the one callback that disposed of the queue, although more buffers were waiting.
    EXPECT_EQ(second.returnedCount(), 1u);
    other.reset();  // joins the ended thread
}

// Disposing waits for the callback in progress, and that callback wants a lock the disposing side
// holds. It ends well only because the callback gives up after five tries, about 50 ms, and
// because the queue holds no lock of its own that would make the two wait for each other.
TEST_F(AudioQueueTest, DisposeWhileHoldingALockTheCallbackTryLocksReturns) {
    const auto& audio = tone(ToneFormat::Mp3Cbr);
    std::mutex engineLock;
    std::atomic<int> failedTries{0};
    // The engine's refill: five try-locks, 10 ms apart, never a blocking lock.
    listener_.onBufferDone = [&](AudioQueue&, AudioQueueBuffer*, bool) {
        for (int i = 0; i < 5; ++i) {
            if (engineLock.try_lock()) {
                engineLock.unlock();
                return;
            }
            ++failedTries;
            std::this_thread::sleep_for(10ms);
        }
    };
    auto queue = makeQueue(audio);
    const auto buffers = enqueueAll(*queue, packIntoBuffers(audio, 0, 120));
    // Taken before the start, so that even the first callback finds the lock held.
    std::unique_lock<std::mutex> held(engineLock);
    ASSERT_EQ(queue->start(), kNoErr);
    // From here on a callback is known to have run into the lock, which is the situation dispose
    // must cope with.
    ASSERT_TRUE(eventually([&] { return failedTries > 0; })) << "a callback is trying the lock";

    // Runs on another thread so that this one can keep the lock and also notice when the call does
    // not return.
    auto disposing = std::async(std::launch::async, [&] { queue->dispose(true); });
    if (disposing.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "dispose(true) hung while the callback try-locked the caller's lock";
        // A failed assertion is not enough here: the future's destructor would wait for the hung
        // call for ever, so the process is ended instead.
        std::abort();
    }
    held.unlock();
    // The lock is released only after dispose has returned, so all these buffers came back while
    // it was held.
    expectEachBackOnce(listener_, buffers);
}

TEST_F(AudioQueueTest, PauseHoldsPlaybackAndResumeLosesNothing) {
    const auto& audio = tone(ToneFormat::Mp3Cbr);
    const std::size_t packetCount = packetsFor(audio, 1.2);
    // What the packets decode to, without a queue.
    std::size_t expectedFrames = 0;
    {
        // Decoding the same packets directly gives the exact number of frames to expect.
        // Multiplying packets by frames per packet may not, since a decoder can hold back output
        // at the start.
        auto decoder = PacketDecoder::create(audio.format, audio.cookie, nullptr);
        for (std::size_t i = 0; i < packetCount; ++i) {
            decoder->decode(audio.packets[i].data(), audio.packets[i].size(),
                            [&](const std::int16_t*, std::size_t frames, const PcmFormat&) { expectedFrames += frames; });
        }
    }
    auto queue = makeQueue(audio);
    const auto buffers = enqueueAll(*queue, packIntoBuffers(audio, 0, packetCount));
    ASSERT_EQ(queue->start(), kNoErr);
    // A quarter of a second, 11025 frames, of about 1.2 seconds: playback is well under way but
    // far from its end.
    ASSERT_TRUE(eventually([&] { return wavFrames() > 44100 / 4; }));
    ASSERT_EQ(queue->pause(), kNoErr);
    std::size_t framesPaused = 0;
    // Two readings 100 ms apart must agree before the file counts as at rest.
    ASSERT_TRUE(eventually([&] {  // a packet in flight may still land
        const std::size_t before = wavFrames();
        std::this_thread::sleep_for(100ms);
        framesPaused = wavFrames();
        return framesPaused == before;
    }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(wavFrames(), framesPaused) << "nothing is written while paused";
    EXPECT_TRUE(queue->isRunning());
    // If everything had been written before the pause took hold, the checks above would prove
    // nothing.
    EXPECT_LT(framesPaused, expectedFrames);

    ASSERT_EQ(queue->start(), kNoErr);
    ASSERT_TRUE(eventually([&] { return listener_.returnedCount() == buffers.size(); }));
    EXPECT_EQ(listener_.playedCount(), buffers.size());
    // An exact match is possible because a pause keeps the decoder and its unplayed output. Audio
    // thrown away or played twice at the pause would change the count.
    EXPECT_EQ(wavFrames(), expectedFrames) << "every frame once, none lost or repeated across the pause";
    EXPECT_EQ(listener_.runningReports(), (std::vector<bool>{true})) << "pausing is not stopping";
}

TEST_F(AudioQueueTest, LevelMeterFollowsThePlayedAudio) {
    const auto& audio = tone(ToneFormat::AacAdts);
    auto queue = makeQueue(audio);
    // One entry for each channel of the stereo tone.
    AudioQueueLevelMeterState levels[2];
    // Metering has to be switched on before levels can be read; until then the call fails.
    EXPECT_EQ(queue->currentLevelMeter(levels, 2), kAudioQueueErr_InvalidProperty) << "metering is off";
    ASSERT_EQ(queue->setLevelMeteringEnabled(true), kNoErr);
    ASSERT_EQ(queue->currentLevelMeter(levels, 2), kNoErr);
    EXPECT_EQ(levels[0].mAveragePower, 0.0f) << "nothing played yet";

    // Three seconds of audio, so the tone is still playing while the levels are being polled
    // below.
    enqueueAll(*queue, packIntoBuffers(audio, 0, packetsFor(audio, 3.0)));
    ASSERT_EQ(queue->start(), kNoErr);
    ASSERT_TRUE(eventually([&] {
        queue->currentLevelMeter(levels, 2);
        return levels[1].mAveragePower > 0.05f;
    }));
    // Past the encoder's fade-in the levels settle at the tone's; on a slow
    // machine that takes longer, so wait for it rather than for a set time.
    const auto settled = [&] {
        queue->currentLevelMeter(levels, 2);
        for (const auto& level : levels) {
            // Thirty percent around 0.088 accepts averages from about 0.062 to 0.115, on both
            // channels at the same moment.
            if (std::abs(level.mAveragePower - kToneRms) > kToneRms * 0.3) return false;
        }
        return true;
    };
    // The result is not asserted on purpose: if the levels never settle, the checks below fail and
    // show the actual values.
    eventually(settled);
    ASSERT_EQ(queue->currentLevelMeter(levels, 2), kNoErr);
    for (const auto& level : levels) {
        EXPECT_NEAR(level.mAveragePower, kToneRms, kToneRms * 0.3);
        // For a sine the peak is the amplitude itself, 1/8, and therefore lies above the average
        // power.
        EXPECT_NEAR(level.mPeakPower, 0.125, 0.125 * 0.3);
        EXPECT_GE(level.mPeakPower, level.mAveragePower);
    }
    ASSERT_EQ(queue->stop(true), kNoErr);
    ASSERT_EQ(queue->currentLevelMeter(levels, 2), kNoErr);
    EXPECT_EQ(levels[0].mPeakPower, 0.0f) << "nothing is playing after a stop";
}

TEST_F(AudioQueueTest, DamagedPacketsAreSkippedAndTheRestPlays) {
    // Each codec gets a queue and a listener of its own, as one queue takes a single format.
    for (const ToneFormat format : {ToneFormat::Mp3Cbr, ToneFormat::AacAdts}) {
        SCOPED_TRACE(format == ToneFormat::Mp3Cbr ? "mp3" : "aac");
        RecordingListener listener;
        ::setenv("VANTUNE_AUDIO_SINK", ("wav:" + wavPath_).c_str(), 1);
        const auto& audio = tone(format);
        AudioStatus status = -1;
        auto queue = AudioQueue::newOutput(audio.format, listener, &status);
        ASSERT_TRUE(queue);
        if (!audio.cookie.empty()) queue->setMagicCookie(audio.cookie);

        AudioQueueBuffer* buffer = nullptr;
        ASSERT_EQ(queue->allocateBuffer(5120, &buffer), kNoErr);
        std::vector<AudioStreamPacketDescription> packets;
        std::uint32_t at = 0;
        // Appends a packet and notes its place in the buffer. It does not check the capacity, so
        // all packets added must together fit into the 5120 bytes.
        auto add = [&](const std::vector<std::uint8_t>& bytes) {
            std::memcpy(buffer->mAudioData + at, bytes.data(), bytes.size());
            packets.push_back({std::int64_t(at), 0, std::uint32_t(bytes.size())});
            at += std::uint32_t(bytes.size());
        };
        std::vector<std::uint8_t> noise(300);
        // A fixed pattern, so each run feeds the decoder the same bytes. The product is shifted
        // first and then cut to a byte: for i = 1, 7919 >> 3 is 989, which leaves 221.
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 7919u >> 3);
        add(audio.packets[0]);
        add(noise);
        add(std::vector<std::uint8_t>(audio.packets[1].begin(), audio.packets[1].begin() + 40));  // cut short
        for (std::size_t i = 2; i < 8; ++i) add(audio.packets[i]);
        // It starts inside the valid bytes but claims 500 where only 10 are left, so the queue has
        // to check the end of a packet and not just its start.
        packets.push_back({std::int64_t(at) - 10, 0, 500});  // reaches past the buffer's end
        packets.push_back({-4, 0, 8});                       // starts before it
        // Set after the last real packet; the two descriptions without data of their own do not
        // add to it.
        buffer->mAudioDataByteSize = at;
        ASSERT_EQ(queue->enqueueBuffer(buffer, std::uint32_t(packets.size()), packets.data()), kNoErr);
        ASSERT_EQ(queue->start(), kNoErr);
        ASSERT_TRUE(eventually([&] { return listener.returnedCount() == 1; }));
        // Bad packets do not make the buffer a failure: it comes back once and counts as played.
        EXPECT_TRUE(listener.returned()[0].played);
        // Ends the queue before the file is read, so its output is complete, and lets the next
        // format start anew.
        queue.reset();
        // Seven undamaged packets went in, 0 and 2 to 7. Asking for more than four packets' worth
        // allows for frames lost next to the damage.
        EXPECT_GT(wavFrames(), std::size_t(4 * audio.format.mFramesPerPacket)) << "the good packets played";
    }
}

TEST_F(AudioQueueTest, EnqueueRefusesWhatItCannotTake) {
    const auto& audio = tone(ToneFormat::Mp3Cbr);
    auto queue = makeQueue(audio);
    const auto content = packIntoBuffers(audio, 0, 5)[0];
    AudioQueueBuffer* buffer = nullptr;
    ASSERT_EQ(queue->allocateBuffer(5120, &buffer), kNoErr);
    std::memcpy(buffer->mAudioData, content.bytes.data(), content.bytes.size());
    std::uint8_t foreignBytes[16] = {};
    // Looks like a proper buffer with data in it, but did not come from allocateBuffer of this
    // queue.
    AudioQueueBuffer foreign(sizeof foreignBytes, foreignBytes);
    foreign.mAudioDataByteSize = 8;
    const auto n = std::uint32_t(content.packets.size());
    const auto* d = content.packets.data();

    // The same buffer goes through the refusals one after another. None of them may leave it
    // marked as queued, or the correct call further down would fail.
    buffer->mAudioDataByteSize = 0;
    EXPECT_EQ(queue->enqueueBuffer(buffer, 0, nullptr), kAudioQueueErr_BufferEmpty);
    // One byte more than the 5120 it was allocated with.
    buffer->mAudioDataByteSize = 5121;
    EXPECT_EQ(queue->enqueueBuffer(buffer, n, d), kAudioQueueErr_InvalidBuffer) << "larger than its capacity";
    buffer->mAudioDataByteSize = std::uint32_t(content.bytes.size());
    EXPECT_EQ(queue->enqueueBuffer(buffer, n, nullptr), kAudioQueueErr_InvalidParameter) << "packets without places";
    EXPECT_EQ(queue->enqueueBuffer(&foreign, 0, nullptr), kAudioQueueErr_InvalidBuffer) << "not this queue's";
    EXPECT_EQ(queue->enqueueBuffer(nullptr, 0, nullptr), kAudioQueueErr_InvalidBuffer);
    EXPECT_EQ(queue->enqueueBuffer(buffer, n, d), kNoErr);
    // A buffer can be in the queue once at a time; it has to come back before it may be enqueued
    // again.
    EXPECT_EQ(queue->enqueueBuffer(buffer, n, d), kAudioQueueErr_InvalidBuffer) << "already queued";
    EXPECT_EQ(queue->allocateBuffer(0, &buffer), kAudioQueueErr_InvalidParameter);
    EXPECT_EQ(queue->allocateBuffer(5120, nullptr), kAudioQueueErr_InvalidParameter);

    queue->dispose(false);  // not playing: the buffer comes back unplayed, then the queue ends
    ASSERT_TRUE(eventually([&] { return listener_.returnedCount() == 1; }));
    EXPECT_FALSE(listener_.returned()[0].played);
    // A disposed queue cannot be started again, even though its object still exists.
    EXPECT_EQ(queue->start(), kAudioQueueErr_DisposalPending);
}

TEST(AudioQueueFormats, NewOutputRefusesFormatsItCannotDecode) {
    struct Case {
        const char* what;
        std::uint32_t formatId;
        double sampleRate;
        std::uint32_t channels;
        AudioStatus expected;
    };
    // Two kinds of refusal: a format with no decoder gives CodecNotFound, while a known codec with
    // an unusable rate or channel count gives the unsupported format error.
    const Case cases[] = {
        {"linear PCM", kAudioFormatLinearPCM, 44100, 2, kAudioQueueErr_CodecNotFound},
        {"an unknown id", fourCC("zzzz"), 44100, 2, kAudioQueueErr_CodecNotFound},
        {"nine channels", kAudioFormatMPEG4AAC, 44100, 9, kAudioFormatUnsupportedDataFormatError},
        {"a negative rate", kAudioFormatMPEGLayer3, -1, 2, kAudioFormatUnsupportedDataFormatError},
        {"HE-AAC v2", kAudioFormatMPEG4AAC_HE_V2, 44100, 2, kNoErr},
        {"HE-AAC", kAudioFormatMPEG4AAC_HE, 44100, 2, kNoErr},
    };
    RecordingListener listener;
    for (const Case& c : cases) {
        AudioStreamBasicDescription format;
        format.mFormatID = c.formatId;
        format.mSampleRate = c.sampleRate;
        format.mChannelsPerFrame = c.channels;
        // A value that is no expected result, so the comparison also shows that newOutput writes
        // the status on success as well as on failure.
        AudioStatus status = 12345;
        auto queue = AudioQueue::newOutput(format, listener, &status);
        EXPECT_EQ(status, c.expected) << c.what;
        // A queue is returned exactly when the status is kNoErr, so callers can test either one.
        EXPECT_EQ(queue != nullptr, c.expected == kNoErr) << c.what;
    }
}

}  // namespace
